#pragma once

#include "fbx/FbxMatrix.h"
#include "foundation/Array.h"
#include "foundation/Types.h"

namespace VELMORA {

class FbxNode;
class FbxSceneBuilder;
class MMDBone;
class MMDModel;
struct BoneMatrix44;
struct VertexSkin;

struct BoneWeight {
    u32 vertex = 0;
    f64 weight = 0;
};

// The weight `skin` gives the bone at `boneIndex`: the sum of the positive
// weights of the slots its kind uses that name the bone (BDEF1 slot 0, BDEF2
// and SDEF slots 0 and 1, BDEF4 and QDEF all four); 0 for another kind.
f32 VertexBoneWeight(const VertexSkin& skin, i32 boneIndex);

// What the clusters of one skeleton build are made from, gathered in one
// pass over the vertices instead of one per bone.
struct SkinSources {
    // Per file bone, the vertices it weighs (weight above 0), in vertex order.
    Array<Array<BoneWeight>> weights;
    // Per split mesh, model vertex -> control point (BuildVertexRemap).
    Array<Array<i32>> remaps;
};
SkinSources CollectSkinSources(const FbxSceneBuilder& builder);

// The bone's global matrix at bind time as the cluster stores it: the bind
// basis and its origin times `scale`.
FbxAMatrix TransformLinkMatrix(const BoneMatrix44& bind, f32 scale);

// The clusters of `bone`, whose bind transform is `bind` and whose node is
// `node`: a file bone gets one cluster
// with its weights for the single mesh, or one per split mesh it weighs (an
// empty one in the first mesh's skin when it weighs none); the root bone and
// generated bones (`special`) get one empty cluster in the single or first
// skin. A null skin is skipped.
void AddBoneClusters(FbxSceneBuilder& builder, const MMDBone& bone, const BoneMatrix44& bind, FbxNode* node,
                     bool special, const SkinSources& sources);

} // namespace VELMORA
