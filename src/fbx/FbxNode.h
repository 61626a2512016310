#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "fbx/FbxObject.h"
#include "fbx/FbxVector.h"

namespace VELMORA {

class FbxScene;
class FbxNode;
class FbxMesh;
class FbxSkeleton;
class FbxSurfaceMaterial;

// Euler rotation orders; the values are the Model "RotationOrder" enum.
enum EFbxRotationOrder {
    eEulerXYZ = 0,
    eEulerXZY = 1,
    eEulerYZX = 2,
    eEulerYXZ = 3,
    eEulerZXY = 4,
    eEulerZYX = 5,
    eSphericXYZ = 6,
};

struct FbxEuler {
    enum EOrder {
        eOrderXYZ = eEulerXYZ,
        eOrderXZY = eEulerXZY,
        eOrderYZX = eEulerYZX,
        eOrderYXZ = eEulerYXZ,
        eOrderZXY = eEulerZXY,
        eOrderZYX = eEulerZYX,
        eOrderSphericXYZ = eSphericXYZ,
    };
};

// What a node carries: mesh data, a skeleton bone.
class FbxNodeAttribute : public FbxObject {
public:
    enum EType { eUnknown, eNull, eSkeleton, eMesh, eShape };

    virtual EType GetAttributeType() const = 0;
    // The nodes carrying this attribute, in attachment order.
    int GetNodeCount() const { return static_cast<int>(nodes_.size()); }
    FbxNode* GetNode(int index = 0) const;

    void ForgetObject(FbxObject* gone) override;

protected:
    explicit FbxNodeAttribute(const FbxObjectInit& init) : FbxObject(init) {}

private:
    friend class FbxNode;
    std::vector<FbxNode*> nodes_;
};

// A transform node. Child order, material order and attribute attachment
// are kept in the order they were made, which is the order files list them.
class FbxNode : public FbxObject {
public:
    enum EPivotSet { eSourcePivot, eDestinationPivot };

    explicit FbxNode(const FbxObjectInit& init);
    static FbxNode* Create(FbxScene* scene, const char* name);

    // Replaces the attribute; returns the previous one (or null). An
    // attribute of another scene is refused (the current one is returned).
    FbxNodeAttribute* SetNodeAttribute(FbxNodeAttribute* attribute);
    FbxNodeAttribute* GetNodeAttribute() const { return attribute_.object; }
    FbxMesh* GetMesh() const;
    FbxSkeleton* GetSkeleton() const;
    u64 GetNodeAttributeOrder() const { return attribute_.order; }

    // Moves `child` under this node (out of its previous parent). Refused
    // (false) for null, the scene's root node, a node of another scene, this
    // node or one of its ancestors.
    bool AddChild(FbxNode* child);
    FbxNode* RemoveChild(FbxNode* child);
    FbxNode* GetParent() const { return parent_; }
    u64 GetParentOrder() const { return parentOrder_; }
    int GetChildCount(bool recursive = false) const;
    FbxNode* GetChild(int index) const;
    // The first node named `name` among the children (depth first when
    // recursive).
    FbxNode* FindChild(const char* name, bool recursive = true) const;

    // The "RotationOrder" of the source pivot set is what files store; the
    // destination pivot set is kept for callers that read it back.
    void SetRotationOrder(EPivotSet pivotSet, EFbxRotationOrder order);
    void SetRotationOrder(EPivotSet pivotSet, FbxEuler::EOrder order)
    {
        SetRotationOrder(pivotSet, static_cast<EFbxRotationOrder>(order));
    }
    void GetRotationOrder(EPivotSet pivotSet, EFbxRotationOrder& order) const;

    // Appends a material; returns its index in this node's list, or -1 for
    // null, a material of another scene or one already in the list.
    int AddMaterial(FbxSurfaceMaterial* material);
    int GetMaterialCount() const { return static_cast<int>(materials_.size()); }
    FbxSurfaceMaterial* GetMaterial(int index) const;
    int GetMaterialIndex(const char* name) const;
    const std::vector<FbxLink<FbxSurfaceMaterial>>& MaterialLinks() const { return materials_; }

    FbxPropertyT<FbxDouble3> LclTranslation;
    FbxPropertyT<FbxDouble3> LclRotation;
    FbxPropertyT<FbxDouble3> LclScaling;
    // Files always get RotationActive 1, so that readers apply the rotation
    // order and the pre/post rotations.
    FbxPropertyT<int> RotationOrder;
    FbxPropertyT<int> InheritType;
    FbxPropertyT<FbxDouble3> PreRotation;
    FbxPropertyT<FbxDouble3> PostRotation;
    FbxPropertyT<double> Visibility;

    void ForgetObject(FbxObject* gone) override;

private:
    bool IsAncestorOrSelf(const FbxNode* node) const;
    void DetachFromParent();

    FbxLink<FbxNodeAttribute> attribute_{nullptr, 0};
    FbxNode* parent_ = nullptr;
    u64 parentOrder_ = 0;
    std::vector<FbxNode*> children_;
    std::vector<FbxLink<FbxSurfaceMaterial>> materials_;
    // What materials_ holds, for the once-only check; made with the first
    // material, since most nodes (bones) never get one.
    std::unique_ptr<std::unordered_set<const FbxObject*>> materialSet_;
    EFbxRotationOrder destinationRotationOrder_ = eEulerXYZ;
};

// A bone of a skeleton.
class FbxSkeleton : public FbxNodeAttribute {
public:
    enum EType { eRoot, eLimb, eLimbNode, eEffector };

    explicit FbxSkeleton(const FbxObjectInit& init);
    static FbxSkeleton* Create(FbxScene* scene, const char* name);

    FbxNodeAttribute::EType GetAttributeType() const override { return FbxNodeAttribute::eSkeleton; }
    void SetSkeletonType(EType type) { skeletonType_ = type; }
    EType GetSkeletonType() const { return skeletonType_; }

    FbxPropertyT<double> Size;
    FbxPropertyT<double> LimbLength;

private:
    EType skeletonType_ = eRoot;
};

} // namespace VELMORA
