// The bake of Gene_light.pmx with two motions, read back from the written
// files: stacks, keys that rebuild the recorded globals, and the same bytes
// from run to run and on one pool thread or eight.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/ConfigSetup.h"
#include "config/XMLConfig.h"
#include "export/BoneMatrix.h"
#include "export/FbxSave.h"
#include "export/FbxSceneBuilder.h"
#include "export/NodeTransforms.h"
#include "fbx/Fbx.h"
#include "foundation/Path.h"
#include "foundation/TextConvert.h"
#include "foundation/WorkerPool.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "model/physics/PhysicsWorld.h"
#include "support/ScratchFolder.h"
#include "motion/AnimationBake.h"
#include "motion/ModelPerMotion.h"
#include "motion/VMDMotion.h"
#include "prepare/ExportNames.h"
#include "support/FbxDoc.h"
#include "support/FbxReader.h"
#include "support/ImportModelAt.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

const std::string kGene = std::string(VELMORA_TESTDATA_DIR) + "/gene";
// Globals are recorded at these frames only and compared at the same frames, which keeps the
// recorded data small.
constexpr u32 kCheckedFrames[] = {0, 75, 150, 300};

StringW Wide(const std::string& text)
{
    return FromUtf8(text.c_str(), static_cast<u32>(text.size()));
}

std::vector<u8> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The iterators read the file byte by byte to its end; a file that cannot be opened gives an
    // empty vector.
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

// A node's global as the recorded global gives it: the posed bone basis
// and the posed head, in export units.
using Globals = std::map<std::string, RigidTransform>;

struct BakeResult {
    std::vector<u8> binary;
    std::vector<u8> ascii;
    // Per stack name and checked frame.
    std::map<std::string, std::map<u32, Globals>> recorded;
    // The model's height in export units, the yardstick for the allowed error.
    f64 height = 0;
};

