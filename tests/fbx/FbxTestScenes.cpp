/*
 * Builds small FBX scenes in memory, exports them and reads the result back so tests can look at
 * its records. BuildMeshScene makes the base, and the Add functions attach a skin, morphs,
 * textures or, on top of a skin, animation to the objects whose handles they receive. They can
 * therefore be stacked on one mesh, as BuildFullScene does. WriteAndRead sends a built scene
 * through ExportScene to a scratch file and parses its bytes, and the lookup helpers at the end
 * find records in the parsed document by id or name.
 */
#include "FbxTestScenes.h"

#include <fstream>
#include <iterator>

#include "support/FbxReader.h"

namespace VELMORA {

namespace {

// Four corners of a unit square, then an apex above its top edge. AddBlendShape starts its shapes
// from the same table, so a change here moves the base mesh and the morph targets together.
const FbxVector4 kPoints[5] = {
    FbxVector4(0.0, 0.0, 0.0), FbxVector4(1.0, 0.0, 0.0), FbxVector4(1.0, 1.0, 0.0),
    FbxVector4(0.0, 1.0, 0.0), FbxVector4(0.5, 1.5, 0.0),
};
// One pair per control point, with V running the opposite way to the stored one: BuildMeshScene
// writes 1 - V, so the last pair ends up as (0.5, 0.75).
const double kUVs[5][2] = {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}, {0.5, 0.25}};

FbxSurfacePhong* Material(FbxScene* scene, const char* name, const FbxDouble3& diffuse, double alpha)
{
    FbxSurfacePhong* material = FbxSurfacePhong::Create(scene, name);
    material->Emissive.Set(FbxDouble3(0.0, 0.0, 0.0));
    material->EmissiveFactor.Set(0.0);
    material->Ambient.Set(FbxDouble3(0.5, 0.5, 0.5));
    material->AmbientFactor.Set(1.0);
    material->Diffuse.Set(diffuse);
    material->DiffuseFactor.Set(1.0);
    // Callers pass opacity and the property takes its complement: Red's alpha of 0.75 is stored as
    // 0.25, Blue's 1.0 as 0.
    material->TransparencyFactor.Set(1.0 - alpha);
    material->ShadingModel.Set("Phong");
    material->Shininess.Set(5.0);
    material->Specular.Set(FbxDouble3(0.1, 0.1, 0.1));
    material->SpecularFactor.Set(1.0);
    return material;
}

// The attribute and its node get the same name, so a search by name has to state the record kind
// as well. The translation is relative to whichever parent the caller attaches the node to.
FbxNode* Bone(FbxScene* scene, const char* name, FbxSkeleton::EType type, const FbxDouble3& translation)
{
    FbxSkeleton* skeleton = FbxSkeleton::Create(scene, name);
    skeleton->SetSkeletonType(type);
    FbxNode* node = FbxNode::Create(scene, name);
    node->SetNodeAttribute(skeleton);
    node->SetRotationOrder(FbxNode::eSourcePivot, FbxEuler::eOrderZXY);
    node->SetRotationOrder(FbxNode::eDestinationPivot, FbxEuler::eOrderZXY);
    node->LclTranslation.Set(translation);
    return node;
}

// bindOrigin is the bone's position in the scene, not relative to its parent, and becomes the
// translation of an otherwise identity link matrix. Keep it equal to the sum of the translations
// along the bone chain.
FbxCluster* Cluster(FbxScene* scene, FbxNode* bone, const FbxVector4& bindOrigin,
                    std::initializer_list<std::pair<int, double>> weights)
{
    FbxCluster* cluster = FbxCluster::Create(scene, bone->GetName());
    cluster->SetLink(bone);
    cluster->SetLinkMode(FbxCluster::eNormalize);
    for (const auto& [index, weight] : weights)
        cluster->AddControlPointIndex(index, weight);
    FbxAMatrix link;
    link.SetT(bindOrigin);
    cluster->SetTransformLinkMatrix(link);
    return cluster;
}

FbxFileTexture* Texture(FbxScene* scene, const char* name, const char* file)
{
    FbxFileTexture* texture = FbxFileTexture::Create(scene, name);
    texture->SetFileName(file);
    texture->SetTextureUse(FbxTexture::eStandard);
    texture->SetMappingType(FbxTexture::eUV);
    texture->SetMaterialUse(FbxFileTexture::eModelMaterial);
    texture->SetSwapUV(false);
    texture->SetTranslation(0.0, 0.0);
    texture->SetScale(1.0, 1.0);
    texture->SetRotation(0.0, 0.0);
    return texture;
}

// Key k of curve c gets the value offset + 10c + k/2. With offset 100, the Y rotation (c = 3) at
// key 2 gets 100 + 30 + 1 = 131. With the offsets 0 and 100 used below no two keys share a value,
// so a mixed-up curve or bone can be told from its numbers.
void KeyTransform(FbxAnimLayer* layer, FbxNode* node, double offset)
{
    // Translation and rotation alternate axis by axis, and a curve's place here is the c in its
    // key values, so reordering the entries changes the keyed numbers. The true argument creates
    // the curve if the layer has none yet.
    FbxAnimCurve* curves[6] = {
        node->LclTranslation.GetCurve(layer, "X", true), node->LclRotation.GetCurve(layer, "X", true),
        node->LclTranslation.GetCurve(layer, "Y", true), node->LclRotation.GetCurve(layer, "Y", true),
        node->LclTranslation.GetCurve(layer, "Z", true), node->LclRotation.GetCurve(layer, "Z", true),
    };
    for (FbxAnimCurve* curve : curves)
        curve->KeyModifyBegin();
    for (int k = 0; k < 4; ++k) {
        FbxTime time;
        time.SetSecondDouble(k * 0.03333333333333333);
        for (int c = 0; c < 6; ++c) {
            const int key = curves[c]->KeyAdd(time);
            curves[c]->KeySetValue(key, static_cast<float>(offset + c * 10.0 + k * 0.5));
            curves[c]->KeySetInterpolation(key, FbxAnimCurveDef::eInterpolationLinear);
        }
    }
    for (FbxAnimCurve* curve : curves)
        curve->KeyModifyEnd();
}

} // namespace

