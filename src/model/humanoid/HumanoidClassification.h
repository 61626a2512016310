#pragma once

#include "foundation/Types.h"

namespace VELMORA {

class MMDBone;
class MMDModel;

// The humanoid roles a bone can play, found from its Japanese name and its
// place in the hierarchy. Each kind keeps its own type (its "level": from
// the root of the limb outward) and match mode (0 exact name, 1 prefix).
enum class HumanKind : u8 { kBody, kArm, kLeg, kHand, kHead };

// The kinds whose levels form chains, in the order the chain passes use.
inline constexpr HumanKind kChainKinds[] = {HumanKind::kArm, HumanKind::kLeg, HumanKind::kHand, HumanKind::kHead};

// Arm and leg 5 (wrist, toes), hand 4 (third finger joint), head 3 (eye),
// body 4 (neck).
i32 MaxHumanLevel(HumanKind kind);

i8& HumanLevel(MMDBone& bone, HumanKind kind);
i32 HumanLevel(const MMDBone& bone, HumanKind kind);
i8& HumanMatchMode(MMDBone& bone, HumanKind kind);

// Drops one kind from a bone: its type and match mode become 0. The side is
// shared by the kinds and stays while any other kind still holds a type, so
// a left wrist that loses its hand role is still a left arm wrist; the
// finger belongs to the hand kind alone.
void ClearHumanKind(MMDBone& bone, HumanKind kind);

// What the readers run once the bone order, offsets and weights are final:
// passes 0 to 4, each over every bone of sortedBones, then ComputeHumanType
// on every bone. `thumbOption` is handBone4HumanoidModThumb0.
void ClassifyHumanoidBones(MMDModel& model, u32 thumbOption);

} // namespace VELMORA