// Runs the whole export once: import, scale, names, scene with animation, then both file formats.
// While the scene is built it records the bone globals, so the files can later be checked against
// what the bake itself saw. The arguments are the number of pool threads and the key reduction
// flag.
BakeResult Bake(u32 threads, i32 keyReduction)
{
    BakeResult result;
    XMLConfig config;
    config.globalSettings.Validate();
    config.bulletPhysics.Validate();
    config.globalSettings.animKeyReductionFlag = keyReduction;
    // Copied before the steps below work on config, so ModelPerMotion starts from the settings as
    // they were before ApplyEffectiveScale.
    const XMLConfig readConfig = config;
    auto world = std::make_shared<PhysicsWorld>();
    world->Create(config);
    auto model = std::make_shared<MMDModel>();
    EXPECT_TRUE(ImportModelAt(*model, config, Wide(kGene + "/Gene_light.pmx"), 1, world));
    // Has to run before vertexScale is read below, since the recorded heads and the height must
    // use the scale that is in force for the export.
    ApplyEffectiveScale(config, model->boundingBoxSize.y());
    PrepareMorphNames(*model, config);
    PrepareMaterialNames(*model, config);
    PrepareBoneNames(*model, config);
    const f32 scale = static_cast<f32>(config.globalSettings.vertexScale);
    result.height = model->boundingBoxSize.y() * scale;

    MotionList motions;
    for (const char* name : {"26_mortifying.vmd", "02_laugh.vmd"}) {
        auto motion = std::make_shared<VMDMotion>();
        EXPECT_TRUE(motion->Load(Wide(kGene + "/motion/" + name)));
        motions.PushBack(motion);
    }

    WorkerPool pool(threads);
    // Captures by reference, so the pool, the model and the result have to stay alive until
    // BuildScene has returned.
    const AnimationBakeFunction bake = [&](FbxSceneBuilder& builder, FbxNode* root) {
        AnimationBake baker(builder, &pool);
        baker.modelInstance = ModelPerMotion(builder, readConfig);
        // Reads the pose the bones hold at the moment of the call, so it must run while they still
        // stand at this frame. It adds to shared maps without a lock and therefore relies on the
        // calls coming one after another.
        baker.frameRecorded = [&](const VMDMotion& motion, u32 index) {
            bool checked = false;
            for (u32 f : kCheckedFrames)
                checked = checked || f == index;
            if (!checked)
                return;
            // This must equal the stack name in the file, because GlobalAt looks curves up by it:
            // 26_mortifying.vmd becomes "26_mortifying_vmd".
            const std::string stack = ToUtf8(RemoveExtension(GetFileName(motion.path))).CStr() + std::string("_vmd");
            Globals& globals = result.recorded[stack][index];
            auto add = [&](MMDBone* bone) {
                // Bones without a node are not in the exported scene, so there would be nothing to
                // compare them with.
                if (!bone || !bone->fbxNode)
                    return;
                const btTransform g = ToTransform(bone->FbxGlobalMatrix());
                // The global is applied to the bone's rest position in model units, and only the
                // resulting point is scaled. The basis is a pure direction and is copied without
                // the scale.
                const btVector3 head = g(bone->origin) * scale;
                RigidTransform t;
                for (int r = 0; r < 3; ++r) {
                    for (int c = 0; c < 3; ++c)
                        t.basis[r][c] = g.getBasis()[r][c];
                    t.origin[r] = head[r];
                }
                // Stored under the name that the node carries in the file, which is how the test
                // finds the two together again.
                globals[bone->skeletonName.CStr()] = t;
            };
            for (const std::shared_ptr<MMDBone>& bone : model->bones)
                add(bone.get());
            add(model->rootBone.get());
        };
        return baker.CreateAnimations(root);
    };

    EXPECT_TRUE(CreateFbxManager());
    FbxManager* manager = GetProcessFbxManager();
    FbxScene* scene = FbxScene::Create(manager, "");
    EXPECT_TRUE(FbxSceneBuilder::BuildScene(manager, scene, model, &motions, &config, &bake));
    // A private folder: the tests of this file may run at once.
    const ScratchFolder temp;
    const std::filesystem::path folder(temp.Root());
    // Format 0 is written as binary and 1 as ASCII from the same scene, so both files hold the
    // same animation.
    for (int writer : {0, 1}) {
        const std::string path = (folder / (writer == 0 ? "gene.fbx" : "gene_ascii.fbx")).string();
        FbxExporter* exporter = FbxExporter::Create(manager, "");
        EXPECT_TRUE(exporter->Initialize(path.c_str(), writer, manager->GetIOSettings()));
        EXPECT_TRUE(exporter->Export(scene));
        // The exporter is destroyed before the file is read back, so that nothing can still be
        // waiting to be written.
        exporter->Destroy();
        (writer == 0 ? result.binary : result.ascii) = ReadBytes(path);
    }
    // The scene belongs to this manager, so it can only go once both files are written. Each bake
    // starts again with a new manager, and so two runs share no scene objects.
    DestroyFbxManager();
    pool.Stop();
    model->Clear();
    return result;
}

// The keyed scene as a reader sees it.
struct Curve {
    // Parallel to values, one entry per key, in ascending order; At depends on both.
    std::vector<i64> times;
    std::vector<f64> values;

    // Interpolates linearly between the two keys around the time and holds the end values outside
    // them; a curve without keys gives 0. With keys 0 and 4 at times 10 and 20, time 15 gives a
    // weight of 0.5 and a value of 2.
    f64 At(i64 time) const
    {
        if (times.empty())
            return 0;
        if (time <= times.front())
            return values.front();
        for (std::size_t i = 1; i < times.size(); ++i)
            if (time <= times[i]) {
                const f64 w = static_cast<f64>(time - times[i - 1]) / static_cast<f64>(times[i] - times[i - 1]);
                return values[i - 1] + (values[i] - values[i - 1]) * w;
            }
        return values.back();
    }
};

struct ReadNode {
    std::string name;
    // Stays 0 unless a link to another model is found. No entry for that id ends the climb in
    // GlobalAt.
    i64 parent = 0;
    // The static values, used for each axis that has no curve in the stack.
    double translation[3] = {0, 0, 0};
    double rotation[3] = {0, 0, 0};
    bool zxy = false;
    // Per stack name: the curves of "Lcl Translation" and "Lcl Rotation", X Y Z.
    std::map<std::string, std::map<std::string, Curve>> curves;
};

