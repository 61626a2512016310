// Whole runs with several motions: each motion is baked from the model as
// loaded, so its stack does not depend on the motions before it, and the
// motions baked side by side give the same files and the same log on one
// bake thread as on eight.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Entry.h"
#include "app/Mecab.h"
#include "foundation/TextConvert.h"
#include "foundation/WorkerPool.h"
#include "support/ScratchFolder.h"
#include "support/FbxDoc.h"
#include "support/FbxReader.h"
#include "support/LogCapture.h"
#include "support/PmxBuilder.h"
#include "support/VmdBuilder.h"

namespace VELMORA {
namespace {

namespace fs = std::filesystem;

const std::string kGene = std::string(VELMORA_TESTDATA_DIR) + "/gene";

// One run of the converter on `words` (model, motions, options); its log
// lines land in `log` when given. `beforeBake` runs once the model and
// motions are read, before the bake.
int Convert(const std::vector<std::string>& words, WorkerPool* pool = nullptr,
            std::vector<std::string>* log = nullptr, const std::function<void()>& beforeBake = {})
{
    // The first word stands where a program name would, so the model, motions and options in
    // `words` start at index 1, as on a command line.
    Array<StringW> args;
    args.PushBack(StringW(u"velmora"));
    for (const std::string& word : words)
        args.PushBack(FromUtf8(word.c_str(), static_cast<u32>(word.size())));
    // The capture has to exist before Run is called, or the first log lines would be missing; its
    // lines are copied out before it goes away on return.
    LogCapture capture;
    const int code = Run(args, stdin, pool, beforeBake);
    if (log)
        *log = capture.lines;
    // The tests call Convert several times in one process, and the record behind GetMecab outlives
    // a run. Releasing it here keeps a library loaded by one run from being carried into the next.
    MecabRelease();
    return code;
}

// The keys of one curve, with times[i] belonging to values[i]. The defaulted comparison is exact,
// with no tolerance: one key more, one shifted time or a difference in the last bit of a value
// makes two curves unequal.
struct Curve {
    std::vector<i64> times;
    std::vector<f64> values;
    bool operator==(const Curve&) const = default;
};

// Every curve of one stack, by "<node>/<property><channel>".
std::map<std::string, Curve> StackCurves(const std::string& fbxPath, const std::string& stackName)
{
    // Objects are indexed first, then the connections are followed downwards from the stack to its
    // layers, their curve nodes and the curves. Each level is a pass of its own over all the
    // links, because a level can only be matched once the one above it is complete, whatever order
    // the file lists them in.
    std::map<std::string, Curve> out;
    FbxDocument doc;
    EXPECT_EQ(ReadFbxFile(fbxPath, doc), "") << fbxPath;
    std::map<i64, std::string> models;
    std::map<i64, Curve> curves;
    // Stays -1 when no stack has the wanted name. With no link under that id every later pass
    // finds nothing and the map comes back empty, which is why the callers check the size of their
    // reference.
    i64 stack = -1;
    for (const auto& [id, object] : doc.ObjectsById()) {
        const std::string name = SplitObjectName(object->String(1).value_or("")).name;
        if (object->name == "Model") {
            models[id] = name;
        } else if (object->name == "AnimationStack" && name == stackName) {
            stack = id;
        } else if (object->name == "AnimationCurve") {
            // Curves of every stack are gathered here, since the object alone does not tell which
            // stack it belongs to; the last pass keeps those reached from the wanted one.
            Curve& c = curves[id];
            c.times = object->Find("KeyTime")->Ints(0).value_or(std::vector<i64>{});
            c.values = object->Find("KeyValueFloat")->Numbers(0).value_or(std::vector<f64>{});
        }
    }
    const std::vector<FbxConnection> links = doc.Connections();
    std::set<i64> layers, curveNodes;
    std::map<i64, std::string> targets; // curve node -> "<node>/<property>"
    for (const FbxConnection& link : links)
        if (link.parent == stack)
            layers.insert(link.child);
    for (const FbxConnection& link : links)
        if (layers.count(link.parent))
            curveNodes.insert(link.child);
    // An "OP" link ties an object to a named property of its parent. A curve node hangs both under
    // a layer and, by such a link, on the model property it drives; both are needed, the first to
    // pick the stack and the second to name the curve.
    for (const FbxConnection& link : links)
        if (link.kind == "OP" && curveNodes.count(link.child) && models.count(link.parent))
            targets[link.child] = models[link.parent] + "/" + link.property;
    // The channel is the property name on the link from curve to curve node. A node "hair" with
    // "Lcl Rotation" and the channel "d|X" gives the key "hair/Lcl Rotationd|X".
    for (const FbxConnection& link : links)
        if (link.kind == "OP" && curves.count(link.child) && targets.count(link.parent))
            out[targets[link.parent] + link.property] = curves[link.child];
    return out;
}

// The curves of `stack` in two runs that differ, by name.
std::vector<std::string> Differing(const std::map<std::string, Curve>& a, const std::map<std::string, Curve>& b)
{
    // Names of `a` that are missing from `b` or unequal there come first, then those found in `b`
    // alone, so a name is listed once. With x and y in `a`, and a different y and a z in `b`, the
    // result is x, y, z.
    std::vector<std::string> names;
    for (const auto& [name, curve] : a)
        if (!b.count(name) || !(b.at(name) == curve))
            names.push_back(name);
    for (const auto& [name, curve] : b)
        if (!a.count(name))
            names.push_back(name);
    return names;
}

std::string Joined(const std::vector<std::string>& names)
{
    // Stops after eight names to keep a failure message readable; the callers print the full count
    // beside it.
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < 8; ++i)
        text += names[i] + " ";
    return text;
}

bool HaveGene()
{
    // Looks for the model alone. If a motion is absent, fs::copy_file throws in CopyGeneMotions,
    // so the test fails instead of being skipped.
    return fs::exists(kGene + "/Gene_light.pmx");
}

// The Gene motions copied into `folder` (each run writes .anim.bytes
// beside them).
void CopyGeneMotions(const std::string& folder)
{
    for (const char* name : {"02_laugh.vmd", "26_mortifying.vmd", "stand.vmd"})
        fs::copy_file(kGene + "/motion/" + name, folder + "/" + name, fs::copy_options::overwrite_existing);
}

TEST(MotionsBakedApart, AStackIsTheSameWhateverMotionsComeBeforeIt)
{
    if (!HaveGene())
        GTEST_SKIP() << "no test data";
    const ScratchFolder temp;
    CopyGeneMotions(temp.Root());
    // The same motion runs alone, then last after each of two others. Run 0 is the reference, so
    // the list with 02_laugh alone must stay first.
    const std::vector<std::vector<std::string>> lists = {
        {"02_laugh"}, {"26_mortifying", "02_laugh"}, {"stand", "02_laugh"}};
    std::map<std::string, Curve> alone;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        std::vector<std::string> words = {kGene + "/Gene_light.pmx"};
        for (const std::string& motion : lists[i])
            words.push_back(temp.Root() + "/" + motion + ".vmd");
        const std::string out = temp.Root() + "/run" + std::to_string(i);
        words.insert(words.end(), {"-o", out});
        ASSERT_EQ(Convert(words), 0);
        // The stack is named after the motion's file with the dot turned into an underscore:
        // 02_laugh.vmd becomes 02_laugh_vmd.
        const std::map<std::string, Curve> curves = StackCurves(out + ".fbx", "02_laugh_vmd");
        if (i == 0) {
            alone = curves;
            // Guards against a comparison that passes because hardly any curves were found.
            ASSERT_GT(alone.size(), 100u);
            continue;
        }
        const std::vector<std::string> differing = Differing(alone, curves);
        EXPECT_TRUE(differing.empty()) << lists[i][0] << " first: " << differing.size() << " curves differ, "
                                       << Joined(differing);
    }
}