MeshScene BuildMeshScene(FbxScene* scene)
{
    MeshScene out;
    out.mesh = FbxMesh::Create(scene, "U_CharMesh");
    FbxMesh* mesh = out.mesh;
    mesh->InitControlPoints(5);
    for (int i = 0; i < 5; ++i)
        mesh->SetControlPointAt(kPoints[i], i);

    // The modes fix how many entries each array needs. UVs are indexed by corner, so five stored
    // pairs serve all seven corners; the direct elements need one entry per control point, in
    // point order, which the shared loop below supplies.
    FbxGeometryElementMaterial* material = mesh->CreateElementMaterial();
    material->SetMappingMode(FbxGeometryElement::eByPolygon);
    material->SetReferenceMode(FbxGeometryElement::eIndexToDirect);
    FbxGeometryElementUV* uv = mesh->CreateElementUV("", FbxLayerElement::eTextureDiffuse);
    uv->SetMappingMode(FbxGeometryElement::eByPolygonVertex);
    uv->SetReferenceMode(FbxGeometryElement::eIndexToDirect);
    FbxGeometryElementNormal* normal = mesh->CreateElementNormal();
    normal->SetMappingMode(FbxGeometryElement::eByControlPoint);
    normal->SetReferenceMode(FbxGeometryElement::eDirect);
    FbxGeometryElementTangent* tangent = mesh->CreateElementTangent();
    tangent->SetMappingMode(FbxGeometryElement::eByControlPoint);
    tangent->SetReferenceMode(FbxGeometryElement::eDirect);
    FbxGeometryElementBinormal* binormal = mesh->CreateElementBinormal();
    binormal->SetMappingMode(FbxGeometryElement::eByControlPoint);
    binormal->SetReferenceMode(FbxGeometryElement::eDirect);
    FbxGeometryElementVertexColor* color = mesh->CreateElementVertexColor();
    color->SetMappingMode(FbxGeometryElement::eByControlPoint);
    color->SetReferenceMode(FbxGeometryElement::eDirect);
    for (int i = 0; i < 5; ++i) {
        uv->GetDirectArray().Add(FbxVector2(kUVs[i][0], 1.0 - kUVs[i][1]));
        normal->GetDirectArray().Add(FbxVector4(0.0, 0.0, 1.0, 1.0));
        tangent->GetDirectArray().Add(FbxVector4(1.0, 0.0, 0.0, 1.0));
        binormal->GetDirectArray().Add(FbxVector4(0.0, 1.0, 0.0, 1.0));
        // Red carries the point index in steps of 1/255, so point 3 scales to byte value 3 and a
        // colour can be matched to its point.
        color->GetDirectArray().Add(FbxColor(i / 255.0, 0.0, 0.0, 0.0));
    }

    // The first argument is the material index, which refers to the order of the AddMaterial calls
    // below. AddPolygon takes a control point and then a UV index, equal here because both tables
    // run in the same order.
    mesh->BeginPolygon(0, -1, -1, true);
    for (int v : {0, 1, 2, 3})
        mesh->AddPolygon(v, v);
    mesh->EndPolygon();
    mesh->BeginPolygon(1, -1, -1, true);
    // The quad walks the shared edge from 2 to 3 and the triangle from 3 to 2, so both faces wind
    // counter-clockwise around +Z, in line with the normals.
    for (int v : {3, 2, 4})
        mesh->AddPolygon(v, v);
    mesh->EndPolygon();

    out.node = FbxNode::Create(scene, "U_Char");
    out.node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(out.node);

    out.red = Material(scene, "Red", FbxDouble3(1.0, 0.0, 0.0), 0.75);
    out.blue = Material(scene, "Blue", FbxDouble3(0.0, 0.0, 1.0), 1.0);
    out.node->AddMaterial(out.red);
    out.node->AddMaterial(out.blue);
    return out;
}