// Rebuilds the node tree and its curves from the flat lists of the document. The first pass sorts
// objects by kind, the second reads the connections, and the last ties curves to nodes, which
// needs the node, layer and stack of a curve node to be known.
std::map<i64, ReadNode> ReadScene(const FbxDocument& doc)
{
    std::map<i64, ReadNode> nodes;
    std::map<i64, std::string> stacks;  // stack id -> name
    std::map<i64, i64> layerStack;      // layer -> stack
    std::map<i64, i64> curveNodeLayer;  // curve node -> layer
    std::map<i64, std::pair<i64, std::string>> curveNodeTarget; // -> model, property
    std::map<i64, Curve> curves;
    for (const auto& [id, object] : doc.ObjectsById()) {
        const std::string kind = object->name;
        const std::string name = SplitObjectName(object->String(1).value_or("")).name;
        if (kind == "Model") {
            ReadNode& n = nodes[id];
            n.name = name;
            if (const FbxDocNode* p = FindProperty(*object, "Lcl Translation"))
                for (int i = 0; i < 3; ++i)
                    n.translation[i] = p->Number(4 + i).value_or(0);
            if (const FbxDocNode* p = FindProperty(*object, "Lcl Rotation"))
                for (int i = 0; i < 3; ++i)
                    n.rotation[i] = p->Number(4 + i).value_or(0);
            // Order 4 is ZXY in FBX; any other value is read as the default order.
            if (const FbxDocNode* p = FindProperty(*object, "RotationOrder"))
                n.zxy = p->Int(4).value_or(0) == 4;
        } else if (kind == "AnimationStack") {
            stacks[id] = name;
        } else if (kind == "AnimationCurve") {
            Curve& c = curves[id];
            c.times = object->Find("KeyTime")->Ints(0).value_or(std::vector<i64>{});
            c.values = object->Find("KeyValueFloat")->Numbers(0).value_or(std::vector<f64>{});
        }
    }
    std::vector<std::pair<i64, std::pair<i64, std::string>>> curveLinks; // curve -> (curve node, channel)
    // The branches are tested in order, and the kind of the parent decides what a link means. A
    // curve node is recognised as a layer's child only if that layer was linked to its stack
    // earlier in the list. Links from curves to curve nodes are set aside, since their targets may
    // come later.
    for (const FbxConnection& link : doc.Connections()) {
        if (nodes.count(link.child) && nodes.count(link.parent))
            nodes[link.child].parent = link.parent;
        else if (stacks.count(link.parent))
            layerStack[link.child] = link.parent;
        else if (layerStack.count(link.parent))
            curveNodeLayer[link.child] = link.parent;
        else if (link.kind == "OP" && nodes.count(link.parent))
            curveNodeTarget[link.child] = {link.parent, link.property};
        else if (link.kind == "OP" && curves.count(link.child))
            curveLinks.push_back({link.child, {link.parent, link.property}});
    }
    for (const auto& [curve, target] : curveLinks) {
        const auto& [curveNode, channel] = target;
        // A curve node that drives no model property or sits on no layer cannot be assigned to a
        // node and stack, so its curves are left out.
        if (!curveNodeTarget.count(curveNode) || !curveNodeLayer.count(curveNode))
            continue;
        const auto& [model, property] = curveNodeTarget[curveNode];
        const std::string stack = stacks[layerStack[curveNodeLayer[curveNode]]];
        // Property and channel are simply joined, so the X curve of a translation is stored as
        // "Lcl Translationd|X". GlobalAt and the reduction test build the same key.
        nodes[model].curves[stack][property + channel] = curves[curve];
    }
    return nodes;
}