TEST(MotionsBakedApart, OneBakeThreadAndEightWriteTheSameFilesAndLog)
{
    if (!HaveGene())
        GTEST_SKIP() << "no test data";
    const ScratchFolder temp;
    const std::vector<std::string> outputs = {".fbx", ".xml", ".model.bytes", ".extra.bytes"};
    const std::vector<std::string> motions = {"26_mortifying", "02_laugh", "stand"};
    struct Result {
        std::vector<std::string> files;
        std::vector<std::string> log;
    };
    // Each run gets a folder named after its thread count, so the second cannot overwrite the
    // files of the first, nor leave the first one's .anim.bytes to be read as its own.
    const auto run = [&](u32 threads) {
        const std::string folder = temp.Root() + "/" + std::to_string(threads);
        fs::create_directories(folder);
        CopyGeneMotions(folder);
        std::vector<std::string> words = {kGene + "/Gene_light.pmx"};
        for (const std::string& motion : motions)
            words.push_back(folder + "/" + motion + ".vmd");
        words.insert(words.end(), {"-o", folder + "/gene"});
        WorkerPool pool(threads);
        Result result;
        EXPECT_EQ(Convert(words, &pool, &result.log), 0);
        pool.Stop();
        for (const std::string& output : outputs)
            result.files.push_back(ReadBytes(folder + "/gene" + output));
        for (const std::string& motion : motions)
            result.files.push_back(ReadBytes(folder + "/" + motion + ".anim.bytes"));
        // The log names the run's own folder.
        for (std::string& line : result.log)
            for (std::size_t at; (at = line.find(folder)) != std::string::npos;)
                line.replace(at, folder.size(), "<folder>");
        return result;
    };
    const Result one = run(1);
    const Result eight = run(8);
    // The index follows the order in which `run` reads the files: 0 to 3 are the four outputs, 4
    // to 6 the .anim.bytes of the motions, so "file 5 differs" points to 02_laugh. Emptiness is
    // checked as well, because two empty files would compare equal.
    for (std::size_t i = 0; i < one.files.size(); ++i) {
        EXPECT_FALSE(one.files[i].empty()) << i;
        EXPECT_TRUE(one.files[i] == eight.files[i]) << "file " << i << " differs";
    }
    // Compares the lines in order, so bake threads that let their messages interleave would fail
    // here even with identical files.
    EXPECT_EQ(one.log, eight.log);
}

