#pragma once

#include <memory>

#include "foundation/Types.h"

namespace VELMORA {

class MMDModel;
class ModelFile;
class PhysicsWorld;
class XMLConfig;

// Parses a PMD or PMX file read before (ModelFile::Read) into the model
// (MMDImporter::Import) and, when the readers got through every section,
// runs the post-load pass on it. The result is the reader's: true when the
// model is loaded and no reader reported a failure.
bool ImportModel(MMDModel& model, const XMLConfig& config, const ModelFile& file, u8 physicsEnabled,
                 std::shared_ptr<PhysicsWorld> world);

// Runs the post-load pass when the model was read whole. For callers that
// drive the readers themselves (ParsePMD, ParsePMX).
void FinishImport(MMDModel& model, const XMLConfig& config);

} // namespace VELMORA
