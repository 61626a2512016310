/*
 * Stores mesh geometry: control points, layer elements, polygons, deformer links and blend-shape
 * targets. A mesh is built by BeginPolygon, AddPolygon for each corner, then EndPolygon; corners
 * collect in openPolygon_ and reach the flat vertex list only on closing. Control points and layer
 * elements should exist before that, since corners are checked against the points and indices go
 * to the elements present at the time. A shape holds its points either densely in the base class
 * or as offsets over a shared rest array, and rest_ being set is what marks the second form.
 */
#include "fbx/FbxMesh.h"

#include <algorithm>

#include "fbx/FbxDeformers.h"
#include "fbx/FbxScene.h"

namespace VELMORA {

namespace {

template <typename T>
T* AddElement(std::vector<std::unique_ptr<T>>& list)
{
    // The list owns the element through a unique_ptr, so the returned pointer stays valid when
    // later additions reallocate the list.
    list.push_back(std::make_unique<T>());
    return list.back().get();
}

} // namespace

void FbxGeometryBase::InitControlPoints(int count)
{
    // Existing points keep their positions when the count grows, and a negative count is treated
    // as 0.
    controlPoints_.resize(count > 0 ? static_cast<std::size_t>(count) : 0, FbxVector4(0.0, 0.0, 0.0, 1.0));
}

void FbxGeometryBase::SetControlPointAt(const FbxVector4& point, int index)
{
    if (index >= 0 && index < GetControlPointsCount())
        controlPoints_[static_cast<std::size_t>(index)] = point;
}

FbxVector4 FbxGeometryBase::GetControlPointAt(int index) const
{
    // An index out of range gives the origin, so a caller that must tell the two apart has to
    // check the count first.
    if (index < 0 || index >= GetControlPointsCount())
        return FbxVector4(0.0, 0.0, 0.0, 1.0);
    return controlPoints_[static_cast<std::size_t>(index)];
}

FbxGeometryElementNormal* FbxGeometryBase::CreateElementNormal()
{
    return AddElement(normals_);
}

FbxGeometryElementTangent* FbxGeometryBase::CreateElementTangent()
{
    return AddElement(tangents_);
}

FbxGeometryElementBinormal* FbxGeometryBase::CreateElementBinormal()
{
    return AddElement(binormals_);
}

FbxGeometryElementVertexColor* FbxGeometryBase::CreateElementVertexColor()
{
    return AddElement(colors_);
}

FbxGeometryElementMaterial* FbxGeometryBase::CreateElementMaterial()
{
    return AddElement(materials_);
}

FbxGeometryElementUV* FbxGeometryBase::CreateElementUV(const char* uvSetName, FbxLayerElement::EType type)
{
    FbxGeometryElementUV* element = AddElement(uvs_);
    element->SetName(uvSetName);
    element->SetTextureType(type);
    return element;
}

int FbxGeometry::AddDeformer(FbxDeformer* deformer)
{
    // Null is tested first because the next check dereferences the pointer. The connection order
    // is drawn only after all checks pass.
    if (!deformer || deformer->GetScene() != GetScene() || FindLink(deformers_, deformer) >= 0)
        return -1;
    deformers_.push_back({deformer, NextConnectionOrder()});
    return static_cast<int>(deformers_.size()) - 1;
}

FbxDeformer* FbxGeometry::GetDeformer(int index) const
{
    if (index < 0 || index >= GetDeformerCount())
        return nullptr;
    return deformers_[static_cast<std::size_t>(index)].object;
}

void FbxGeometry::ForgetObject(FbxObject* gone)
{
    EraseLinksTo(deformers_, gone);
    FbxGeometryBase::ForgetObject(gone);
}

FbxMesh* FbxMesh::Create(FbxScene* scene, const char* name)
{
    return FbxCreateInScene<FbxMesh>(scene, name);
}

void FbxMesh::ReservePolygonCount(int count)
{
    if (count <= 0)
        return;
    // Reserve takes a total, not an addition, so the count should include polygons already in the
    // mesh. Only capacity changes here; the polygon count stays the same.
    polygonStarts_.reserve(static_cast<std::size_t>(count));
    if (FbxGeometryElementMaterial* element = GetElementMaterial(0))
        element->GetIndexArray().Reserve(count);
}

void FbxMesh::ReservePolygonVertexCount(int count)
{
    if (count <= 0)
        return;
    polygonVertices_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < GetElementUVCount(); ++i)
        GetElementUV(i)->GetIndexArray().Reserve(count);
}

