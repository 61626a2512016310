#pragma once

#include <LinearMath/btMotionState.h>
#include <LinearMath/btTransform.h>

namespace VELMORA {

class MMDBone;

// The pose of a simulated body: the world reads back what it wrote.
class SimpleMotionState : public btMotionState {
public:
    explicit SimpleMotionState(const btTransform& start) : transform_(start) {}

    void getWorldTransform(btTransform& out) const override { out = transform_; }
    void setWorldTransform(const btTransform& in) override { transform_ = in; }

private:
    btTransform transform_;
};

// The pose of a bone-following body, read from its bone at every step (a
// stale PMX world transform is brought up to date first); what the world
// writes is ignored. A body without a bone stays at `fallback`.
class KinematicMotionState : public btMotionState {
public:
    KinematicMotionState(MMDBone* bone, const btTransform& local, const btTransform& fallback)
        : bone_(bone), local_(local), fallback_(fallback)
    {
    }

    void getWorldTransform(btTransform& out) const override;
    void setWorldTransform(const btTransform&) override {}

private:
    MMDBone* bone_;
    btTransform local_;
    btTransform fallback_;
};

} // namespace VELMORA
