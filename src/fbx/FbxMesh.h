#pragma once

#include <memory>
#include <vector>

#include "fbx/FbxLayerElement.h"
#include "fbx/FbxNode.h"
#include "fbx/FbxVector.h"

namespace VELMORA {

class FbxScene;
class FbxDeformer;

// Control points and layer elements, shared by meshes and blend-shape
// targets. Creating a second element of a kind puts it in the next layer.
class FbxGeometryBase : public FbxNodeAttribute {
public:
    // Resizes the control points; new ones are (0, 0, 0, 1).
    virtual void InitControlPoints(int count);
    virtual int GetControlPointsCount() const { return static_cast<int>(controlPoints_.size()); }
    // Null when there are none.
    virtual FbxVector4* GetControlPoints() { return controlPoints_.empty() ? nullptr : controlPoints_.data(); }
    virtual const FbxVector4* GetControlPoints() const
    {
        return controlPoints_.empty() ? nullptr : controlPoints_.data();
    }
    // An index outside the control points is ignored.
    virtual void SetControlPointAt(const FbxVector4& point, int index);
    virtual FbxVector4 GetControlPointAt(int index) const;

    FbxGeometryElementNormal* CreateElementNormal();
    FbxGeometryElementTangent* CreateElementTangent();
    FbxGeometryElementBinormal* CreateElementBinormal();
    FbxGeometryElementVertexColor* CreateElementVertexColor();
    FbxGeometryElementMaterial* CreateElementMaterial();
    FbxGeometryElementUV* CreateElementUV(const char* uvSetName,
                                          FbxLayerElement::EType type = FbxLayerElement::eTextureDiffuse);

    int GetElementNormalCount() const { return Count(normals_); }
    int GetElementTangentCount() const { return Count(tangents_); }
    int GetElementBinormalCount() const { return Count(binormals_); }
    int GetElementVertexColorCount() const { return Count(colors_); }
    int GetElementMaterialCount() const { return Count(materials_); }
    int GetElementUVCount() const { return Count(uvs_); }
    FbxGeometryElementNormal* GetElementNormal(int index = 0) const { return At(normals_, index); }
    FbxGeometryElementTangent* GetElementTangent(int index = 0) const { return At(tangents_, index); }
    FbxGeometryElementBinormal* GetElementBinormal(int index = 0) const { return At(binormals_, index); }
    FbxGeometryElementVertexColor* GetElementVertexColor(int index = 0) const { return At(colors_, index); }
    FbxGeometryElementMaterial* GetElementMaterial(int index = 0) const { return At(materials_, index); }
    FbxGeometryElementUV* GetElementUV(int index = 0) const { return At(uvs_, index); }

protected:
    explicit FbxGeometryBase(const FbxObjectInit& init) : FbxNodeAttribute(init) {}
    std::vector<FbxVector4>& ControlPointStorage() { return controlPoints_; }

private:
    template <typename T>
    static int Count(const std::vector<std::unique_ptr<T>>& list)
    {
        return static_cast<int>(list.size());
    }
    template <typename T>
    static T* At(const std::vector<std::unique_ptr<T>>& list, int index)
    {
        return index >= 0 && index < Count(list) ? list[static_cast<std::size_t>(index)].get() : nullptr;
    }

    std::vector<FbxVector4> controlPoints_;
    std::vector<std::unique_ptr<FbxGeometryElementNormal>> normals_;
    std::vector<std::unique_ptr<FbxGeometryElementTangent>> tangents_;
    std::vector<std::unique_ptr<FbxGeometryElementBinormal>> binormals_;
    std::vector<std::unique_ptr<FbxGeometryElementVertexColor>> colors_;
    std::vector<std::unique_ptr<FbxGeometryElementMaterial>> materials_;
    std::vector<std::unique_ptr<FbxGeometryElementUV>> uvs_;
};

// Geometry that deformers (skins, blend shapes) act on.
class FbxGeometry : public FbxGeometryBase {
public:
    // Attaches a deformer; returns its index, or -1 for null, a deformer of
    // another scene or one attached already.
    int AddDeformer(FbxDeformer* deformer);
    int GetDeformerCount() const { return static_cast<int>(deformers_.size()); }
    FbxDeformer* GetDeformer(int index) const;
    const std::vector<FbxLink<FbxDeformer>>& DeformerLinks() const { return deformers_; }

