/*
 * Keeps the links from skins, clusters, blend shapes and channels to the objects they act through.
 * A link pairs a plain pointer with a number from NextConnectionOrder, taken at the moment the
 * link is accepted. The adding methods check for null, a foreign scene and a duplicate before they
 * change a list, so a refused call leaves it as it was. ForgetObject drops the links to one object
 * and then passes the call to the base class.
 */
#include "fbx/FbxDeformers.h"

#include <algorithm>

#include "fbx/FbxMesh.h"
#include "fbx/FbxNode.h"
#include "fbx/FbxScene.h"
#include "foundation/Memory.h"

namespace VELMORA {

namespace {

// A link may join objects of one scene, once.
template <typename T>
bool CanLink(const std::vector<FbxLink<T>>& links, const T* object, const FbxObject& owner)
{
    // Null is tested first because the scene check calls through the pointer; a negative FindLink
    // result means not linked yet.
    return object && object->GetScene() == owner.GetScene() && FindLink(links, object) < 0;
}

template <typename T>
T* LinkAt(const std::vector<FbxLink<T>>& links, int index)
{
    // With two links only 0 and 1 are valid; -1 and 2 give null.
    if (index < 0 || index >= static_cast<int>(links.size()))
        return nullptr;
    return links[static_cast<std::size_t>(index)].object;
}

} // namespace

FbxCluster* FbxCluster::Create(FbxScene* scene, const char* name)
{
    return FbxCreateInScene<FbxCluster>(scene, name);
}

void FbxCluster::SetLink(const FbxNode* node)
{
    if (node && node->GetScene() != GetScene())
        return;
    FbxNode* target = const_cast<FbxNode*>(node);
    // Setting the same node again keeps its order number; clearing the link stores 0 and draws no
    // new number.
    if (target == link_.object)
        return;
    link_ = {target, target ? NextConnectionOrder() : 0};
}

void FbxCluster::SetTransformMatrix(const FbxAMatrix& matrix)
{
    GetOrMake(transform_) = matrix;
}

const FbxAMatrix& FbxCluster::TransformMatrix() const
{
    // One identity is shared by the clusters without a matrix, so the returned reference stays
    // valid after the call.
    static const FbxAMatrix identity;
    return transform_ ? *transform_ : identity;
}

void FbxCluster::AddControlPointIndex(int index, double weight)
{
    // Entry i of both arrays belongs together, so they must grow in step. The index is not checked
    // against a mesh here.
    indices_.push_back(index);
    weights_.push_back(weight);
}

void FbxCluster::ForgetObject(FbxObject* gone)
{
    if (link_.object && static_cast<FbxObject*>(link_.object) == gone)
        link_ = {nullptr, 0};
    FbxSubDeformer::ForgetObject(gone);
}

FbxSkin* FbxSkin::Create(FbxScene* scene, const char* name)
{
    return FbxCreateInScene<FbxSkin>(scene, name);
}

bool FbxSkin::AddCluster(FbxCluster* cluster)
{
    // The insert comes last so that a refused cluster never enters the set, which must match
    // clusters_.
    if (!cluster || cluster->GetScene() != GetScene() || !clusterSet_.insert(cluster).second)
        return false;
    clusters_.push_back({cluster, NextConnectionOrder()});
    return true;
}

FbxCluster* FbxSkin::RemoveCluster(FbxCluster* cluster)
{
    // Membership in the set guarantees that FindLink finds an index to erase. Null is never a
    // member and gives null.
    if (clusterSet_.erase(cluster) == 0)
        return nullptr;
    const int index = FindLink(clusters_, cluster);
    clusters_.erase(clusters_.begin() + index);
    return cluster;
}

FbxCluster* FbxSkin::GetCluster(int index) const
{
    return LinkAt(clusters_, index);
}

void FbxSkin::ForgetObject(FbxObject* gone)
{
    if (clusterSet_.erase(gone) > 0)
        EraseLinksTo(clusters_, gone);
    FbxDeformer::ForgetObject(gone);
}

FbxBlendShapeChannel::FbxBlendShapeChannel(const FbxObjectInit& init)
    : FbxSubDeformer(init), DeformPercent(Declare("DeformPercent", FbxPropertyType::Number, 0.0))
{
}

FbxBlendShapeChannel* FbxBlendShapeChannel::Create(FbxScene* scene, const char* name)
{
    return FbxCreateInScene<FbxBlendShapeChannel>(scene, name);
}

bool FbxBlendShapeChannel::AddTargetShape(FbxShape* shape, double fullDeformPercent)
{
    if (!CanLink(shapes_, shape, *this))
        return false;
    shapes_.push_back({shape, NextConnectionOrder()});
    fullWeights_.push_back(fullDeformPercent);
    return true;
}

FbxShape* FbxBlendShapeChannel::GetTargetShape(int index) const
{
    return LinkAt(shapes_, index);
}

void FbxBlendShapeChannel::ForgetObject(FbxObject* gone)
{
    // Going backwards keeps the positions still to be visited valid after an erase. The weight
    // goes with its shape: dropping the second of 50, 75, 100 leaves 50, 100.
    for (std::size_t i = shapes_.size(); i-- > 0;)
        if (static_cast<FbxObject*>(shapes_[i].object) == gone) {
            shapes_.erase(shapes_.begin() + static_cast<std::ptrdiff_t>(i));
            fullWeights_.erase(fullWeights_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    FbxSubDeformer::ForgetObject(gone);
}

FbxBlendShape* FbxBlendShape::Create(FbxScene* scene, const char* name)
{
    return FbxCreateInScene<FbxBlendShape>(scene, name);
}

bool FbxBlendShape::AddBlendShapeChannel(FbxBlendShapeChannel* channel)
{
    if (!CanLink(channels_, channel, *this))
        return false;
    channels_.push_back({channel, NextConnectionOrder()});
    return true;
}

FbxBlendShapeChannel* FbxBlendShape::GetBlendShapeChannel(int index) const
{
    return LinkAt(channels_, index);
}

void FbxBlendShape::ForgetObject(FbxObject* gone)
{
    EraseLinksTo(channels_, gone);
    FbxDeformer::ForgetObject(gone);
}

} // namespace VELMORA