// Evaluates a node the way a reader of the file would: its local translation and rotation at the
// frame, composed onto the global of its parent, which is found by the same call up to the top of
// the tree.
RigidTransform GlobalAt(const std::map<i64, ReadNode>& nodes, i64 id, const std::string& stack, u32 frame)
{
    const ReadNode& n = nodes.at(id);
    // Turns the frame into the time units of the keys. The cast comes before the product, which no
    // longer fits in 32 bits from frame 3 on: 3 * 1539538600 is 4618615800.
    const i64 time = static_cast<i64>(frame) * 1539538600;
    double t[3], r[3];
    const auto keyed = n.curves.find(stack);
    for (int i = 0; i < 3; ++i) {
        const char axis[2] = {static_cast<char>('X' + i), 0};
        t[i] = n.translation[i];
        r[i] = n.rotation[i];
        if (keyed != n.curves.end()) {
            if (auto c = keyed->second.find(std::string("Lcl Translationd|") + axis); c != keyed->second.end())
                t[i] = c->second.At(time);
            if (auto c = keyed->second.find(std::string("Lcl Rotationd|") + axis); c != keyed->second.end())
                r[i] = c->second.At(time);
        }
    }
    const RigidTransform parent = nodes.count(n.parent) ? GlobalAt(nodes, n.parent, stack, frame) : RigidTransform{};
    return Compose(parent, t, EulerRotation(r, n.zxy));
}

// Holds bakes that are shared between the tests, because each one is a full import and export. The
// tests only read them.
class GeneBake : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without the model file exact stays null, and each test checks for that first and skips
        // itself.
        if (!std::filesystem::exists(kGene + "/Gene_light.pmx"))
            return;
        exact = new BakeResult(Bake(8, 0));
    }
    static void TearDownTestSuite()
    {
        delete exact;
        delete reduced;
    }
    // With key reduction, baked on first use.
    static const BakeResult& Reduced()
    {
        // Made on demand, so a run that does not need reduction does not pay for a second bake.
        if (!reduced)
            reduced = new BakeResult(Bake(8, 1));
        return *reduced;
    }
    static BakeResult* exact;
    static BakeResult* reduced;
};
BakeResult* GeneBake::exact = nullptr;
BakeResult* GeneBake::reduced = nullptr;

TEST_F(GeneBake, KeysRebuildTheRecordedGlobals)
{
    if (!exact)
        GTEST_SKIP() << "no test data";
    for (const std::vector<u8>* bytes : {&exact->binary, &exact->ascii}) {
        FbxDocument doc;
        ASSERT_EQ(ReadFbx(std::span<const u8>(*bytes), doc), "");
        const std::map<i64, ReadNode> nodes = ReadScene(doc);
        // Ids belong to the file and names to the model, so the recorded bones are matched by
        // name.
        std::map<std::string, i64> byName;
        for (const auto& [id, node] : nodes)
            byName[node.name] = id;
        ASSERT_EQ(exact->recorded.size(), 2u);
        f64 worst = 0;
        for (const auto& [stack, frames] : exact->recorded) {
            for (const auto& [frame, globals] : frames) {
                for (const auto& [name, expected] : globals) {
                    ASSERT_TRUE(byName.count(name)) << name;
                    const RigidTransform got = GlobalAt(nodes, byName[name], stack, frame);
                    for (int r = 0; r < 3; ++r) {
                        // Positions differ in export units, while basis entries have no unit.
                        // Multiplying those by the height gives the shift of a point that far
                        // away, so one limit covers both: for a height of 20 it is 0.002.
                        worst = std::max(worst, std::fabs(got.origin[r] - expected.origin[r]));
                        // A point one height away along each axis.
                        for (int c = 0; c < 3; ++c)
                            worst = std::max(worst, std::fabs(got.basis[r][c] - expected.basis[r][c]) * exact->height);
                    }
                }
            }
        }
        RecordProperty("worst_over_height", std::to_string(worst / exact->height));
        std::printf("largest key read-back error: %g (%g of the height)\n", worst, worst / exact->height);
        EXPECT_LE(worst, 1e-4 * exact->height);
    }
}

