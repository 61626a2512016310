/*
 * Turns the rigid-body and joint sections of a model file into physics records owned by the model.
 * Each reader holds the count against the bytes left, gives the model's list fresh records, lets
 * each record parse itself, and then adds it to the dynamics world. The PMD readers cut one block
 * into fixed-size records and go on past a record that could not be set up. The PMX readers let
 * each record move the stream forward, stop at the first failure, and touch the world only after
 * the whole section has parsed.
 */
#include "model/read/PhysicsSections.h"

#include <memory>

#include "foundation/ByteStream.h"
#include "foundation/Log.h"
#include "model/read/ImportChecks.h"
#include "model/physics/MMDJoint.h"
#include "model/records/MMDModel.h"
#include "model/physics/MMDRigidBody.h"

namespace VELMORA {

namespace {

// Global bytes of the PMX header.
constexpr u32 kBoneIndexSlot = 5;
constexpr u32 kRigidBodyIndexSlot = 7;

// The smallest PMX records: two empty texts, the fixed fields and the indices.
constexpr u64 kPmxRigidBodyFixedSize = 4 + 4 + 1 + 2 + 1 + 12 * 3 + 4 * 5 + 1;
// Comes to 105 bytes; with two body indices of 2 bytes each, the smallest joint takes 109.
constexpr u64 kPmxJointFixedSize = 4 + 4 + 1 + 12 * 8;

// Tested before the size is used, since the fields after an index of unknown width could not be
// found.
bool IsValidIndexSize(u32 size) { return size == 1 || size == 2 || size == 4; }

template <typename Record>
bool MakeRecords(MMDModel& model, Array<std::shared_ptr<Record>>& list, u32 count, const char* what)
{
    // The old records go first, so a refused Resize cannot leave records of an earlier load
    // behind. With count 0 the list stays empty and the result is true.
    list.Release();
    if (count > 0 && !list.Resize(count)) {
        LogPrintf(kLogConsole, "Error: MMDImporter: %u %s are too many.", count, what);
        return false;
    }
    // Every slot gets a record before parsing starts, so the readers can dereference the entries
    // without a null test.
    for (std::shared_ptr<Record>& record : list)
        record = std::make_shared<Record>(&model);
    return true;
}

void ReportBoneFaults(const MMDModel& model)
{
    u32 faults = 0;
    for (const std::shared_ptr<MMDRigidBody>& body : model.rigidBodies)
        if (body && (body->readFaults & kFaultBoneIndex))
            ++faults;
    if (faults > 0)
        LogPrintf(kLogConsole,
                  "MMDRigidBody: Warning: %u rigid bodies name a bone that does not exist; they are bound like "
                  "bodies without a bone.",
                  faults);
}

} // namespace

bool ReadPmdRigidBodies(MMDModel& model, ByteStream& stream, u32 count, const XMLConfig& config,
                        bool& bodiesBuilt)
{
    if (count == 0)
        return true;
    if (!RecordsFit(stream, count, kPmdRigidBodyRecordSize, "rigid bodies"))
        return false;
    // RecordsFit has bounded count by the bytes left, so this product cannot wrap.
    const u8* block = stream.ReadBytes(count * kPmdRigidBodyRecordSize);
    if (!block || !MakeRecords(model, model.rigidBodies, count, "rigid bodies"))
        return false;
    for (u32 i = 0; i < count; ++i) {
        MMDRigidBody& body = *model.rigidBodies[i];
        // A body that could not be built only clears the flag, and the loop goes on. The flag is
        // never set to true here, so the caller must start it at true.
        if (!body.ParsePMD(static_cast<i32>(i), block + u64(i) * kPmdRigidBodyRecordSize, config))
            bodiesBuilt = false;
        body.AddToWorld();
    }
    ReportBoneFaults(model);
    return true;
}

bool ReadPmdJoints(MMDModel& model, ByteStream& stream, u32 count, const XMLConfig& config)
{
    if (count == 0)
        return true;
    if (!RecordsFit(stream, count, kPmdJointRecordSize, "joints"))
        return false;
    const u8* block = stream.ReadBytes(count * kPmdJointRecordSize);
    if (!block || !MakeRecords(model, model.joints, count, "joints"))
        return false;
    for (u32 i = 0; i < count; ++i) {
        MMDJoint& joint = *model.joints[i];
        if (!joint.ParsePMD(config, static_cast<i32>(i), block + u64(i) * kPmdJointRecordSize))
            LogPrintf(kLogConsole, "MMDImporter: Don't setup constraint %d.", static_cast<i32>(i));
        joint.AddToWorld();
    }
    return true;
}

bool ReadPmxRigidBodies(MMDModel& model, ByteStream& stream, u32 count, const XMLConfig& config)
{
    const u32 indexSize = model.pmxGlobals[kBoneIndexSlot];
    if (!IsValidIndexSize(indexSize)) {
        LogPrintf(kLogConsole, "Error: MMDImporter: Unsupported bone index size %u", indexSize);
        return false;
    }
    if (!RecordsFit(stream, count, kPmxRigidBodyFixedSize + indexSize, "rigid bodies") ||
        !MakeRecords(model, model.rigidBodies, count, "rigid bodies"))
        return false;
    // An early return here leaves the world without any body of this section, because adding waits
    // for the next loop.
    for (u32 i = 0; i < count; ++i)
        if (!model.rigidBodies[i]->ParsePMX(static_cast<i32>(i), stream, config))
            return PmxRecordFailed(stream);
    for (const std::shared_ptr<MMDRigidBody>& body : model.rigidBodies)
        body->AddToWorld();
    ReportBoneFaults(model);
    return true;
}

bool ReadPmxJoints(MMDModel& model, ByteStream& stream, u32 count, const XMLConfig& config)
{
    const u32 indexSize = model.pmxGlobals[kRigidBodyIndexSlot];
    if (!IsValidIndexSize(indexSize)) {
        LogPrintf(kLogConsole, "Error: MMDImporter: Unsupported rigid body index size %u", indexSize);
        return false;
    }
    if (!RecordsFit(stream, count, kPmxJointFixedSize + 2 * u64(indexSize), "joints") ||
        !MakeRecords(model, model.joints, count, "joints"))
        return false;
    for (u32 i = 0; i < count; ++i)
        if (!model.joints[i]->ParsePMX(config, static_cast<i32>(i), stream))
            return PmxRecordFailed(stream);
    for (const std::shared_ptr<MMDJoint>& joint : model.joints)
        joint->AddToWorld();
    return true;
}

} // namespace VELMORA
