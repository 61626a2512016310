// Writes one large scene (a million vertices, ten million animation keys)
// with both writers and prints how long each took and how big the file is.
//
//   bench_fbx_writer [output folder]     (default: $TMPDIR or /tmp)

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fbx/Fbx.h"

using namespace VELMORA;

namespace {

// Builds a scene in memory once, then exports that same scene through each writer format the
// registry lists, so the timings differ only by writer. The mesh is a wavy grid with every vertex
// attribute filled in, and the animation hangs on one long chain of bones. Both are made from
// formulas, so each run writes the same content. Every output file is measured and then deleted
// before the next writer starts.
constexpr int kGrid = 1000;          // kGrid x kGrid vertices
constexpr int kBones = 100;
// 16667 x 6 x 100 gives 10,000,200 keys.
constexpr int kKeysPerChannel = 16667; // x 6 channels x kBones: about 10 million keys

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Control points are visited row by row, so the entry added to each direct array in a pass belongs
// to vertex v. The polygon loop relies on that order when it uses v as an index.
FbxMesh* BuildMesh(FbxScene* scene)
{
    FbxMesh* mesh = FbxMesh::Create(scene, "U_CharMesh");
    mesh->InitControlPoints(kGrid * kGrid);
    FbxGeometryElementMaterial* material = mesh->CreateElementMaterial();
    material->SetMappingMode(FbxGeometryElement::eByPolygon);
    material->SetReferenceMode(FbxGeometryElement::eIndexToDirect);
    FbxGeometryElementUV* uv = mesh->CreateElementUV("");
    uv->SetMappingMode(FbxGeometryElement::eByPolygonVertex);
    uv->SetReferenceMode(FbxGeometryElement::eIndexToDirect);
    FbxGeometryElementNormal* normal = mesh->CreateElementNormal();
    normal->SetMappingMode(FbxGeometryElement::eByControlPoint);
    FbxGeometryElementTangent* tangent = mesh->CreateElementTangent();
    tangent->SetMappingMode(FbxGeometryElement::eByControlPoint);
    FbxGeometryElementBinormal* binormal = mesh->CreateElementBinormal();
    binormal->SetMappingMode(FbxGeometryElement::eByControlPoint);
    FbxGeometryElementVertexColor* color = mesh->CreateElementVertexColor();
    color->SetMappingMode(FbxGeometryElement::eByControlPoint);

    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            const int v = y * kGrid + x;
            const double height = std::sin(x * 0.01) * std::cos(y * 0.01);
            mesh->SetControlPointAt(FbxVector4(x * 0.01, height, y * 0.01), v);
            uv->GetDirectArray().Add(FbxVector2(x / double(kGrid), 1.0 - y / double(kGrid)));
            normal->GetDirectArray().Add(FbxVector4(0.0, 1.0, 0.0, 1.0));
            tangent->GetDirectArray().Add(FbxVector4(1.0, 0.0, 0.0, 1.0));
            binormal->GetDirectArray().Add(FbxVector4(0.0, 0.0, 1.0, 1.0));
            // The vertex number is spread over red, green and blue, low byte first, so no two
            // vertices share a colour. Vertex 999,999 (0xF423F) gets 63, 66 and 15, each divided
            // by 255.
            color->GetDirectArray().Add(FbxColor((v & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0,
                                                 ((v >> 16) & 0xFF) / 255.0, 0.0));
        }
    // The loops stop one short of the edge because each cell reaches to the next row and column:
    // 999 x 999 cells of two triangles make 1,996,002 polygons.
    for (int y = 0; y + 1 < kGrid; ++y)
        for (int x = 0; x + 1 < kGrid; ++x) {
            const int a = y * kGrid + x;
            // Both triangles share the diagonal from a + 1 to a + kGrid and run the same way
            // round. For the first cell they are 0, 1, 1000 and 1, 1001, 1000.
            const int corners[2][3] = {{a, a + 1, a + kGrid}, {a + 1, a + kGrid + 1, a + kGrid}};
            for (const auto& triangle : corners) {
                // The material index alternates in strips of 100 columns: x from 0 to 99 gives 0,
                // from 100 to 199 gives 1. The node must therefore carry two materials.
                mesh->BeginPolygon((x / 100) % 2, -1, -1, true);
                // The second argument is the UV index. It equals the vertex index because one UV
                // was added per vertex.
                for (int v : triangle)
                    mesh->AddPolygon(v, v);
                mesh->EndPolygon();
            }
        }
    return mesh;
}

// Each new node becomes the parent of the next, so the skeleton is a single chain 100 nodes deep
// below the given parent. Only the first bone is typed as a root.
void BuildAnimation(FbxScene* scene, FbxNode* parent)
{
    FbxAnimStack* stack = FbxAnimStack::Create(scene, "bench_vmd");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "Base Layer");
    stack->AddMember(layer);
    for (int b = 0; b < kBones; ++b) {
        const std::string name = "bone" + std::to_string(b);
        FbxSkeleton* skeleton = FbxSkeleton::Create(scene, name.c_str());
        skeleton->SetSkeletonType(b == 0 ? FbxSkeleton::eRoot : FbxSkeleton::eLimbNode);
        FbxNode* node = FbxNode::Create(scene, name.c_str());
        node->SetNodeAttribute(skeleton);
        node->LclTranslation.Set(FbxDouble3(0.0, 0.1, 0.0));
        parent->AddChild(node);
        parent = node;
        // Passing true creates the curve when the channel has none yet on this layer.
        FbxAnimCurve* curves[6] = {
            node->LclTranslation.GetCurve(layer, "X", true), node->LclTranslation.GetCurve(layer, "Y", true),
            node->LclTranslation.GetCurve(layer, "Z", true), node->LclRotation.GetCurve(layer, "X", true),
            node->LclRotation.GetCurve(layer, "Y", true),    node->LclRotation.GetCurve(layer, "Z", true),
        };
        for (int k = 0; k < kKeysPerChannel; ++k) {
            FbxTime time;
            // Keys lie a thirtieth of a second apart, so the last one (k = 16666) falls at about
            // 555.5 seconds. Times only rise, so each key goes after the ones already there.
            time.SetSecondDouble(k * 0.03333333333333333);
            for (int c = 0; c < 6; ++c) {
                const int key = curves[c]->KeyAdd(time);
                // Bone and channel shift the phase of the sine, so neighbouring curves hold
                // different values, all within 45 either side of zero.
                curves[c]->KeySetValue(key, static_cast<float>(std::sin(k * 0.05 + b + c) * 45.0));
                curves[c]->KeySetInterpolation(key, FbxAnimCurveDef::eInterpolationLinear);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    // The argument wins, then a TMPDIR that is set and not empty, then /tmp.
    const std::string folder = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");

    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    auto start = std::chrono::steady_clock::now();
    FbxNode* node = FbxNode::Create(scene, "U_Char");
    node->SetNodeAttribute(BuildMesh(scene));
    // Order matters: polygon material index 0 refers to "a" and 1 to "b".
    node->AddMaterial(FbxSurfacePhong::Create(scene, "a"));
    node->AddMaterial(FbxSurfacePhong::Create(scene, "b"));
    scene->GetRootNode()->AddChild(node);
    BuildAnimation(scene, scene->GetRootNode());
    std::printf("scene build: %.2f s (%d vertices, %d keys)\n", Seconds(start), kGrid * kGrid,
                kBones * 6 * kKeysPerChannel);

    const FbxIOPluginRegistry* registry = manager->GetIOPluginRegistry();
    int status = 0;
    for (int writer = 0; writer < registry->GetWriterFormatCount(); ++writer) {
        const std::string path = folder + "/bench_fbx_writer_" + std::to_string(writer) + ".fbx";
        start = std::chrono::steady_clock::now();
        FbxExporter* exporter = FbxExporter::Create(manager, "");
        // Export is skipped when Initialize fails.
        const bool ok = exporter->Initialize(path.c_str(), writer) && exporter->Export(scene);
        // The exporter is destroyed before the clock is read and the file size taken, so its
        // teardown counts towards the time.
        exporter->Destroy();
        const double seconds = Seconds(start);
        std::error_code error;
        // The error code overload does not throw; a file that is absent is reported as 0.0 MB.
        const auto size = std::filesystem::file_size(path, error);
        std::printf("%-20s %s: %.2f s, %.1f MB\n", registry->GetWriterFormatDescription(writer),
                    ok ? "ok" : "FAILED", seconds, error ? 0.0 : size / 1e6);
        std::filesystem::remove(path, error);
        // A failed writer does not stop the others, but it makes the exit code 1.
        if (!ok)
            status = 1;
    }
    manager->Destroy();
    return status;
}
