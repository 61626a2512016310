/*
 * Builds FBX meshes from the model, either as one mesh or as one mesh per mesh group. Both paths
 * first collect the usable triangles and give up if there are none, then size the control points,
 * write the vertices and write the polygons. A split mesh also renumbers its vertices through a
 * remap, which the triangles and the vertex data must share. The resulting mesh, node and fallback
 * flag are kept in the builder, where the material and blend shape steps read them, so this has to
 * run before those.
 */
#include <string>

#include "config/XMLConfig.h"
#include "export/FbxSceneBuilder.h"
#include "export/MeshSelection.h"
#include "fbx/Fbx.h"
#include "foundation/Log.h"
#include "model/records/MMDModel.h"

namespace VELMORA {

namespace {

// One step of an 8-bit colour channel. A vertex index is spread over three channels, lowest byte
// in red: 66051 (0x010203) gives red 3/255, green 2/255 and blue 1/255. Bits above the 24th are
// lost, so indices from 16777216 on repeat earlier colours.
constexpr f64 kColorStep = 1.0 / 255.0;

// Attribute arrays may be shorter than the vertex list; an index past the end yields a
// default-constructed value instead of a read outside the array.
template <typename T>
T ValueAt(const Array<T>& values, u32 i)
{
    return i < values.Count() ? values[i] : T{};
}

FbxVector4 Direction(const Array<btVector3>& values, u32 v)
{
    const btVector3 d = ValueAt(values, v);
    return FbxVector4(d.x(), d.y(), d.z(), 1.0);
}

// Null flags keep every vertex, while a vertex past the end of given flags is not kept.
bool IsKept(const Array<u8>* flags, u32 v)
{
    return !flags || (v < flags->Count() && (*flags)[v]);
}

// Control points and layer elements of the mesh's vertices, in vertex order.
// Without flags every vertex belongs to the mesh.
void WriteVertices(FbxMesh& mesh, const MMDModel& model, const Array<u8>* flags, f32 scale)
{
    // One material index per polygon, supplied by the slot passed to BeginPolygon.
    FbxGeometryElementMaterial* material = mesh.CreateElementMaterial();
    material->SetMappingMode(FbxLayerElement::eByPolygon);
    material->SetReferenceMode(FbxLayerElement::eIndexToDirect);

    // UVs are indexed per polygon corner, but the direct array holds one per control point in the
    // same order. WriteTriangles relies on this when it passes the corner's point number as its UV
    // index too.
    FbxGeometryElementUV* uv = mesh.CreateElementUV("", FbxLayerElement::eTextureDiffuse);
    uv->SetMappingMode(FbxLayerElement::eByPolygonVertex);
    uv->SetReferenceMode(FbxLayerElement::eIndexToDirect);

    FbxGeometryElementNormal* normal = mesh.CreateElementNormal();
    FbxGeometryElementTangent* tangent = mesh.CreateElementTangent();
    FbxGeometryElementBinormal* binormal = mesh.CreateElementBinormal();
    FbxGeometryElementVertexColor* color = mesh.CreateElementVertexColor();
    FbxLayerElement* const perPoint[] = {normal, tangent, binormal, color};
    for (FbxLayerElement* element : perPoint) {
        element->SetMappingMode(FbxLayerElement::eByControlPoint);
        element->SetReferenceMode(FbxLayerElement::eDirect);
    }

    // InitControlPoints must have run with the number of kept vertices, because the loop below
    // sets points by number and does not grow the mesh.
    const int points = mesh.GetControlPointsCount();
    uv->GetDirectArray().Reserve(points);
    normal->GetDirectArray().Reserve(points);
    tangent->GetDirectArray().Reserve(points);
    binormal->GetDirectArray().Reserve(points);
    color->GetDirectArray().Reserve(points);

    const u32 vertexCount = model.vertexSkins.Count();
    int point = 0;
    // The per-point elements are read by control point number, so each kept vertex must add
    // exactly one entry to every array, even where the model has no value for it.
    for (u32 v = 0; v < vertexCount; ++v) {
        if (!IsKept(flags, v))
            continue;
        const btVector3 p = ValueAt(model.positions, v);
        mesh.SetControlPointAt(FbxVector4(p.x() * scale, p.y() * scale, p.z() * scale, 1.0), point++);
        const TexCoord t = ValueAt(model.uvs, v);
        // V is flipped, as the two formats count it from opposite edges: 0.25 becomes 0.75.
        uv->GetDirectArray().Add(FbxVector2(t.u, 1.0 - static_cast<f64>(t.v)));
        normal->GetDirectArray().Add(Direction(model.normals, v));
        tangent->GetDirectArray().Add(Direction(model.tangents, v));
        binormal->GetDirectArray().Add(Direction(model.binormals, v));
        // The colour carries the vertex's index in the model, so that a split
        // mesh's vertices can be traced back to the model's.
        color->GetDirectArray().Add(FbxColor(kColorStep * (v & 0xFF), kColorStep * ((v >> 8) & 0xFF),
                                             kColorStep * ((v >> 16) & 0xFF), 0.0));
    }
}

// The model's triangles that belong to the mesh, as control points. `remap`
// (null for the single mesh) turns vertex indices into control points; a
// triangle naming a vertex outside the mesh or the model is left out.
struct MeshTriangle {
    // Index in the model's triangle list, kept because the material lookup needs it and positions
    // in the collected array shift once a triangle is left out.
    u32 triangle;
    // Control point numbers of this mesh, already remapped.
    int corners[3];
};

Array<MeshTriangle> CollectTriangles(const MMDModel& model, const MeshGroupResult* group, const Array<i32>* remap)
{
    Array<MeshTriangle> kept;
    const u32 vertexCount = model.vertexSkins.Count();
    // Rounds down, so an incomplete last triangle is ignored: 10 indices give 3 triangles.
    const u32 triangleCount = model.indices.Count() / 3;
    for (u32 t = 0; t < triangleCount; ++t) {
        if (group && (t >= group->triangles.Count() || !group->triangles[t]))
            continue;
        MeshTriangle entry{t, {0, 0, 0}};
        bool inside = true;
        for (u32 k = 0; k < 3 && inside; ++k) {
            const u32 v = model.indices[3 * t + k];
            // Both bounds are tested before the remap is read; the loop ends at the first corner
            // that fails.
            inside = v < vertexCount && (!remap || v < remap->Count());
            if (inside)
                entry.corners[k] = remap ? (*remap)[v] : static_cast<int>(v);
            // The remap holds a negative number for a vertex the mesh does not have.
            inside = inside && entry.corners[k] >= 0;
        }
        if (inside)
            kept.PushBack(entry);
    }
    return kept;
}

// Writes the triangles as polygons. A triangle whose material the mesh does
// not hold (none covers it, or its group left the material out) takes the
// slot after the mesh's materials; true when any did.
bool WriteTriangles(FbxMesh& mesh, const MMDModel& model, const MeshGroupResult* group,
                    const Array<MeshTriangle>& triangles)
{
    // A slot is negative for a material the mesh does not hold. Counting the others gives the
    // first free slot: slots 0, -1, 1 make the fallback slot 2. CreateMaterials must therefore add
    // the fallback material after all the others.
    const Array<i32> slots = MeshMaterialSlots(group, model.materials);
    i32 fallbackSlot = 0;
    for (i32 slot : slots)
        fallbackSlot += slot >= 0 ? 1 : 0;
    bool fallback = false;
    mesh.ReservePolygonCount(static_cast<int>(triangles.Count()));
    mesh.ReservePolygonVertexCount(static_cast<int>(3 * triangles.Count()));
    for (const MeshTriangle& entry : triangles) {
        const i32 material = TriangleMaterial(model.materialOfIndex, entry.triangle);
        // The negative case is settled before the cast, which would turn -1 into a huge index.
        i32 slot = material < 0 ? -1 : ValueAt(slots, static_cast<u32>(material));
        if (slot < 0) {
            slot = fallbackSlot;
            fallback = true;
        }
        mesh.BeginPolygon(slot, -1, -1, true);
        for (int corner : entry.corners)
            mesh.AddPolygon(corner, corner);
        mesh.EndPolygon();
    }
    return fallback;
}

} // namespace

// Makes the single mesh of the whole model. No remap is needed, since every vertex is written and
// its index is its control point. Scene and model are used unchecked, so the caller must have set
// both.
void FbxSceneBuilder::CreateMesh()
{
    const MMDModel& m = *model;
    const int vertexCount = static_cast<int>(m.vertexSkins.Count());
    // Readers drop a mesh without polygons, and with it its skin and blend
    // shapes.
    const Array<MeshTriangle> triangles = CollectTriangles(m, nullptr, nullptr);
    if (triangles.Empty()) {
        LogPrintf(kLogConsole, "Mesh ControlPointCount %d has no polygons, skipped.", vertexCount);
        return;
    }
    FbxMesh* created = FbxMesh::Create(scene, "U_CharMesh");
    if (!created)
        return;
    const f32 scale = static_cast<f32>(configuration->globalSettings.vertexScale);
    created->InitControlPoints(vertexCount);
    LogPrintf(kLogConsole, "Mesh ControlPointCount %d", vertexCount);
    WriteVertices(*created, m, nullptr, scale);
    // CreateMaterials reads this flag to decide whether the node needs the extra material.
    fallbackMaterial = WriteTriangles(*created, m, nullptr, triangles);

    FbxNode* meshNode = FbxNode::Create(scene, "U_Char");
    if (!meshNode)
        return;
    meshNode->SetNodeAttribute(created);
    if (FbxNode* root = scene->GetRootNode())
        root->AddChild(meshNode);
    // Recorded last, so an early return leaves both members as they were.
    mesh = created;
    node = meshNode;
}

// Makes the mesh of group i. With a parent, the result goes to meshEntries[i], which must already
// have that entry; without one, the node hangs from the scene root and the result goes to the same
// members that CreateMesh fills.
void FbxSceneBuilder::CreateSplitMesh(FbxNode* parent, i32 i)
{
    const MMDModel& m = *model;
    const i32 groupCount = static_cast<i32>(m.meshGroupResults.Count());
    if (i < 0 || i >= groupCount)
        return;
    const MeshGroupResult& group = m.meshGroupResults[static_cast<u32>(i)];
    const Array<u8> flags = MeshVertexFlags(group, m.vertexSkins.Count());
    Array<i32> remap;
    // Gives each flagged vertex its control point number and returns how many there are, which is
    // the size the mesh is created with below.
    const i32 kept = BuildVertexRemap(remap, flags);
    if (kept == 0) {
        LogPrintf(kLogConsole, "Mesh %d/%d ControlPointCount %d Skipped.", i + 1, groupCount, 0);
        return;
    }
    // A group whose vertices no triangle uses (a morph on loose vertices)
    // would be a mesh without polygons, which readers drop.
    const Array<MeshTriangle> triangles = CollectTriangles(m, &group, &remap);
    if (triangles.Empty()) {
        LogPrintf(kLogConsole, "Mesh %d/%d ControlPointCount %d has no polygons, skipped.", i + 1, groupCount, kept);
        return;
    }

    // The group index keeps sibling names apart: under a parent, group 2 becomes U_CharMesh_2 and
    // U_Char_2.
    std::string suffix;
    if (parent)
        suffix.append("_").append(std::to_string(i));
    FbxMesh* created = FbxMesh::Create(scene, ("U_CharMesh" + suffix).c_str());
    FbxNode* meshNode = FbxNode::Create(scene, ("U_Char" + suffix).c_str());
    if (!created || !meshNode)
        return;
    if (FbxNode* under = parent ? parent : scene->GetRootNode())
        under->AddChild(meshNode);
    meshNode->SetNodeAttribute(created);
    if (parent && static_cast<u32>(i) < meshEntries.Count()) {
        meshEntries[static_cast<u32>(i)].mesh = created;
        meshEntries[static_cast<u32>(i)].node = meshNode;
    } else if (!parent) {
        mesh = created;
        node = meshNode;
    }

    created->InitControlPoints(kept);
    LogPrintf(kLogConsole, "Mesh %d/%d ControlPointCount %d", i + 1, groupCount, kept);
    // Takes the flags the remap was built from, so that points are written in the order the
    // collected corners refer to.
    WriteVertices(*created, m, &flags, static_cast<f32>(configuration->globalSettings.vertexScale));
    const bool fallback = WriteTriangles(*created, m, &group, triangles);
    if (parent && static_cast<u32>(i) < meshEntries.Count())
        meshEntries[static_cast<u32>(i)].fallbackMaterial = fallback;
    else if (!parent)
        fallbackMaterial = fallback;
}

} // namespace VELMORA
