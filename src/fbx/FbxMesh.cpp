#include "fbx/FbxMesh.h"

#include "fbx/FbxDeformers.h"
#include "fbx/FbxScene.h"

namespace VELMORA {

namespace {

template <typename T>
T* AddElement(std::vector<std::unique_ptr<T>>& list)
{
    list.push_back(std::make_unique<T>());
    return list.back().get();
}

} // namespace

void FbxGeometryBase::InitControlPoints(int count)
{
    controlPoints_.resize(count > 0 ? static_cast<std::size_t>(count) : 0, FbxVector4(0.0, 0.0, 0.0, 1.0));
}

void FbxGeometryBase::SetControlPointAt(const FbxVector4& point, int index)
{
    if (index >= 0 && index < GetControlPointsCount())
        controlPoints_[static_cast<std::size_t>(index)] = point;
}

FbxVector4 FbxGeometryBase::GetControlPointAt(int index) const
{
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

void FbxMesh::BeginPolygon(int material, int, int, bool)
{
    if (polygonOpen_)
        EndPolygon();
    polygonOpen_ = true;
    openPolygon_.clear();
    materialEntryAdded_ = false;
    FbxGeometryElementMaterial* element = GetElementMaterial(0);
    if (element && element->GetMappingMode() == FbxLayerElement::eByPolygon && element->UsesIndex()) {
        element->GetIndexArray().Add(material);
        materialEntryAdded_ = true;
    }
}

void FbxMesh::AddPolygon(int index, int uvIndex)
{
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
        polygonStarts_.push_back(GetPolygonVertexCount());
        polygonVertices_.insert(polygonVertices_.end(), openPolygon_.begin(), openPolygon_.end());
        openPolygon_.clear();
        return;
    }
    if (materialEntryAdded_)
        GetElementMaterial(0)->GetIndexArray().RemoveLast();
}

int FbxMesh::GetPolygonSize(int polygon) const
{
    if (polygon < 0 || polygon >= GetPolygonCount())
        return -1;
    const std::size_t p = static_cast<std::size_t>(polygon);
    const int end = p + 1 < polygonStarts_.size() ? polygonStarts_[p + 1] : GetPolygonVertexCount();
    return end - polygonStarts_[p];
}

int FbxMesh::GetPolygonVertex(int polygon, int corner) const
{
    const int size = GetPolygonSize(polygon);
    if (size < 0 || corner < 0 || corner >= size)
        return -1;
    return polygonVertices_[static_cast<std::size_t>(polygonStarts_[static_cast<std::size_t>(polygon)] + corner)];
}

FbxShape* FbxShape::Create(FbxScene* scene, const char* name)
{
    return FbxCreateInScene<FbxShape>(scene, name);
}

} // namespace VELMORA