void FbxMesh::BeginPolygon(int material, int, int, bool)
{
    // An unclosed polygon is finished first, so its corners are not lost when openPolygon_ is
    // cleared.
    if (polygonOpen_)
        EndPolygon();
    polygonOpen_ = true;
    openPolygon_.clear();
    materialEntryAdded_ = false;
    FbxGeometryElementMaterial* element = GetElementMaterial(0);
    // The entry is added before it is known whether the polygon gets any corners;
    // materialEntryAdded_ remembers it so that EndPolygon can take it back.
    if (element && element->GetMappingMode() == FbxLayerElement::eByPolygon && element->UsesIndex()) {
        element->GetIndexArray().Add(material);
        materialEntryAdded_ = true;
    }
}

void FbxMesh::AddPolygon(int index, int uvIndex)
{
    // Returning before the UV part keeps a rejected corner from leaving a UV index behind, which
    // would shift the indices of all later corners.
    if (!polygonOpen_ || index < 0 || index >= GetControlPointsCount())
        return;
    openPolygon_.push_back(index);
    if (uvIndex < 0)
        return;
    for (int i = 0; i < GetElementUVCount(); ++i) {
        FbxGeometryElementUV* uv = GetElementUV(i);
        if (uv->GetMappingMode() == FbxLayerElement::eByPolygonVertex && uv->UsesIndex())
            uv->GetIndexArray().Add(uvIndex);
    }
}

void FbxMesh::EndPolygon()
{
    if (!polygonOpen_)
        return;
    polygonOpen_ = false;
    if (!openPolygon_.empty()) {
        // The start is the vertex count before the insertion, so the order of these two lines
        // matters. A triangle followed by a quad gives starts 0 and 3 and a vertex count of 7.
        polygonStarts_.push_back(GetPolygonVertexCount());
        polygonVertices_.insert(polygonVertices_.end(), openPolygon_.begin(), openPolygon_.end());
        openPolygon_.clear();
        return;
    }
    // Reached only for a polygon without corners. Removing its entry keeps one material index per
    // stored polygon.
    if (materialEntryAdded_)
        GetElementMaterial(0)->GetIndexArray().RemoveLast();
}

int FbxMesh::GetPolygonSize(int polygon) const
{
    if (polygon < 0 || polygon >= GetPolygonCount())
        return -1;
    const std::size_t p = static_cast<std::size_t>(polygon);
    // The last polygon has no following start, so it ends at the vertex count. With starts 0 and 3
    // and 7 vertices, polygon 1 has 7 - 3 = 4 corners. Corners of a polygon still open are not
    // counted.
    const int end = p + 1 < polygonStarts_.size() ? polygonStarts_[p + 1] : GetPolygonVertexCount();
    return end - polygonStarts_[p];
}

int FbxMesh::GetPolygonVertex(int polygon, int corner) const
{
    // A bad polygon index gives size -1, so one test covers both arguments before the arrays are
    // read.
    const int size = GetPolygonSize(polygon);
    if (size < 0 || corner < 0 || corner >= size)
        return -1;
    return polygonVertices_[static_cast<std::size_t>(polygonStarts_[static_cast<std::size_t>(polygon)] + corner)];
}

FbxShape* FbxShape::Create(FbxScene* scene, const char* name)
{
    return FbxCreateInScene<FbxShape>(scene, name);
}

void FbxShape::InitSparse(std::shared_ptr<const std::vector<FbxVector4>> rest)
{
    // The dense points are released, not just cleared, since a sparse shape never reads them. A
    // null rest becomes an empty array, which keeps the shape sparse with zero points.
    ControlPointStorage().clear();
    ControlPointStorage().shrink_to_fit();
    offsets_.clear();
    moved_.clear();
    movedReady_ = false;
    rest_ = rest ? std::move(rest) : std::make_shared<const std::vector<FbxVector4>>();
}

