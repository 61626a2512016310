#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "fbx/FbxMatrix.h"
#include "fbx/FbxObject.h"

namespace VELMORA {

class FbxScene;
class FbxNode;
class FbxGeometry;
class FbxShape;

class FbxDeformer : public FbxObject {
public:
    enum EDeformerType { eUnknown, eSkin, eBlendShape, eVertexCache };
    virtual EDeformerType GetDeformerType() const = 0;

protected:
    explicit FbxDeformer(const FbxObjectInit& init) : FbxObject(init) {}
};

class FbxSubDeformer : public FbxObject {
protected:
    explicit FbxSubDeformer(const FbxObjectInit& init) : FbxObject(init) {}
};

// The bind of one bone to part of a mesh: weighted control points, the
// bone's global matrix at bind time (the link matrix) and the mesh's (the
// transform matrix, identity unless set).
class FbxCluster : public FbxSubDeformer {
public:
    enum ELinkMode { eNormalize, eAdditive, eTotalOne };

    explicit FbxCluster(const FbxObjectInit& init) : FbxSubDeformer(init) {}
    static FbxCluster* Create(FbxScene* scene, const char* name);

    // The bone; a node of another scene is refused.
    void SetLink(const FbxNode* node);
    FbxNode* GetLink() const { return link_.object; }
    u64 GetLinkOrder() const { return link_.order; }
    void SetLinkMode(ELinkMode mode) { linkMode_ = mode; }
    ELinkMode GetLinkMode() const { return linkMode_; }

    void AddControlPointIndex(int index, double weight);
    int GetControlPointIndicesCount() const { return static_cast<int>(indices_.size()); }
    const int* GetControlPointIndices() const { return indices_.empty() ? nullptr : indices_.data(); }
    const double* GetControlPointWeights() const { return weights_.empty() ? nullptr : weights_.data(); }

    void SetTransformMatrix(const FbxAMatrix& matrix);
    FbxAMatrix& GetTransformMatrix(FbxAMatrix& matrix) const { return matrix = TransformMatrix(); }
    void SetTransformLinkMatrix(const FbxAMatrix& matrix) { transformLink_ = matrix; }
    FbxAMatrix& GetTransformLinkMatrix(FbxAMatrix& matrix) const { return matrix = transformLink_; }
    const FbxAMatrix& TransformMatrix() const;
    const FbxAMatrix& TransformLinkMatrix() const { return transformLink_; }

    void ForgetObject(FbxObject* gone) override;

private:
    FbxLink<FbxNode> link_{nullptr, 0};
    ELinkMode linkMode_ = eNormalize;
    std::vector<int> indices_;
    std::vector<double> weights_;
    // Null while it is the identity, as it stays for a skeleton's clusters.
    std::unique_ptr<FbxAMatrix> transform_;
    FbxAMatrix transformLink_;
};

class FbxSkin : public FbxDeformer {
public:
    enum EType { eRigid, eLinear, eDualQuaternion, eBlend };

    explicit FbxSkin(const FbxObjectInit& init) : FbxDeformer(init) {}
    static FbxSkin* Create(FbxScene* scene, const char* name);

    EDeformerType GetDeformerType() const override { return eSkin; }

    // False for null, a cluster of another scene or one added already.
    bool AddCluster(FbxCluster* cluster);
    FbxCluster* RemoveCluster(FbxCluster* cluster);
    int GetClusterCount() const { return static_cast<int>(clusters_.size()); }
    FbxCluster* GetCluster(int index) const;
    const std::vector<FbxLink<FbxCluster>>& ClusterLinks() const { return clusters_; }

    void SetDeformAccuracy(double accuracy) { accuracy_ = accuracy; }
    double GetDeformAccuracy() const { return accuracy_; }
    void SetSkinningType(EType type) { skinningType_ = type; }
    EType GetSkinningType() const { return skinningType_; }

    void ForgetObject(FbxObject* gone) override;

private:
    std::vector<FbxLink<FbxCluster>> clusters_;
    std::unordered_set<const FbxObject*> clusterSet_; // what clusters_ holds, for the once-only check
    double accuracy_ = 50.0;
    EType skinningType_ = eLinear;
};

// One morph of a blend shape: its target shapes with their full weights
// (percent) and its current weight "DeformPercent".
class FbxBlendShapeChannel : public FbxSubDeformer {
public:
    explicit FbxBlendShapeChannel(const FbxObjectInit& init);
    static FbxBlendShapeChannel* Create(FbxScene* scene, const char* name);

    // Targets must be added in ascending order of full weight, as files
    // list them. False for null, a shape of another scene or one added
    // already.
    bool AddTargetShape(FbxShape* shape, double fullDeformPercent = 100.0);
    int GetTargetShapeCount() const { return static_cast<int>(shapes_.size()); }
    FbxShape* GetTargetShape(int index) const;
    const double* GetTargetShapeFullWeights() const { return fullWeights_.empty() ? nullptr : fullWeights_.data(); }
    const std::vector<FbxLink<FbxShape>>& ShapeLinks() const { return shapes_; }

    FbxPropertyT<double> DeformPercent;

    void ForgetObject(FbxObject* gone) override;

private:
    std::vector<FbxLink<FbxShape>> shapes_;
    std::vector<double> fullWeights_;
};

class FbxBlendShape : public FbxDeformer {
public:
    explicit FbxBlendShape(const FbxObjectInit& init) : FbxDeformer(init) {}
    static FbxBlendShape* Create(FbxScene* scene, const char* name);

    EDeformerType GetDeformerType() const override { return eBlendShape; }

    // False for null, a channel of another scene or one added already.
    bool AddBlendShapeChannel(FbxBlendShapeChannel* channel);
    int GetBlendShapeChannelCount() const { return static_cast<int>(channels_.size()); }
    FbxBlendShapeChannel* GetBlendShapeChannel(int index) const;
    const std::vector<FbxLink<FbxBlendShapeChannel>>& ChannelLinks() const { return channels_; }

    void ForgetObject(FbxObject* gone) override;

private:
    std::vector<FbxLink<FbxBlendShapeChannel>> channels_;
};

} // namespace VELMORA
