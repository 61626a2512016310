#pragma once

#include <memory>

#include "foundation/Types.h"

namespace VELMORA {

class MMDBone;
class MMDModel;
class XMLConfig;

// The skeleton build itself is FbxSceneBuilder::CreateSkeleton and its
// helpers (declared in FbxSceneBuilder.h, defined in FbxSkeleton.cpp); the
// functions below are defined in BoneNeeds.cpp.

// Whether `bone` gets a node of its own (else its children attach to its
// nearest needed ancestor).
bool IsBoneNeeded(const MMDModel& model, const MMDBone* bone, const XMLConfig& configuration);

// The nearest ancestor strictly above `bone` whose humanoid type of that
// kind equals t; empty when none.
std::shared_ptr<MMDBone> FindAncestorByBodyType(const MMDBone* bone, i32 t);
std::shared_ptr<MMDBone> FindAncestorByArmType(const MMDBone* bone, i32 t);
std::shared_ptr<MMDBone> FindAncestorByLegType(const MMDBone* bone, i32 t);
std::shared_ptr<MMDBone> FindAncestorByHandType(const MMDBone* bone, i32 t);

} // namespace VELMORA