void FbxShape::AddOffsetAt(int index, double x, double y, double z)
{
    if (!rest_ || index < 0 || static_cast<std::size_t>(index) >= rest_->size())
        return;
    offsets_.push_back({index, x, y, z});
    // The merged list is rebuilt on the next MovedPoints call, so a run of offsets costs one sort.
    movedReady_ = false;
}

const std::vector<FbxShape::MovedPoint>& FbxShape::MovedPoints() const
{
    // A dense shape returns the list as MakeDense left it, which is empty.
    if (!rest_ || movedReady_)
        return moved_;
    // Every offset of a point is added to its rest position in the order
    // given, exactly as a dense shape would add them one by one.
    std::vector<Offset> sorted(offsets_);
    // The sort must be stable because floating-point sums depend on their order. Offsets to points
    // 5, 2, 5 become 2, 5, 5, with the two for point 5 still in the order given.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Offset& a, const Offset& b) { return a.index < b.index; });
    moved_.clear();
    moved_.reserve(sorted.size());
    for (const Offset& offset : sorted) {
        // The first offset of a point opens an entry at its rest position and the following ones
        // add to it. A point whose offsets cancel out is still listed.
        if (moved_.empty() || moved_.back().index != offset.index)
            moved_.push_back({offset.index, (*rest_)[static_cast<std::size_t>(offset.index)]});
        FbxVector4& p = moved_.back().position;
        p[0] += offset.x;
        p[1] += offset.y;
        p[2] += offset.z;
    }
    movedReady_ = true;
    return moved_;
}

void FbxShape::MakeDense()
{
    if (!rest_)
        return;
    // The shared rest array is copied, never changed, because other shapes may use it. MovedPoints
    // needs rest_ and offsets_, so they are dropped only after the loop.
    std::vector<FbxVector4> points(*rest_);
    for (const MovedPoint& point : MovedPoints())
        points[static_cast<std::size_t>(point.index)] = point.position;
    rest_.reset();
    offsets_.clear();
    moved_.clear();
    ControlPointStorage() = std::move(points);
}

void FbxShape::InitControlPoints(int count)
{
    // Going dense first lets the resize keep the shape's deformed positions.
    MakeDense();
    FbxGeometryBase::InitControlPoints(count);
}

int FbxShape::GetControlPointsCount() const
{
    return rest_ ? static_cast<int>(rest_->size()) : FbxGeometryBase::GetControlPointsCount();
}

FbxVector4* FbxShape::GetControlPoints()
{
    MakeDense();
    return FbxGeometryBase::GetControlPoints();
}

const FbxVector4* FbxShape::GetControlPoints() const
{
    // Even const access converts the shape, since the caller needs one contiguous array.
    // References obtained earlier from MovedPoints then show an empty list, and pointers from
    // RestPoints must not be used any more.
    const_cast<FbxShape*>(this)->MakeDense();
    return FbxGeometryBase::GetControlPoints();
}

void FbxShape::SetControlPointAt(const FbxVector4& point, int index)
{
    MakeDense();
    FbxGeometryBase::SetControlPointAt(point, index);
}

FbxVector4 FbxShape::GetControlPointAt(int index) const
{
    if (!rest_)
        return FbxGeometryBase::GetControlPointAt(index);
    if (index < 0 || static_cast<std::size_t>(index) >= rest_->size())
        return FbxVector4(0.0, 0.0, 0.0, 1.0);
    // Reads without making the shape dense. The binary search relies on the increasing index
    // order: with points 2 and 5 moved, asking for 4 lands on 5, which does not match, so the rest
    // position is returned.
    const std::vector<MovedPoint>& moved = MovedPoints();
    const auto found = std::lower_bound(moved.begin(), moved.end(), index,
                                        [](const MovedPoint& point, int i) { return point.index < i; });
    return found != moved.end() && found->index == index ? found->position : (*rest_)[static_cast<std::size_t>(index)];
}

} // namespace VELMORA