// Alters the mesh it is given: MeshScene holds only pointers, so copying it into the result shares
// the objects.
SkinScene AddSkin(FbxScene* scene, const MeshScene& mesh)
{
    SkinScene out;
    out.mesh = mesh;
    out.hips = Bone(scene, "Hips", FbxSkeleton::eRoot, FbxDouble3(0.0, 1.0, 0.0));
    out.spine = Bone(scene, "Spine", FbxSkeleton::eLimbNode, FbxDouble3(0.0, 1.0, 0.0));
    out.hips->AddChild(out.spine);

    out.skin = FbxSkin::Create(scene, "");
    // Point 2 is split 0.5 and 0.5, so each point's weights add up to 1. Spine's bind origin is
    // its local (0, 1, 0) on top of Hips' (0, 1, 0), hence (0, 2, 0).
    out.hipsCluster = Cluster(scene, out.hips, FbxVector4(0.0, 1.0, 0.0), {{0, 1.0}, {1, 1.0}, {2, 0.5}});
    out.spineCluster = Cluster(scene, out.spine, FbxVector4(0.0, 2.0, 0.0), {{2, 0.5}, {3, 1.0}, {4, 1.0}});
    out.skin->AddCluster(out.hipsCluster);
    out.skin->AddCluster(out.spineCluster);
    mesh.mesh->AddDeformer(out.skin);
    scene->GetRootNode()->AddChild(out.hips);
    return out;
}

SkinScene BuildSkinScene(FbxScene* scene)
{
    return AddSkin(scene, BuildMeshScene(scene));
}

BlendShapeScene AddBlendShape(FbxScene* scene, const MeshScene& mesh)
{
    BlendShapeScene out;
    out.mesh = mesh;
    out.blendShape = FbxBlendShape::Create(scene, "MorphBlends");
    // A target shape holds full positions, not offsets, so all five points are copied before the
    // listed ones move. Blink takes point 4 from (0.5, 1.5, 0) to (0.75, 1.5, 0) and leaves points
    // 0 to 2 where the base mesh has them.
    const auto channel = [&](const char* name, std::initializer_list<int> points, const FbxVector4& offset) {
        FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene, name);
        FbxShape* shape = FbxShape::Create(scene, name);
        shape->InitControlPoints(5);
        FbxVector4* controlPoints = shape->GetControlPoints();
        for (int i = 0; i < 5; ++i)
            controlPoints[i] = kPoints[i];
        for (int p : points)
            controlPoints[p] = controlPoints[p] + offset;
        out.blendShape->AddBlendShapeChannel(channel);
        channel->AddTargetShape(shape, 100.0);
        return channel;
    };
    out.smile = channel("Smile", {1}, FbxVector4(0.0, 0.5, 0.0, 0.0));
    out.blink = channel("Blink", {3, 4}, FbxVector4(0.25, 0.0, 0.0, 0.0));
    mesh.mesh->AddDeformer(out.blendShape);
    return out;
}

BlendShapeScene BuildBlendShapeScene(FbxScene* scene)
{
    return AddBlendShape(scene, BuildMeshScene(scene));
}

TextureScene AddTextures(FbxScene* scene, const MeshScene& mesh)
{
    TextureScene out;
    out.mesh = mesh;
    out.body = Texture(scene, "body", "tex\\body.png");
    out.sphere = Texture(scene, "sphere", "tex\\sphere.spa");
    // These replace values that Texture has just set, so they must come after it.
    out.sphere->SetTextureUse(FbxTexture::eSphereReflectionMap);
    out.sphere->SetMappingType(FbxTexture::eSpherical);
    out.sphere->SetBlendMode(FbxTexture::eAdditive);
    mesh.red->Diffuse.ConnectSrcObject(out.body);
    mesh.red->Reflection.ConnectSrcObject(out.sphere);
    return out;
}

TextureScene BuildTextureScene(FbxScene* scene)
{
    return AddTextures(scene, BuildMeshScene(scene));
}

