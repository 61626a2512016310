/*
 * Converts one bone's recorded transforms into scaled translations and continuous Euler angles,
 * and marks which frames keep a key. BeginTracks sizes the arrays, AppendFrames fills them in
 * frame order, and FinishTracks closes the reductions. The six channel reductions read the arrays
 * and write the keep flags through raw pointers, so the arrays must not be resized while a run is
 * active.
 */
#include "motion/BoneRecorder.h"

#include <algorithm>
#include <cstring>

#include "motion/KeyReduction.h"
#include "motion/UnwrapEuler.h"

namespace VELMORA {

namespace {

constexpr f32 kDegreesPerRadian = 57.29578f;

} // namespace

void BoneRecorder::Init(f32 scale_, f32 translationEpsilon1_, f32 translationEpsilon2_, f32 rotationEpsilon1_,
                        f32 rotationEpsilon2_)
{
    scale = scale_;
    translationEpsilon1 = translationEpsilon1_;
    translationEpsilon2 = translationEpsilon2_;
    rotationEpsilon1 = rotationEpsilon1_;
    rotationEpsilon2 = rotationEpsilon2_;
    ReleaseTracks();
}

void BoneRecorder::ReleaseTracks()
{
    translations.Release();
    angles.Release();
    for (Array<u8>& flags : keep)
        flags.Release();
    // These point into the arrays released above, so they must go too.
    reductions_.clear();
    tracking_ = false;
    trackFrames_ = 0;
    converted_ = 0;
}

bool BoneRecorder::BeginTracks(u32 n, bool reduce, bool zxy)
{
    ReleaseTracks();
    zxy_ = zxy;
    // Zero frames count as success, but Tracking() stays false and later appends do nothing.
    if (n == 0)
        return true;
    bool sized = translations.Resize(n) && angles.Resize(n);
    for (Array<u8>& flags : keep) {
        sized = sized && flags.Resize(n);
        if (sized && !reduce)
            std::memset(flags.Data(), 1, n);
    }
    if (!sized) {
        ReleaseTracks();
        return false;
    }
    // Built only after the sizing succeeded, because each reduction stores the arrays' data
    // pointers.
    if (reduce) {
        reductions_.reserve(kChannelCount);
        for (u32 c = 0; c < 3; ++c)
            reductions_.emplace_back(translations.Data(), c, translationEpsilon1, translationEpsilon2,
                                     keep[kTranslationX + c].Data());
        for (u32 c = 0; c < 3; ++c)
            reductions_.emplace_back(angles.Data(), c, rotationEpsilon1, rotationEpsilon2, keep[kRotationX + c].Data());
    }
    trackFrames_ = n;
    tracking_ = true;
    return true;
}

void BoneRecorder::AppendFrames(const btTransform* transforms, u32 count)
{
    if (!tracking_)
        return;
    // Frames beyond the n given to BeginTracks are dropped.
    count = std::min(count, trackFrames_ - converted_);
    for (u32 i = 0; i < count; ++i) {
        const u32 index = converted_ + i;
        const btVector3& origin = transforms[i].getOrigin();
        btVector3 translation(origin.x() * scale, origin.y() * scale, origin.z() * scale);
        translation.setW(0.0f);
        translations[index] = translation;
        // Each frame's angles follow the previous frame's, in radians.
        const btMatrix3x3& basis = transforms[i].getBasis();
        // Frame 0 starts afresh, so angles left from an earlier run have no effect. Later frames,
        // also across separate calls, unwrap against the previous one.
        previousAngles_ = index == 0 ? DecomposeEuler(zxy_, basis) : UnwrapEuler(zxy_, basis, previousAngles_);
        const btVector3& a = previousAngles_;
        btVector3 degrees(a.x() * kDegreesPerRadian, a.y() * kDegreesPerRadian, a.z() * kDegreesPerRadian);
        degrees.setW(0.0f);
        angles[index] = degrees;
    }
    converted_ += count;
    // Runs after the count has advanced, since a reduction may read values up to converted_ - 1.
    for (ChannelReduction& reduction : reductions_)
        reduction.Advance(converted_);
}

void BoneRecorder::FinishTracks()
{
    if (!tracking_)
        return;
    // Also keeps a key on the last appended frame.
    for (ChannelReduction& reduction : reductions_)
        reduction.Finish(converted_);
}

} // namespace VELMORA
