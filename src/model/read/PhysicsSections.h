#pragma once

#include "foundation/Types.h"

namespace VELMORA {

class MMDModel;
class XMLConfig;
struct ByteStream;

// The rigid-body and joint sections of the PMD and PMX readers. Each takes
// the record count the reader has read, refuses a count whose records
// cannot fit in the remaining bytes before anything is allocated (one log
// line, stream failed), fills the model's list (bodies must be read before
// joints), and adds the new Bullet objects to the model's dynamics world.
// Index faults are reported once per section.

// PMD: `count` 83-byte records as one block; each body is added to the
// world as it is read. False when the block is not there; `bodiesBuilt`
// becomes false when a body could not be built (the model stays loaded).
bool ReadPmdRigidBodies(MMDModel& model, ByteStream& stream, u32 count, const XMLConfig& config,
                        bool& bodiesBuilt);

// PMD: `count` 124-byte records as one block; a joint whose constraint
// could not be made is logged and skipped. False when the block is not
// there.
bool ReadPmdJoints(MMDModel& model, ByteStream& stream, u32 count, const XMLConfig& config);

// PMX: every body is created, then parsed in order, then added to the
// world. False at the first body that cannot be read or built.
bool ReadPmxRigidBodies(MMDModel& model, ByteStream& stream, u32 count, const XMLConfig& config);

// PMX: as the bodies; a joint that names a missing body is kept without
// constraint, any other failure is false.
bool ReadPmxJoints(MMDModel& model, ByteStream& stream, u32 count, const XMLConfig& config);

} // namespace VELMORA
