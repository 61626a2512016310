// The key reduction against the straight loop on every recorded channel of
// Gene_light.pmx under its three motions with physics: the tracks are baked
// without reduction, read back from the written keys and reduced both ways.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/ConfigSetup.h"
#include "config/XMLConfig.h"
#include "export/FbxSave.h"
#include "export/FbxSceneBuilder.h"
#include "fbx/Fbx.h"
#include "foundation/TextConvert.h"
#include "foundation/WorkerPool.h"
#include "model/records/MMDModel.h"
#include "model/physics/PhysicsWorld.h"
#include "support/ScratchFolder.h"
#include "motion/AnimationBake.h"
#include "motion/ModelPerMotion.h"
#include "motion/StraightKeyReduction.h"
#include "motion/VMDMotion.h"
#include "prepare/ExportNames.h"
#include "support/FbxDoc.h"
#include "support/FbxReader.h"
#include "support/ImportModelAt.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

// The test skips itself when the model is absent from this folder.
const std::string kGene = std::string(VELMORA_TESTDATA_DIR) + "/gene";

StringW Wide(const std::string& text)
{
    return FromUtf8(text.c_str(), static_cast<u32>(text.size()));
}

// Carries the tolerances along with the curves: BakeTracks takes them from the configuration of
// the baked scene, so the test reduces with the pair that belongs to these keys.
struct GeneTracks {
    // Every key of every curve, by the curve's property: translation or rotation.
    std::vector<std::vector<f32>> translations;
    std::vector<std::vector<f32>> rotations;
    f32 translationEpsilon[2] = {0, 0};
    f32 rotationEpsilon[2] = {0, 0};
};

// Bakes the three motions with every key kept and reads the curves back.
bool BakeTracks(GeneTracks& out)
{
    XMLConfig config;
    config.globalSettings.Validate();
    config.bulletPhysics.Validate();
    config.globalSettings.animKeyReductionFlag = 0;
    // Copied before ApplyEffectiveScale is given `config` to change. Each motion's model is read
    // anew from the file and has to start from the same settings as the first one.
    const XMLConfig readConfig = config;
    auto world = std::make_shared<PhysicsWorld>();
    world->Create(config);
    auto model = std::make_shared<MMDModel>();
    LogCapture quiet;
    if (!ImportModelAt(*model, config, Wide(kGene + "/Gene_light.pmx"), 1, world))
        return false;
    // The scale depends on the height of the model, so this step has to wait until the import has
    // filled the bounding box.
    ApplyEffectiveScale(config, model->boundingBoxSize.y());
    PrepareMorphNames(*model, config);
    PrepareMaterialNames(*model, config);
    PrepareBoneNames(*model, config);
    const GlobalSettings& s = config.globalSettings;
    out.translationEpsilon[0] = static_cast<f32>(s.animKeyTranslationEpsilon1);
    out.translationEpsilon[1] = static_cast<f32>(s.animKeyTranslationEpsilon2);
    out.rotationEpsilon[0] = static_cast<f32>(s.animKeyRotationEpsilon1);
    out.rotationEpsilon[1] = static_cast<f32>(s.animKeyRotationEpsilon2);

    MotionList motions;
    for (const char* name : {"26_mortifying.vmd", "02_laugh.vmd", "stand.vmd"}) {
        auto motion = std::make_shared<VMDMotion>();
        if (!motion->Load(Wide(kGene + "/motion/" + name)))
            return false;
        motions.PushBack(motion);
    }
    WorkerPool pool(4);
    // Captures the pool and the configuration by reference, so both have to stay in scope until
    // BuildScene, which is handed this function, has returned.
    const AnimationBakeFunction bake = [&pool, &readConfig](FbxSceneBuilder& builder, FbxNode* root) {
        AnimationBake baker(builder, &pool);
        baker.modelInstance = ModelPerMotion(builder, readConfig);
        return baker.CreateAnimations(root);
    };
    if (!CreateFbxManager())
        return false;
    FbxManager* manager = GetProcessFbxManager();
    FbxScene* scene = FbxScene::Create(manager, "");
    bool built = FbxSceneBuilder::BuildScene(manager, scene, model, &motions, &config, &bake);
    const ScratchFolder temp;
    const std::string path = (std::filesystem::path(temp.Root()) / "gene.fbx").string();
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    // The chain stops at the first failure, but `built` is tested only after the exporter, the
    // manager, the pool and the model have been released, so those steps run on a failed export
    // too.
    built = built && exporter->Initialize(path.c_str(), 0, manager->GetIOSettings()) && exporter->Export(scene);
    exporter->Destroy();
    DestroyFbxManager();
    pool.Stop();
    model->Clear();
    if (!built)
        return false;

    FbxDocument doc;
    if (!ReadFbxFile(path, doc).empty())
        return false;
    // Keyed by object id, the first value of each node. A curve without KeyValueFloat values gets
    // no entry, so the passes below do not take it for a curve.
    std::map<i64, std::vector<f32>> curves;
    for (const FbxDocNode* object : doc.FindAll("Objects/AnimationCurve"))
        if (const FbxDocNode* values = object->Find("KeyValueFloat"))
            for (f64 v : values->Numbers(0).value_or(std::vector<f64>{}))
                curves[object->Int(0).value_or(0)].push_back(static_cast<f32>(v));
    // curve -> curve node -> the property it animates
    std::map<i64, std::string> nodeProperty;
    // A full pass of its own, so the result does not depend on whether the file lists a curve's
    // link before or after the link of its node. Other objects linked to a property land in the
    // map too, without effect, since the lookups start from a curve's parent.
    for (const FbxConnection& link : doc.Connections())
        if (link.kind == "OP" && !curves.count(link.child))
            nodeProperty[link.child] = link.property;
    // For example, curve 7 linked to node 5, and node 5 linked to a bone under "Lcl Rotation", put
    // the values of curve 7 into the rotations. Curves of other properties are dropped.
    for (const FbxConnection& link : doc.Connections()) {
        if (link.kind != "OP" || !curves.count(link.child) || !nodeProperty.count(link.parent))
            continue;
        const std::string& property = nodeProperty[link.parent];
        if (property == "Lcl Translation")
            out.translations.push_back(curves[link.child]);
        else if (property == "Lcl Rotation")
            out.rotations.push_back(curves[link.child]);
    }
    return true;
}