// Readers such as three.js read a curve node's Y and Z curves at the X
// curve's key index: with key reduction the three curves of every
// translation and rotation still key the same frames, each key holding the
// value the unreduced bake records at that frame.
TEST_F(GeneBake, ReducedCurvesOfANodeShareKeyTimesAndHoldTheRecordedValues)
{
    if (!exact)
        GTEST_SKIP() << "no test data";
    const BakeResult& reduction = Reduced();
    std::size_t reducedKeys = 0;
    std::size_t exactKeys = 0;
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        FbxDocument reducedDoc, exactDoc;
        ASSERT_EQ(ReadFbx(std::span<const u8>(binary ? reduction.binary : reduction.ascii), reducedDoc), "");
        ASSERT_EQ(ReadFbx(std::span<const u8>(binary ? exact->binary : exact->ascii), exactDoc), "");
        std::map<std::string, const ReadNode*> exactByName;
        // Kept in a variable because exactByName points into it; the map has to outlive the loop
        // below.
        const std::map<i64, ReadNode> exactNodes = ReadScene(exactDoc);
        for (const auto& [id, node] : exactNodes)
            exactByName[node.name] = &node;
        u32 curveNodes = 0;
        for (const auto& [id, node] : ReadScene(reducedDoc)) {
            ASSERT_TRUE(exactByName.count(node.name)) << node.name;
            for (const auto& [stack, curves] : node.curves) {
                for (const std::string property : {"Lcl Translation", "Lcl Rotation"}) {
                    const auto x = curves.find(property + "d|X");
                    // No X curve means the property is not keyed in this stack. Once there is one,
                    // Y and Z must exist as well.
                    if (x == curves.end())
                        continue;
                    ++curveNodes;
                    for (const char* axis : {"d|X", "d|Y", "d|Z"}) {
                        SCOPED_TRACE(node.name + " " + stack + " " + property + axis);
                        const auto curve = curves.find(property + axis);
                        ASSERT_NE(curve, curves.end());
                        EXPECT_EQ(curve->second.times, x->second.times);
                        const Curve& full = exactByName[node.name]->curves.at(stack).at(property + axis);
                        for (std::size_t k = 0; k < curve->second.times.size(); ++k) {
                            // Each remaining key has to sit on a time of the full curve and hold
                            // exactly its value, so reduction may drop keys but not move or refit
                            // them.
                            const auto at = std::find(full.times.begin(), full.times.end(), curve->second.times[k]);
                            ASSERT_NE(at, full.times.end());
                            ASSERT_EQ(curve->second.values[k], full.values[at - full.times.begin()]);
                        }
                        reducedKeys += curve->second.times.size();
                        exactKeys += full.times.size();
                    }
                }
            }
        }
        // Two stacks of 225 keyed nodes, a translation and a rotation each.
        EXPECT_EQ(curveNodes, 900u);
    }
    // Reduction still drops most keys.
    EXPECT_LT(reducedKeys * 2, exactKeys);
    std::printf("reduced keys: %zu of %zu\n", reducedKeys, exactKeys);
}

TEST_F(GeneBake, SameBytesEveryRunAndOnOneThread)
{
    if (!exact)
        GTEST_SKIP() << "no test data";
    // Same settings as the shared bake, so a difference here comes from the run itself, such as
    // the order in which threads finish, and not from the thread count.
    const BakeResult again = Bake(8, 0);
    EXPECT_TRUE(again.binary == exact->binary);
    EXPECT_TRUE(again.ascii == exact->ascii);
    const BakeResult single = Bake(1, 0);
    EXPECT_TRUE(single.binary == exact->binary);
    EXPECT_TRUE(single.ascii == exact->ascii);
    const BakeResult& reduced8 = Reduced();
    // Repeats the thread check with reduction on, since choosing the keys to drop must not depend
    // on the thread count either.
    const BakeResult reduced1 = Bake(1, 1);
    EXPECT_TRUE(reduced8.binary == reduced1.binary);
    // Shows that the flag reached the exporter; otherwise the comparison above would just repeat
    // the unreduced one.
    EXPECT_LT(reduced8.binary.size(), exact->binary.size());
}

} // namespace
} // namespace VELMORA
