/*
 * Joins the file readers to the model's post-load pass.
 */
#include "prepare/ModelImport.h"

#include <utility>

#include "model/read/MMDImporter.h"
#include "model/records/MMDModel.h"
#include "model/physics/PhysicsWorld.h"

namespace VELMORA {

void FinishImport(MMDModel& model, const XMLConfig& config)
{
    if (model.readWhole)
        model.PostLoad(config);
}

bool ImportModel(MMDModel& model, const XMLConfig& config, const ModelFile& file, u8 physicsEnabled,
                 std::shared_ptr<PhysicsWorld> world)
{
    const bool read = MMDImporter::Import(model, config, file, physicsEnabled, std::move(world));
    // Called whatever read says: readWhole alone decides whether the pass runs, so a model with a
    // reported failure may still get it.
    FinishImport(model, config);
    return read;
}

} // namespace VELMORA
