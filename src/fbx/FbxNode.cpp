/*
 * Keeps the transform hierarchy of a scene and what each node carries: an attribute, a parent,
 * children and materials. Attribute and parent links are held on both sides, so SetNodeAttribute,
 * AddChild and DetachFromParent change both together, after the checks that can refuse the call.
 * Each new link takes a number from NextConnectionOrder, which records its place among the scene's
 * connections. When an object is about to be freed, ForgetObject clears the plain pointers to it
 * held here.
 */
#include "fbx/FbxNode.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "fbx/FbxMaterial.h"
#include "fbx/FbxMesh.h"
#include "fbx/FbxScene.h"
#include "foundation/Memory.h"

namespace VELMORA {

FbxNode* FbxNodeAttribute::GetNode(int index) const
{
    if (index < 0 || index >= GetNodeCount())
        return nullptr;
    return nodes_[static_cast<std::size_t>(index)];
}

void FbxNodeAttribute::ForgetObject(FbxObject* gone)
{
    // An object that is not a node casts to null, which nodes_ never holds, so nothing is erased
    // for it.
    std::erase(nodes_, static_cast<FbxNode*>(dynamic_cast<FbxNode*>(gone)));
    FbxObject::ForgetObject(gone);
}

// Each Declare appends to the object's property list, so the order of these members is the order a
// walk from FirstProperty() meets them, with the local transform first.
FbxNode::FbxNode(const FbxObjectInit& init)
    : FbxObject(init),
      LclTranslation(Declare("Lcl Translation", FbxPropertyType::LclTranslation, FbxDouble3(0.0, 0.0, 0.0))),
      LclRotation(Declare("Lcl Rotation", FbxPropertyType::LclRotation, FbxDouble3(0.0, 0.0, 0.0))),
      LclScaling(Declare("Lcl Scaling", FbxPropertyType::LclScaling, FbxDouble3(1.0, 1.0, 1.0))),
      RotationOrder(Declare("RotationOrder", FbxPropertyType::Enum, 0)),
      InheritType(Declare("InheritType", FbxPropertyType::Enum, 1)),
      PreRotation(Declare("PreRotation", FbxPropertyType::Vector3D, FbxDouble3(0.0, 0.0, 0.0))),
      PostRotation(Declare("PostRotation", FbxPropertyType::Vector3D, FbxDouble3(0.0, 0.0, 0.0))),
      Visibility(Declare("Visibility", FbxPropertyType::Visibility, 1.0))
{
}

FbxNode* FbxNode::Create(FbxScene* scene, const char* name)
{
    return FbxCreateInScene<FbxNode>(scene, name);
}

FbxNodeAttribute* FbxNode::SetNodeAttribute(FbxNodeAttribute* attribute)
{
    FbxNodeAttribute* previous = attribute_.object;
    // Setting the current attribute again stops here, so the link keeps its connection order and
    // its place in nodes_.
    if (attribute == previous)
        return previous;
    if (attribute && attribute->GetScene() != GetScene())
        return previous;
    if (previous)
        std::erase(previous->nodes_, this);
    // Null detaches: the link goes back to order 0 and no number is drawn.
    attribute_ = {attribute, attribute ? NextConnectionOrder() : 0};
    if (attribute)
        attribute->nodes_.push_back(this);
    return previous;
}

FbxMesh* FbxNode::GetMesh() const
{
    return dynamic_cast<FbxMesh*>(attribute_.object);
}

FbxSkeleton* FbxNode::GetSkeleton() const
{
    return dynamic_cast<FbxSkeleton*>(attribute_.object);
}

bool FbxNode::IsAncestorOrSelf(const FbxNode* node) const
{
    // Ends at the top node, whose parent_ is null; this relies on AddChild refusing loops.
    for (const FbxNode* n = this; n; n = n->parent_)
        if (n == node)
            return true;
    return false;
}

void FbxNode::DetachFromParent()
{
    if (!parent_)
        return;
    std::erase(parent_->children_, this);
    parent_ = nullptr;
    parentOrder_ = 0;
}

// With A over B over C, C.AddChild(A) walks up C, B, A, meets A and is refused.
bool FbxNode::AddChild(FbxNode* child)
{
    if (!child || child->GetScene() != GetScene())
        return false;
    if (GetScene() && child == GetScene()->GetRootNode())
        return false;
    // A node without children can only close a loop by being this node;
    // skipping the walk up keeps a skeleton built top down linear.
    if (child == this || (!child->children_.empty() && IsAncestorOrSelf(child)))
        return false;
    // Reached only once the checks have passed, so a refused child keeps its old parent. A child
    // already under this node is detached too, and so moves to the end of the list with a new
    // order.
    child->DetachFromParent();
    child->parent_ = this;
    child->parentOrder_ = NextConnectionOrder();
    children_.push_back(child);
    return true;
}

FbxNode* FbxNode::RemoveChild(FbxNode* child)
{
    if (!child || child->parent_ != this)
        return nullptr;
    // The child is only unlinked, not freed, and can be added elsewhere in the scene.
    child->DetachFromParent();
    return child;
}

int FbxNode::GetChildCount(bool recursive) const
{
    if (!recursive)
        return static_cast<int>(children_.size());
    // A loop: a skeleton is as deep as its longest bone chain.
    int count = 0;
    std::vector<const FbxNode*> pending{this};
    while (!pending.empty()) {
        const FbxNode* node = pending.back();
        pending.pop_back();
        // Counts children, not the starting node: for A with children B and C, and D under B, the
        // sum is 2 + 0 + 1 + 0 = 3.
        count += static_cast<int>(node->children_.size());
        pending.insert(pending.end(), node->children_.begin(), node->children_.end());
    }
    return count;
}

FbxNode* FbxNode::GetChild(int index) const
{
    if (index < 0 || index >= static_cast<int>(children_.size()))
        return nullptr;
    return children_[static_cast<std::size_t>(index)];
}

FbxNode* FbxNode::FindChild(const char* name, bool recursive) const
{
    if (!name)
        return nullptr;
    // Depth first in child order, as a loop over an explicit stack of
    // (node, next child) steps.
    std::vector<std::pair<const FbxNode*, std::size_t>> path{{this, 0}};
    while (!path.empty()) {
        auto& [node, next] = path.back();
        if (next == node->children_.size()) {
            path.pop_back();
            continue;
        }
        // The step has to advance before emplace_back below, which can reallocate path and leave
        // the references node and next dangling. A child is compared before its own children are
        // entered.
        FbxNode* child = node->children_[next++];
        if (std::strcmp(child->GetName(), name) == 0)
            return child;
        if (recursive)
            path.emplace_back(child, 0);
    }
    return nullptr;
}

void FbxNode::SetRotationOrder(EPivotSet pivotSet, EFbxRotationOrder order)
{
    if (pivotSet == eSourcePivot)
        RotationOrder.Set(static_cast<int>(order));
    else
        destinationRotationOrder_ = order;
}

void FbxNode::GetRotationOrder(EPivotSet pivotSet, EFbxRotationOrder& order) const
{
    order = pivotSet == eSourcePivot ? static_cast<EFbxRotationOrder>(RotationOrder.Get()) : destinationRotationOrder_;
}

int FbxNode::AddMaterial(FbxSurfaceMaterial* material)
{
    // The insert runs last, so a null or foreign material never enters materialSet_; a false
    // second means the material is already listed.
    if (!material || material->GetScene() != GetScene() || !GetOrMake(materialSet_).insert(material).second)
        return -1;
    materials_.push_back({material, NextConnectionOrder()});
    return static_cast<int>(materials_.size()) - 1;
}

FbxSurfaceMaterial* FbxNode::GetMaterial(int index) const
{
    if (index < 0 || index >= GetMaterialCount())
        return nullptr;
    return materials_[static_cast<std::size_t>(index)].object;
}

// When several materials share the name, the lowest index wins; a null name gives -1.
int FbxNode::GetMaterialIndex(const char* name) const
{
    if (name)
        for (std::size_t i = 0; i < materials_.size(); ++i)
            if (std::strcmp(materials_[i].object->GetName(), name) == 0)
                return static_cast<int>(i);
    return -1;
}

void FbxNode::ForgetObject(FbxObject* gone)
{
    if (attribute_.object && static_cast<FbxObject*>(attribute_.object) == gone)
        attribute_ = {nullptr, 0};
    if (parent_ && static_cast<FbxObject*>(parent_) == gone) {
        parent_ = nullptr;
        parentOrder_ = 0;
    }
    std::erase_if(children_, [gone](const FbxNode* child) { return static_cast<const FbxObject*>(child) == gone; });
    // The erase doubles as a membership test, so materials_ is scanned only when it holds the
    // object.
    if (materialSet_ && materialSet_->erase(gone) > 0)
        EraseLinksTo(materials_, gone);
    FbxObject::ForgetObject(gone);
}

FbxSkeleton::FbxSkeleton(const FbxObjectInit& init)
    : FbxNodeAttribute(init),
      Size(Declare("Size", FbxPropertyType::Double, 100.0)),
      LimbLength(Declare("LimbLength", FbxPropertyType::Double, 1.0))
{
}

FbxSkeleton* FbxSkeleton::Create(FbxScene* scene, const char* name)
{
    return FbxCreateInScene<FbxSkeleton>(scene, name);
}

} // namespace VELMORA
