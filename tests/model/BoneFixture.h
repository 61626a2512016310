#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "support/ByteWriter.h"

namespace VELMORA {

// A model holding `count` empty bones (index = place) and a root bone, as
// the readers prepare it before the first bone record is read.
inline std::unique_ptr<MMDModel> MakeBoneModel(u32 count, bool withRoot = true)
{
    auto model = std::make_unique<MMDModel>();
    if (withRoot)
        model->SetRootBone(std::make_shared<MMDBone>(model.get()));
    for (u32 i = 0; i < count; ++i) {
        model->bones.PushBack(std::make_shared<MMDBone>(model.get()));
        model->bones.Back()->index = static_cast<i32>(i);
    }
    return model;
}

inline MMDBone& Bone(MMDModel& model, u32 i)
{
    return *model.bones[i];
}

// One 39-byte PMD bone record; `name` holds Shift-JIS bytes.
struct PmdBoneRecord {
    std::string name;
    i16 parent = -1;
    i16 tail = -1;
    u8 type = 0;
    i16 ik = 0;
    f32 x = 0, y = 0, z = 0;

    std::vector<u8> Bytes() const
    {
        ByteWriter w;
        w.Fixed(name, 20).U16(static_cast<u16>(parent)).U16(static_cast<u16>(tail)).U8(type);
        w.U16(static_cast<u16>(ik)).F32s({x, y, z});
        return w.bytes;
    }
};

// Shift-JIS bytes of a few bone names.
inline const std::string kSjisLeftLeg = "\x8d\xb6\x91\xab";         // 左足
inline const std::string kSjisRightAnkle = "\x89\x45\x91\xab\x8e\xf1"; // 右足首
inline const std::string kSjisLeftKnee = "\x8d\xb6\x82\xd0\x82\xb4"; // 左ひざ

inline std::string Utf8(const StringW& s)
{
    return ByteWriter::Utf8(std::u16string(s.CStr(), s.Length()));
}

} // namespace VELMORA
