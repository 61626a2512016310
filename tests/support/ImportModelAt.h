#pragma once

#include <memory>
#include <utility>

#include "foundation/String.h"
#include "foundation/Types.h"
#include "model/read/ModelFile.h"
#include "prepare/ModelImport.h"

namespace VELMORA {

// The model at `path` imported as a run imports it: the model's files read
// once, then parsed from that read with the post-load pass. False when the
// files cannot be read, the model then left as it was, as a run makes none.
inline bool ImportModelAt(MMDModel& model, const XMLConfig& config, const StringW& path, u8 physicsEnabled,
                          std::shared_ptr<PhysicsWorld> world)
{
    const std::shared_ptr<const ModelFile> file = ModelFile::Read(path);
    return file && ImportModel(model, config, *file, physicsEnabled, std::move(world));
}

} // namespace VELMORA
