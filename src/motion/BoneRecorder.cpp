#include "motion/BoneRecorder.h"

#include <cstring>

#include "motion/KeyReduction.h"
#include "motion/UnwrapEuler.h"

namespace VELMORA {

namespace {

constexpr f32 kDegreesPerRadian = 57.29578f;

} // namespace

void BoneRecorder::Init(f32 scale_, f32 translationEpsilon1_, f32 translationEpsilon2_, f32 rotationEpsilon1_,
                        f32 rotationEpsilon2_, u32 frameCount)
{
    scale = scale_;
    translationEpsilon1 = translationEpsilon1_;
    translationEpsilon2 = translationEpsilon2_;
    rotationEpsilon1 = rotationEpsilon1_;
    rotationEpsilon2 = rotationEpsilon2_;
    frames.Release();
    translations.Release();
    angles.Release();
    for (Array<u8>& flags : keep)
        flags.Release();
    // Indices 0 .. frameCount; a count that would wrap asks for nothing.
    reserveCount_ = frameCount == 0xFFFFFFFFu ? frameCount : frameCount + 1;
}

bool BoneRecorder::SetFrame(u32 index, const btTransform& transform)
{
    if (index >= frames.Count()) {
        if (index == 0xFFFFFFFFu)
            return false;
        const u32 count = index + 1;
        if (count > frames.Capacity()) {
            const u32 capacity = frames.Capacity() == 0 && reserveCount_ > count ? reserveCount_ : count;
            if (!frames.Reserve(capacity))
                return false;
        }
        const u32 first = frames.Count();
        if (!frames.Resize(count))
            return false;
        // Frames skipped over hold the identity rather than whatever the
        // block held.
        for (u32 i = first; i < index; ++i)
            frames[i] = btTransform::getIdentity();
    }
    frames[index] = transform;
    return true;
}

bool BoneRecorder::ReserveFrames()
{
    if (frames.Capacity() != 0 || reserveCount_ == 0 || reserveCount_ == 0xFFFFFFFFu)
        return frames.Capacity() != 0;
    return frames.Reserve(reserveCount_) != nullptr;
}

void BoneRecorder::Process(bool reduce, bool zxy)
{
    const u32 n = frames.Count();
    if (n == 0)
        return;
    if (!translations.Resize(n) || !angles.Resize(n))
        return;
    for (u32 i = 0; i < n; ++i) {
        const btVector3& origin = frames[i].getOrigin();
        translations[i] = btVector3(origin.x() * scale, origin.y() * scale, origin.z() * scale);
        translations[i].setW(0.0f);
        const btMatrix3x3& basis = frames[i].getBasis();
        angles[i] = i == 0 ? DecomposeEuler(zxy, basis) : UnwrapEuler(zxy, basis, angles[i - 1]);
    }
    for (btVector3& a : angles) {
        a = btVector3(a.x() * kDegreesPerRadian, a.y() * kDegreesPerRadian, a.z() * kDegreesPerRadian);
        a.setW(0.0f);
    }

    for (Array<u8>& flags : keep) {
        flags.Release();
        if (!flags.Resize(n))
            return;
        if (!reduce)
            std::memset(flags.Data(), 1, n);
    }
    if (reduce) {
        for (u32 c = 0; c < 3; ++c) {
            ReduceChannel(translations.Data(), n, c, translationEpsilon1, translationEpsilon2,
                          keep[kTranslationX + c].Data());
            ReduceChannel(angles.Data(), n, c, rotationEpsilon1, rotationEpsilon2, keep[kRotationX + c].Data());
        }
    }
    // Only the tracks are read from here on.
    frames.Release();
}

} // namespace VELMORA