TEST(KeyReduction, MatchesTheStraightLoopOnEveryChannelOfGenesMotions)
{
    // Only the model file decides the skip. A motion that fails to load makes BakeTracks return
    // false, and the test fails.
    if (!std::filesystem::exists(kGene + "/Gene_light.pmx"))
        GTEST_SKIP() << "no test data";
    GeneTracks tracks;
    ASSERT_TRUE(BakeTracks(tracks));
    // Three stacks of the same nodes, three channels each.
    ASSERT_GT(tracks.translations.size(), 100u);
    ASSERT_EQ(tracks.translations.size(), tracks.rotations.size());
    // A node brings 3 stacks times 3 channels, 9 curves of either kind, so a remainder means that
    // some channel is missing or extra.
    ASSERT_EQ(tracks.translations.size() % 9, 0u);

    struct Kind {
        const char* name;
        const std::vector<std::vector<f32>>* curves;
        f32 e1;
        f32 e2;
    };
    const Kind kinds[] = {
        {"translation", &tracks.translations, tracks.translationEpsilon[0], tracks.translationEpsilon[1]},
        {"rotation", &tracks.rotations, tracks.rotationEpsilon[0], tracks.rotationEpsilon[1]},
    };
    // Both counters rise once per share, so 900 translation and 900 rotation curves would be
    // reported as 3,600 channels.
    u32 channels = 0;
    u64 frames = 0;
    for (const Kind& kind : kinds) {
        // The run's tolerances, and a tenth of them, where long segments end
        // on deviations nearer to the rounding of the lines.
        for (f32 share : {1.0f, 0.1f}) {
            const f32 e1 = kind.e1 * share;
            const f32 e2 = kind.e2 * share;
            for (std::size_t i = 0; i < kind.curves->size(); ++i) {
                const std::vector<f32>& curve = (*kind.curves)[i];
                // The reductions take vectors and a channel number. The curve goes into y, channel
                // 1, with zeros beside it.
                std::vector<btVector3> values;
                for (f32 v : curve)
                    values.emplace_back(0.0f, v, 0.0f);
                ASSERT_EQ(FastKeep(values, 1, e1, e2), StraightKeep(values, 1, e1, e2))
                    << kind.name << " curve " << i << " of " << curve.size() << " keys, e1 " << e1 << " e2 " << e2;
                ++channels;
                frames += curve.size();
            }
        }
    }
    std::printf("%u channels, %llu keys reduced both ways\n", channels, static_cast<unsigned long long>(frames));
}

} // namespace
} // namespace VELMORA
