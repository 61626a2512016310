/*
 * Builds a 90-frame motion in memory out of fixed key tables and a loop over seven steps. Each
 * step adds keys for both feet, both arms and the centre, which mirror each other through one
 * alternating sign. Keys for the hair, the morphs and the IK switches follow. Names pass through
 * one Shift-JIS helper, so the same text gives the same bytes in every table.
 */
#include "SampleMotion.h"

#include <cmath>
#include <string>

#include "foundation/TextConvert.h"

namespace VELMORA {

namespace {

constexpr u32 kStride = 15; // frames from one foot's step to the other's

std::string Sjis(const char16_t* name)
{
    const StringA bytes = ToShiftJis(StringW(name));
    return std::string(bytes.CStr(), bytes.Length());
}

// A rotation by `degrees` about the x axis, in the file's quaternion order.
std::array<f32, 4> AboutX(f32 degrees)
{
    // Dividing by 360 converts to radians and halves at once, as a quaternion needs: 20 degrees
    // gives about 0.1745, so x is 0.174 and w 0.985.
    const f32 half = degrees * 3.14159265f / 360.0f;
    return {std::sin(half), 0, 0, std::cos(half)};
}

// Position and rotation keep the BoneKey defaults; callers set just the channel they move.
VmdBuilder::BoneKey Key(const char16_t* bone, u32 frame)
{
    VmdBuilder::BoneKey key;
    key.name = Sjis(bone);
    key.frame = frame;
    // Eased curves on every channel, as an editor writes them.
    key.curves = {40, 40, 40, 40, 0, 0, 0, 0, 87, 87, 87, 87, 127, 127, 127, 127};
    return key;
}

} // namespace

VmdBuilder MakeSampleMotion()
{
    VmdBuilder motion;
    motion.modelName = Sjis(u"ベルモラ見本");
    for (u32 step = 0; step <= 6; ++step) {
        const u32 frame = step * kStride;
        const f32 side = step % 2 == 0 ? 1.0f : -1.0f; // which foot is ahead

        VmdBuilder::BoneKey left = Key(u"左足ＩＫ", frame);
        left.position = {0, step % 2 == 0 ? 0.0f : 0.6f, -1.5f * side};
        VmdBuilder::BoneKey right = Key(u"右足ＩＫ", frame);
        right.position = {0, step % 2 == 0 ? 0.6f : 0.0f, 1.5f * side};
        VmdBuilder::BoneKey leftArm = Key(u"左腕", frame);
        leftArm.rotation = AboutX(20.0f * side);
        VmdBuilder::BoneKey rightArm = Key(u"右腕", frame);
        rightArm.rotation = AboutX(-20.0f * side);
        VmdBuilder::BoneKey center = Key(u"センター", frame);
        center.position = {0, -0.3f, 0};
        motion.bones.insert(motion.bones.end(), {left, right, leftArm, rightArm, center});
        // The last step, at frame 90, gets no rise, since its key at 97 would lengthen the motion.
        // Integer division makes the half stride 7, so rises fall on 7, 22 and so on to 82.
        if (step < 6) {
            VmdBuilder::BoneKey up = Key(u"センター", frame + kStride / 2);
            up.position = {0, 0.1f, 0};
            motion.bones.push_back(up);
        }
    }

    // The hair stops following its bodies for a quarter of a second.
    VmdBuilder::BoneKey hairOff = Key(u"髪1", 45);
    VmdBuilder::MarkPhysicsOff(hairOff);
    motion.bones.push_back(hairOff);
    motion.bones.push_back(Key(u"髪1", 53));

    const std::string blink = Sjis(u"まばたき");
    // The zero at 38 holds the eyes open; without it they would close slowly from frame 0.
    for (const auto& [frame, weight] : {std::pair<u32, f32>{0, 0}, {38, 0}, {41, 1}, {44, 0}, {90, 0}})
        motion.morphs.push_back({blink, frame, weight});
    const std::string smile = Sjis(u"にっこり");
    motion.morphs.push_back({smile, 0, 0.0f});
    motion.morphs.push_back({smile, 60, 0.6f});

    motion.showIK.push_back({0, 1, {{Sjis(u"左足ＩＫ"), 1}, {Sjis(u"右足ＩＫ"), 1}, {Sjis(u"左つま先ＩＫ"), 1},
                                    {Sjis(u"右つま先ＩＫ"), 1}}});
    motion.showIK.push_back({75, 1, {{Sjis(u"右つま先ＩＫ"), 0}}});
    return motion;
}

} // namespace VELMORA