// A pendulum: a body on the centre bone that follows it, and a hair body
// below it, simulated and hung from it by a joint.
enum : i32 { kRootBone, kCenterBone, kHairBone, kHairTipBone };

// The enum values are indices into pmx.bones, so the names, places and parents below must keep
// that order. Each bone gets one vertex at its own position, bound to it by index, and the four
// vertices form two triangles.
PmxBuilder PendulumModel()
{
    PmxBuilder pmx;
    const std::u16string names[] = {u"全ての親", u"センター", u"髪", u"髪先"};
    // The hair bone starts at the same point as the centre bone, at height 10, where the joint
    // sits too. The hair body is placed at 8, halfway to the tip at 6, so its weight hangs below
    // the pivot.
    const PmxBuilder::Vec3 places[] = {{0, 0, 0}, {0, 10, 0}, {0, 10, 0}, {0, 6, 0}};
    const i32 parents[] = {-1, kRootBone, kCenterBone, kHairBone};
    for (i32 b = 0; b < 4; ++b) {
        PmxBuilder::Bone bone;
        bone.name = names[b];
        bone.position = places[b];
        bone.parent = parents[b];
        pmx.bones.push_back(bone);
        PmxBuilder::Vertex v;
        v.position = places[b];
        v.bones = {b, 0, 0, 0};
        pmx.vertices.push_back(v);
    }
    pmx.indices = {0, 1, 2, 1, 2, 3};
    PmxBuilder::Material material;
    material.indexCount = static_cast<u32>(pmx.indices.size());
    pmx.materials.push_back(material);

    PmxBuilder::RigidBody anchor;
    anchor.name = u"anchor";
    anchor.bone = kCenterBone;
    anchor.position = {0, 10, 0};
    anchor.size = {0.5f, 0.5f, 0.5f};
    anchor.group = 0;
    anchor.mask = 0;
    anchor.mode = 0;
    // Starts as a copy of the anchor, so size and mask carry over. Mode 1 makes this body
    // simulated, where the anchor's mode 0 makes it follow its bone.
    PmxBuilder::RigidBody hair = anchor;
    hair.name = u"hair";
    hair.bone = kHairBone;
    hair.position = {0, 8, 0};
    hair.group = 1;
    hair.mode = 1;
    pmx.rigidBodies = {anchor, hair};
    // bodyA and bodyB are indices into rigidBodies, so they depend on the anchor being listed
    // before the hair. The angular range from -3 to 3 on each axis leaves the hair room to turn.
    PmxBuilder::Joint joint;
    joint.bodyA = 0;
    joint.bodyB = 1;
    joint.position = {0, 10, 0};
    joint.angularLower = {-3, -3, -3};
    joint.angularUpper = {3, 3, 3};
    pmx.joints.push_back(joint);
    return pmx;
}

