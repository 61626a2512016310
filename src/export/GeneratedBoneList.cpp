#include "export/GeneratedBoneList.h"

#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"

namespace VELMORA {

namespace {

constexpr u32 kRootFlags = 0x80000000u;
constexpr u32 kCharFlags = 0xC0000000u;
constexpr u32 kLeftThumb0MFlags = 0x08000000u;
constexpr u32 kRightThumb0MFlags = 0x88000000u;
constexpr i32 kPmdRotate = 0;
constexpr i32 kPmdRotateAndMove = 1;

} // namespace

Array<GeneratedBoneEntry> ListGeneratedBones(const MMDModel& model)
{
    Array<GeneratedBoneEntry> list;
    if (model.rootBone && model.rootBone->index < 0)
        list.PushBack({model.rootBone.get(), kRootFlags, kPmdRotateAndMove});
    if (model.charBone)
        list.PushBack({model.charBone.get(), kCharFlags, kPmdRotateAndMove});
    if (model.leftThumb0MBone)
        list.PushBack({model.leftThumb0MBone.get(), kLeftThumb0MFlags, kPmdRotate});
    if (model.rightThumb0MBone)
        list.PushBack({model.rightThumb0MBone.get(), kRightThumb0MFlags, kPmdRotate});
    return list;
}

} // namespace VELMORA