    void ForgetObject(FbxObject* gone) override;

protected:
    explicit FbxGeometry(const FbxObjectInit& init) : FbxGeometryBase(init) {}

private:
    std::vector<FbxLink<FbxDeformer>> deformers_;
};

// A polygon mesh.
class FbxMesh : public FbxGeometry {
public:
    explicit FbxMesh(const FbxObjectInit& init) : FbxGeometry(init) {}
    static FbxMesh* Create(FbxScene* scene, const char* name);

    FbxNodeAttribute::EType GetAttributeType() const override { return FbxNodeAttribute::eMesh; }

    // Starts a polygon. With a per-polygon indexed material element (the
    // first one), `material` becomes the polygon's entry in its index array.
    // Room for polygons and their corners (with the per-polygon material
    // and per-corner UV entries) before a run of BeginPolygon calls.
    void ReservePolygonCount(int count);
    void ReservePolygonVertexCount(int count);
    void BeginPolygon(int material = -1, int texture = -1, int group = -1, bool legacy = true);
    // Adds a corner. A control point outside the mesh is ignored. With
    // `uvIndex` >= 0 it is appended to the index array of every per-corner
    // indexed UV element.
    void AddPolygon(int index, int uvIndex = -1);
    // Closes the polygon; one without corners is dropped with its material
    // entry.
    void EndPolygon();

    int GetPolygonCount() const { return static_cast<int>(polygonStarts_.size()); }
    int GetPolygonSize(int polygon) const;
    int GetPolygonVertex(int polygon, int corner) const;
    int GetPolygonVertexCount() const { return static_cast<int>(polygonVertices_.size()); }
    const std::vector<int>& PolygonVertices() const { return polygonVertices_; }
    const std::vector<int>& PolygonStarts() const { return polygonStarts_; }

private:
    std::vector<int> polygonVertices_;
    std::vector<int> polygonStarts_;
    std::vector<int> openPolygon_; // corners of the polygon being built
    bool polygonOpen_ = false;
    bool materialEntryAdded_ = false;
};

// A blend-shape target: the deformed positions of every control point of
// its base mesh.
//
// A shape is dense (a copy of every point, as InitControlPoints makes it)
// or sparse: the points of a rest array shared by the shapes of one mesh,
// with offsets at the few points that move. A morph touches a small part
// of its mesh, so the converter builds sparse shapes; the writer stores
// only moved points either way. Asking a sparse shape for its point array
// (GetControlPoints) or changing a point makes it dense.
class FbxShape : public FbxGeometryBase {
public:
    struct MovedPoint {
        int index;
        FbxVector4 position;
    };

    explicit FbxShape(const FbxObjectInit& init) : FbxGeometryBase(init) {}
    static FbxShape* Create(FbxScene* scene, const char* name);

    FbxNodeAttribute::EType GetAttributeType() const override { return FbxNodeAttribute::eShape; }

    // Makes the shape sparse, starting as `rest`.
    void InitSparse(std::shared_ptr<const std::vector<FbxVector4>> rest);
    // Moves point `index` of a sparse shape; offsets of one point add up in
    // the order given. Ignored for an index outside the rest points or a
    // dense shape.
    void AddOffsetAt(int index, double x, double y, double z);
    bool IsSparse() const { return rest_ != nullptr; }
    // Sparse shapes: the rest points, and the moved points in increasing
    // index order, each once.
    const std::vector<FbxVector4>* RestPoints() const { return rest_.get(); }
    const std::vector<MovedPoint>& MovedPoints() const;

    void InitControlPoints(int count) override;
    int GetControlPointsCount() const override;
    FbxVector4* GetControlPoints() override;
    const FbxVector4* GetControlPoints() const override;
    void SetControlPointAt(const FbxVector4& point, int index) override;
    FbxVector4 GetControlPointAt(int index) const override;

private:
    struct Offset {
        int index;
        double x, y, z;
    };
    void MakeDense();

    std::shared_ptr<const std::vector<FbxVector4>> rest_;
    std::vector<Offset> offsets_; // in the order added
    mutable std::vector<MovedPoint> moved_;
    mutable bool movedReady_ = false;
};

} // namespace VELMORA