std::string Sjis(const char16_t* name)
{
    // Motion files hold bone names in Shift-JIS while the model has them in UTF-16, so a key
    // reaches its bone only if its name is converted first.
    const StringA bytes = ToShiftJis(StringW(name));
    return std::string(bytes.CStr(), bytes.Length());
}

TEST(MotionsBakedApart, AJointSwitchedOffAtTheEndOfOneMotionIsInTheWorldForTheNext)
{
    const ScratchFolder temp;
    const std::string model = temp.Path("pendulum.pmx");
    ASSERT_TRUE(PendulumModel().WriteFile(model));

    // The first motion ends with physics off on the hair: frozen on its
    // bone, its joint taken out of the world.
    VmdBuilder first;
    for (u32 frame : {0u, 10u}) {
        VmdBuilder::BoneKey key;
        key.name = Sjis(u"髪");
        key.frame = frame;
        if (frame == 10)
            VmdBuilder::MarkPhysicsOff(key);
        first.bones.push_back(key);
    }
    // The second does not key the hair: it swings on its joint while the
    // centre moves sideways.
    VmdBuilder second;
    for (u32 frame : {0u, 20u}) {
        VmdBuilder::BoneKey key;
        key.name = Sjis(u"センター");
        key.frame = frame;
        key.position = {frame == 0 ? 0.0f : 6.0f, 0, 0};
        second.bones.push_back(key);
    }
    ASSERT_TRUE(first.WriteFile(temp.Path("first.vmd")));
    ASSERT_TRUE(second.WriteFile(temp.Path("second.vmd")));

    // The second motion converted alone is the reference; the other run bakes the same file after
    // the one that ends with physics off.
    ASSERT_EQ(Convert({model, temp.Path("second.vmd"), "-o", temp.Path("alone")}), 0);
    ASSERT_EQ(Convert({model, temp.Path("first.vmd"), temp.Path("second.vmd"), "-o", temp.Path("after")}), 0);
    const std::map<std::string, Curve> alone = StackCurves(temp.Path("alone.fbx"), "second_vmd");
    const std::map<std::string, Curve> after = StackCurves(temp.Path("after.fbx"), "second_vmd");
    ASSERT_FALSE(alone.empty());
    const std::vector<std::string> differing = Differing(alone, after);
    EXPECT_TRUE(differing.empty()) << differing.size() << " curves differ, " << Joined(differing);

    // The joint did act: besides the centre's sideways move, the hair turns.
    u32 moving = 0;
    // Counts the curves that take more than one distinct value. The centre moves along one axis
    // only and accounts for one of them, so a count of two needs movement from elsewhere.
    for (const auto& [name, curve] : alone)
        moving += std::set<f64>(curve.values.begin(), curve.values.end()).size() > 1 ? 1 : 0;
    EXPECT_GE(moving, 2u);
}