AnimationScene AddAnimation(FbxScene* scene, const SkinScene& skin)
{
    AnimationScene out;
    out.skin = skin;
    scene->GetGlobalSettings().SetTimeMode(FbxTime::eFrames30);
    scene->GetGlobalSettings().SetTimelineDefaultTimeSpan(FbxTimeSpan(FbxTime(0), FbxTime(0)));

    out.walk = FbxAnimStack::Create(scene, "walk_vmd");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "Base Layer");
    out.walk->AddMember(layer);
    KeyTransform(layer, skin.hips, 0.0);
    KeyTransform(layer, skin.spine, 100.0);

    out.null = FbxAnimStack::Create(scene, "Null");
    FbxAnimLayer* nullLayer = FbxAnimLayer::Create(scene, "Base Layer");
    out.null->AddMember(nullLayer);
    // Asked for on nullLayer, this curve is separate from the one KeyTransform keyed for the same
    // property on the walk layer.
    FbxAnimCurve* curve = skin.hips->LclTranslation.GetCurve(nullLayer, "Z", true);
    curve->KeyModifyBegin();
    const int key = curve->KeyAdd(FbxTime(0));
    curve->KeySetValue(key, 0.0f);
    curve->KeySetInterpolation(key, FbxAnimCurveDef::eInterpolationConstant);
    curve->KeyModifyEnd();
    return out;
}

AnimationScene BuildAnimationScene(FbxScene* scene)
{
    return AddAnimation(scene, BuildSkinScene(scene));
}

void BuildFullScene(FbxScene* scene)
{
    FbxDocumentInfo* info = FbxDocumentInfo::Create(scene->GetFbxManager(), "SceneInfo");
    info->mTitle = "Title";
    info->mSubject = "Subject";
    info->mAuthor = "Author";
    info->mKeywords = "Keywords";
    info->mRevision = "0.0.0";
    info->mComment = "No comments.";
    scene->SetDocumentInfo(info);
    // One mesh goes to each Add call; using the Build variants instead would create a new mesh
    // every time. The blend shape is attached before the skin, which sets the order of the mesh's
    // deformers.
    const MeshScene mesh = BuildMeshScene(scene);
    AddBlendShape(scene, mesh);
    AddAnimation(scene, AddSkin(scene, mesh));
    AddTextures(scene, mesh);
}

bool ExportScene(FbxManager* manager, FbxScene* scene, const std::string& path, int writer)
{
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    // Export runs only if Initialize succeeded. Keeping the result in ok lets the exporter be
    // destroyed on failure too.
    const bool ok = exporter->Initialize(path.c_str(), writer, manager->GetIOSettings()) && exporter->Export(scene);
    exporter->Destroy();
    return ok;
}

::testing::AssertionResult WriteAndRead(FbxManager* manager, FbxScene* scene, int writer, WrittenScene& out)
{
    ScratchFolder directory;
    const std::string path = directory.Path("scene.fbx");
    if (!ExportScene(manager, scene, path, writer))
        return ::testing::AssertionFailure() << "export to " << path << " failed";
    std::ifstream file(path, std::ios::binary);
    out.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // An empty string means success. If the reader refuses the file, out.bytes is already filled,
    // whereas a failed export leaves out untouched.
    const std::string error = ReadFbx(out.bytes, out.doc);
    if (!error.empty())
        return ::testing::AssertionFailure() << "reader refused the file: " << error;
    return ::testing::AssertionSuccess();
}

const FbxDocNode* ObjectById(const FbxDocument& doc, i64 id)
{
    const std::map<i64, const FbxDocNode*> objects = doc.ObjectsById();
    const auto found = objects.find(id);
    // Returns the pointer stored in the map, not one into the map, so it does not end with the
    // local copy.
    return found == objects.end() ? nullptr : found->second;
}

std::vector<const FbxDocNode*> ObjectsNamed(const FbxDocument& doc, const std::string& recordName,
                                            const std::string& name)
{
    std::vector<const FbxDocNode*> found;
    for (const FbxDocNode* object : doc.FindAll("Objects/" + recordName)) {
        // Value 1 holds the object's name string, of which only the name part is compared. A
        // record without a string there is skipped.
        const std::optional<std::string> text = object->String(1);
        if (text && SplitObjectName(*text).name == name)
            found.push_back(object);
    }
    return found;
}

const FbxDocNode* OnlyObjectNamed(const FbxDocument& doc, const std::string& recordName, const std::string& name)
{
    const std::vector<const FbxDocNode*> found = ObjectsNamed(doc, recordName, name);
    // The fatal ASSERT form works only in functions returning void. With EXPECT the test runs on
    // after a mismatch, so callers must check for null.
    EXPECT_EQ(found.size(), 1u) << recordName << " named " << name;
    return found.size() == 1 ? found[0] : nullptr;
}

} // namespace VELMORA
