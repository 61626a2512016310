#pragma once

#include "foundation/Types.h"

namespace VELMORA {

class MMDModel;

// One material per index entry, walking the materials' index counts; -1
// where no material covers an entry.
void ComputeMaterialOfIndex(MMDModel& model);

// A tangent frame per vertex from its normal alone: the tangent is the
// normal's horizontal part turned a quarter turn about y.
void ComputeTangentFrames(MMDModel& model);

void ComputeBoundingBox(MMDModel& model);

} // namespace VELMORA