// The model file is read once: replaced, emptied or deleted while the run
// goes on, it changes no stack, and the run ends as it would have.
TEST(MotionsBakedApart, AModelFileChangedAfterItWasReadChangesNoStack)
{
    const ScratchFolder temp;
    const std::string model = temp.Path("pendulum.pmx");
    // The same records with every bone and body moved: a model a bake
    // could take for the first without noticing.
    PmxBuilder moved = PendulumModel();
    // Only the height changes, by 3, while the number and order of the records stay the same.
    for (PmxBuilder::Bone& bone : moved.bones)
        bone.position[1] += 3;
    for (PmxBuilder::RigidBody& body : moved.rigidBodies)
        body.position[1] += 3;
    std::vector<std::string> motions;
    for (const char* name : {"a", "b", "c"}) {
        VmdBuilder vmd;
        for (u32 frame : {0u, 20u}) {
            VmdBuilder::BoneKey key;
            key.name = Sjis(u"センター");
            key.frame = frame;
            // The sideways travel at frame 20 differs by motion: 2 for "a", 3 for "b" and 4 for
            // "c". Stacks swapped among the motions would therefore show up as differing curves.
            key.position = {frame == 0 ? 0.0f : static_cast<f32>(name[0] - 'a' + 2), 0, 0};
            vmd.bones.push_back(key);
        }
        motions.push_back(temp.Root() + "/" + name + ".vmd");
        ASSERT_TRUE(vmd.WriteFile(motions.back()));
    }
    const auto words = [&](const std::string& out) {
        std::vector<std::string> all = {model};
        all.insert(all.end(), motions.begin(), motions.end());
        all.insert(all.end(), {"-o", temp.Root() + "/" + out});
        return all;
    };
    const std::vector<std::string> stacks = {"a_vmd", "b_vmd", "c_vmd"};
    ASSERT_TRUE(PendulumModel().WriteFile(model));
    std::vector<std::string> log;
    // The reference run, with the model file left alone: its stacks and its log are what each case
    // below must reproduce.
    ASSERT_EQ(Convert(words("kept"), nullptr, &log), 0);
    std::vector<std::map<std::string, Curve>> kept;
    for (const std::string& stack : stacks) {
        kept.push_back(StackCurves(temp.Path("kept.fbx"), stack));
        ASSERT_FALSE(kept.back().empty()) << stack;
    }

    // Each change is handed to Convert as `beforeBake`, so it strikes after the model was read and
    // before any motion is baked. Opening the file with trunc and dropping the stream at once
    // leaves it with no bytes.
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"replaced by a model of the same records", [&] { ASSERT_TRUE(moved.WriteFile(model)); }},
        {"emptied", [&] { std::ofstream(model, std::ios::binary | std::ios::trunc); }},
        {"deleted", [&] { fs::remove(model); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before has replaced, emptied or deleted the file, so the original model is
        // written again for each one.
        ASSERT_TRUE(PendulumModel().WriteFile(model));
        // The first letter of the case name tells the outputs apart: changed-r, changed-e and
        // changed-d. A new case needs a first letter of its own, or it would write over the files
        // of another.
        const std::string out = std::string("changed-") + c.name[0];
        std::vector<std::string> changedLog;
        EXPECT_EQ(Convert(words(out), nullptr, &changedLog, c.change), 0);
        for (std::size_t i = 0; i < stacks.size(); ++i) {
            const std::vector<std::string> differing =
                Differing(kept[i], StackCurves(temp.Root() + "/" + out + ".fbx", stacks[i]));
            EXPECT_TRUE(differing.empty()) << stacks[i] << ": " << differing.size() << " curves differ, "
                                           << Joined(differing);
        }
        // The same lines as the first run, but for the output's name.
        for (std::string& line : changedLog)
            for (std::size_t at; (at = line.find(out)) != std::string::npos;)
                line.replace(at, out.size(), "kept");
        EXPECT_EQ(changedLog, log);
    }
}

} // namespace
} // namespace VELMORA
