#pragma once

#include <memory>
#include <utility>

#include "foundation/String.h"
#include "foundation/Types.h"
#include "model/read/MMDImporter.h"
#include "model/read/ModelFile.h"

namespace VELMORA {

// The model at `path` read as a run reads it: the model's files read once,
// then parsed from that read (no post-load pass; ImportModelAt adds it).
// False when the files cannot be read, the model then left as it was, as a
// run makes none.
inline bool ReadModelAt(MMDModel& model, const XMLConfig& config, const StringW& path, u8 physicsEnabled,
                        std::shared_ptr<PhysicsWorld> world)
{
    const std::shared_ptr<const ModelFile> file = ModelFile::Read(path);
    return file && MMDImporter::Import(model, config, *file, physicsEnabled, std::move(world));
}

} // namespace VELMORA
