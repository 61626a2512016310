/*
 * Checks how a model finds its bones and morphs, walks the bone hierarchy, and lets go of what it
 * holds. The lookup tests fill the file-order list and the sorted list in different orders, so the
 * result shows which list was searched and in which pass the match was made. The release tests
 * fill a model completely, keep just weak references and logging deleters outside it, and then
 * clear or destroy it. They check that everything is gone, that the order of release was kept and
 * that the settings survive a clear.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "model/records/MMDBone.h"
#include "model/records/MMDIK.h"
#include "model/records/MMDMaterial.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"
#include "model/records/MMDTexture.h"
#include "model/physics/PhysicsWorld.h"
#include "model/records/TextureStore.h"

namespace VELMORA {
namespace {

// Converts to a standard string by explicit length, so gtest can compare the names by value.
std::u16string Units(const StringW& s) { return std::u16string(s.CStr(), s.Length()); }
StringW W(const std::u16string& s) { return StringW(s.data(), static_cast<i32>(s.size())); }

// Appends to the file-order list only; a test that needs the bone in sortedBones adds it there
// itself. The index is taken before the push, so it equals the bone's position.
std::shared_ptr<MMDBone> AddBone(MMDModel& model, const std::u16string& name)
{
    auto bone = std::make_shared<MMDBone>(&model);
    bone->index = static_cast<i32>(model.bones.Count());
    bone->nameJp = W(name);
    model.bones.PushBack(bone);
    return bone;
}

// Five bones; sortedBones holds them in reverse, so a lookup over the sorted
// list and one over the file order meet the bones in opposite orders.
class ModelLookups : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char16_t* name : {u"左腕捩", u"左腕", u"腕先", u"", u"右ひじ"})
            AddBone(model, name);
        // Tests i before lowering it, so the unsigned counter visits 4 down to 0 and then stops. A
        // condition of i >= 0 would be true forever.
        for (u32 i = model.bones.Count(); i-- > 0;)
            model.sortedBones.PushBack(model.bones[i]);
    }

    // The name of the found bone, or "(none)".
    static std::u16string Name(const std::shared_ptr<MMDBone>& bone)
    {
        // A found bone with an empty name gives an empty string, which the tests must be able to
        // tell from no bone at all.
        return bone ? Units(bone->nameJp) : u"(none)";
    }

    MMDModel model;
};

TEST_F(ModelLookups, FindBoneTriesEqualNamesBeforePrefixes)
{
    const struct {
        std::u16string query;
        u8 allowPrefix;
        std::u16string expected;
    } cases[] = {
        {u"左腕", 1, u"左腕"},       // equal beats an earlier bone that begins with it
        {u"左", 1, u"左腕捩"},       // first prefix match in file order
        {u"左", 0, u"(none)"},
        {u"ひじ", 1, u"(none)"},     // no contains pass
        {u"", 1, u""},               // only the empty-named bone, in the first pass
        {u"右ひじ", 0, u"右ひじ"},
    };
    // An exact match anywhere in the list wins over a prefix match that comes earlier, so two
    // passes are needed. With allowPrefix at 0 the second one is skipped.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.query.begin(), c.query.end()));
        EXPECT_EQ(Name(model.FindBone(W(c.query), c.allowPrefix)), c.expected);
    }
    EXPECT_EQ(Name(model.FindBoneByName(W(u"左腕"))), u"左腕");
    EXPECT_EQ(Name(model.FindBoneByName(W(u"左"))), u"(none)");
}

TEST_F(ModelLookups, SortedLookupsRunEqualThenBeginsThenContains)
{
    const struct {
        std::u16string query;
        std::u16string expected;
    } cases[] = {
        {u"左腕", u"左腕"},
        {u"腕", u"腕先"},     // begins with, ahead of earlier bones that contain it
        {u"左", u"左腕"},     // the sorted order decides among prefixes
        {u"ひじ", u"右ひじ"}, // contains
        {u"", u""},
        {u"足", u"(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.query.begin(), c.query.end()));
        EXPECT_EQ(Name(model.FindSortedBoneByName(W(c.query))), c.expected);
    }
}

TEST_F(ModelLookups, SortedByNamesTriesBothNamesPerBoneInEachPass)
{
    const struct {
        std::u16string first, second, expected;
    } cases[] = {
        {u"捩", u"左腕", u"左腕"},     // the second name's equal pass beats the first's contains
        {u"左", u"右", u"右ひじ"},     // per bone, not per name: the first sorted bone wins
        {u"先", u"ひじ", u"右ひじ"},
        {u"腕先", u"右ひじ", u"右ひじ"},
        {u"足", u"首", u"(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first.begin(), c.first.end()));
        EXPECT_EQ(Name(model.FindSortedBoneByNames(W(c.first), W(c.second))), c.expected);
    }
}

TEST_F(ModelLookups, HandLookupSeesOnlyBonesOfThatHandType)
{
    // A bone belongs to a hand type through either handBoneType or savedHandBoneType, so type 2
    // covers bones 0 and 2 here.
    model.bones[0]->handBoneType = 2;      // 左腕捩
    model.bones[2]->savedHandBoneType = 2; // 腕先
    model.bones[4]->handBoneType = 1;      // 右ひじ
    EXPECT_EQ(Name(model.FindSortedHandBoneByName(2, W(u"左"))), u"左腕捩");
    EXPECT_EQ(Name(model.FindSortedHandBoneByName(2, W(u"腕"))), u"腕先");
    // The bone named exactly 左腕 has no hand type and is passed over, so the lookup falls through
    // to the prefix match among type 2 bones.
    EXPECT_EQ(Name(model.FindSortedHandBoneByName(2, W(u"左腕"))), u"左腕捩");
    EXPECT_EQ(Name(model.FindSortedHandBoneByName(1, W(u"左腕"))), u"(none)");
    EXPECT_EQ(Name(model.FindSortedHandBoneByName(1, W(u"ひじ"))), u"右ひじ");
}

TEST_F(ModelLookups, IndexAndNodeLookups)
{
    EXPECT_EQ(Name(model.FindBoneByIndex(2)), u"腕先");
    // -1 and 5 lie just outside the five bones on either side. Both give null instead of an
    // out-of-range access.
    EXPECT_EQ(model.FindBoneByIndex(-1), nullptr);
    EXPECT_EQ(model.FindBoneByIndex(5), nullptr);

    // The two ints only lend distinct addresses. No real node stands behind them, so the lookup
    // may compare the handles but must not dereference them.
    int nodeStorage[2];
    FbxNode* node = reinterpret_cast<FbxNode*>(&nodeStorage[0]);
    model.bones[4]->fbxNode = node;
    EXPECT_EQ(Name(model.FindBoneByNode(node)), u"右ひじ");
    EXPECT_EQ(model.FindBoneByNode(reinterpret_cast<FbxNode*>(&nodeStorage[1])), nullptr);
    // Bones never exported have no node; a null handle does not name them.
    EXPECT_EQ(model.FindBoneByNode(nullptr), nullptr);
}

TEST(ModelLookupsWithoutEmptyName, EmptyQueryFindsNothing)
{
    MMDModel model;
    for (const char16_t* name : {u"左腕", u"右腕"}) {
        auto bone = AddBone(model, name);
        model.sortedBones.PushBack(bone);
    }
    // Every string begins with and contains the empty string, so an unguarded prefix or contains
    // pass would return the first bone. Only a bone whose name is itself empty may match an empty
    // query.
    EXPECT_EQ(model.FindBone(StringW(), 1), nullptr);
    EXPECT_EQ(model.FindSortedBoneByName(StringW()), nullptr);
    EXPECT_EQ(model.FindSortedBoneByNames(StringW(), StringW()), nullptr);
}

TEST(ModelMorphLookup, EqualThenPrefix)
{
    MMDModel model;
    for (const char16_t* name : {u"まばたき", u"まば", u"あ"}) {
        auto morph = std::make_shared<MMDMorph>(&model);
        morph->nameJp = W(name);
        model.morphs.PushBack(morph);
    }
    auto name = [](const std::shared_ptr<MMDMorph>& m) { return m ? Units(m->nameJp) : u"(none)"; };
    // まばたき comes first and begins with まば, but the equal name is preferred.
    EXPECT_EQ(name(model.FindMorph(W(u"まば"), 1)), u"まば");
    EXPECT_EQ(name(model.FindMorph(W(u"ま"), 1)), u"まばたき");
    EXPECT_EQ(name(model.FindMorph(W(u"ま"), 0)), u"(none)");
    // たき occurs only at the end of a name, so null here shows that morphs have no contains pass.
    EXPECT_EQ(name(model.FindMorph(W(u"たき"), 1)), u"(none)");
    EXPECT_EQ(name(model.FindMorph(StringW(), 1)), u"(none)");
}

// root <- a <- b <- c, root <- d; root is outside `bones`, as the model's
// rootBone is.
class BoneHierarchy : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = std::make_shared<MMDBone>(&model);
        model.SetRootBone(root);
        a = AddBone(model, u"a");
        // d is added before b and c, which makes the file order a, d, b, c. Parents are raw
        // pointers and own nothing; the shared pointers keep the bones alive.
        d = AddBone(model, u"d");
        b = AddBone(model, u"b");
        c = AddBone(model, u"c");
        a->parent = root.get();
        b->parent = a.get();
        c->parent = b.get();
        d->parent = root.get();
    }

    MMDModel model;
    std::shared_ptr<MMDBone> root, a, b, c, d;
};

TEST_F(BoneHierarchy, IsAncestorBone)
{
    const struct {
        const char* what;
        MMDBone* ancestor;
        MMDBone* bone;
        bool expected;
    } cases[] = {
        {"itself", b.get(), b.get(), true},
        {"parent", b.get(), c.get(), true},
        {"chain top", a.get(), c.get(), true},
        {"root outside the list", root.get(), c.get(), true},
        {"descendant", c.get(), a.get(), false},
        {"other branch", d.get(), c.get(), false},
        {"no bone", a.get(), nullptr, false},
        {"no ancestor", nullptr, c.get(), false},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(model.IsAncestorBone(t.ancestor, t.bone), t.expected);
    }
}

TEST_F(BoneHierarchy, IsAncestorBoneEndsOnAParentLoop)
{
    // Closes the loop c, b, a, c. d is not on it, so a walk that waits for a null parent would
    // never end, while a must still be found.
    a->parent = c.get();
    EXPECT_FALSE(model.IsAncestorBone(d.get(), c.get()));
    EXPECT_TRUE(model.IsAncestorBone(a.get(), c.get()));
    // The shortest loop, a bone that is its own parent.
    c->parent = c.get();
    EXPECT_FALSE(model.IsAncestorBone(d.get(), c.get()));
}

TEST_F(BoneHierarchy, GetChildBonesInFileOrder)
{
    Array<std::shared_ptr<MMDBone>> children;
    children.PushBack(c); // emptied first

    // Only direct children are listed: b and c are below root too but are left out. The order is
    // that of the bone list.
    model.GetChildBones(root.get(), children);
    ASSERT_EQ(children.Count(), 2u);
    EXPECT_EQ(children[0], a);
    EXPECT_EQ(children[1], d);

    model.GetChildBones(a.get(), children);
    ASSERT_EQ(children.Count(), 1u);
    EXPECT_EQ(children[0], b);

    model.GetChildBones(c.get(), children);
    EXPECT_EQ(children.Count(), 0u);
    // A null bone has no children and still empties the output array.
    model.GetChildBones(nullptr, children);
    EXPECT_EQ(children.Count(), 0u);
}

// A model with one record of every kind, the settings set, every array and
// switch filled, and a physics world that only the model holds.
class FilledModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Held through a pointer so that one test can destroy the model while the fixture and its
        // records of the release live on.
        model = std::make_unique<MMDModel>();
        MMDModel& m = *model;
        // The values in this setup differ from what a cleared model has, so a field that Clear
        // forgets shows up.
        m.settings.enableIK = 1;
        m.settings.exportFBXFormat = W(u"FBX binary (*.fbx)");
        m.physicsSettings.framePerSecond = 30;
        m.SetFilePath(W(u"/m/model.pmx"));
        m.SetFolderPath(W(u"/m"));
        m.SetName(W(u"名前"));
        m.SetNameEn(W(u"name"));
        m.SetComment(W(u"コメント"));
        m.SetCommentEn(W(u"comment"));
        m.fileType = 2;
        m.fileVersion = 2.0f;
        std::fill(std::begin(m.pmxGlobals), std::end(m.pmxGlobals), u8(4));
        m.ikEnabled = m.pmdAfterIKPass = m.pmxAfterPhysicsPass = m.physicsEnabled = 1;
        m.ikLoopMinIterations = 3;
        m.changeCounter = 99;
        m.positions.PushBack(btVector3(1, 2, 3));
        m.normals.PushBack(btVector3(0, 1, 0));
        m.tangents.PushBack(btVector3(1, 0, 0));
        m.binormals.PushBack(btVector3(0, 0, 1));
        m.uvs.PushBack(TexCoord{0.5f, 0.5f});
        m.additionalUVs[0].PushBack(btVector4(1, 1, 1, 1));
        m.vertexSkins.PushBack(VertexSkin{});
        m.indices.PushBack(0);
        m.materialOfIndex.PushBack(0);
        m.meshGroupResults.PushBack(MeshGroupResult{});
        m.boundingBoxMin = btVector3(-1, -1, -1);
        m.boundingBoxMax = btVector3(1, 1, 1);
        m.boundingBoxSize = btVector3(2, 2, 2);

        // The local shared pointers in this function go away when it returns. After that the model
        // holds the last references, which is what makes the expiry checks meaningful.
        auto root = std::make_shared<MMDBone>(&m);
        m.SetRootBone(root);
        for (const char16_t* name : {u"センター", u"左足"}) {
            auto bone = AddBone(m, name);
            bone->parent = root.get();
            m.sortedBones.PushBack(bone);
            Watch(bone);
        }
        auto ik = std::make_shared<MMDIK>(&m);
        ik->ikBone = m.bones[1].get();
        m.iks.PushBack(ik);
        m.charBone = std::make_shared<MMDBone>(&m);
        m.leftThumb0MBone = std::make_shared<MMDBone>(&m);
        m.rightThumb0MBone = std::make_shared<MMDBone>(&m);
        auto morph = std::make_shared<MMDMorph>(&m);
        m.morphs.PushBack(morph);
        m.baseMorph = std::make_shared<MMDMorph>(&m);
        auto store = std::make_shared<TextureStore>();
        auto texture = std::make_shared<MMDTexture>();
        // The same texture sits in the store and in the model's list, so it is freed only when
        // both are let go.
        store->entries.PushBack(texture);
        m.textures.PushBack(texture);
        m.toonTextures.PushBack(std::make_shared<MMDTexture>());
        m.SetTextureStore(store);
        m.materials.PushBack(std::make_shared<MMDMaterial>(&m));
        Watch(root);
        Watch(ik);
        Watch(m.charBone);
        Watch(m.leftThumb0MBone);
        Watch(m.rightThumb0MBone);
        Watch(morph);
        Watch(m.baseMorph);
        Watch(store);
        Watch(texture);
        Watch(m.toonTextures[0]);
        Watch(m.materials[0]);

        // Rigid bodies, joints and display frames stand in as probes that
        // log when they are released; the world logs too.
        m.toonTextures.PushBack(Probe<MMDTexture>("toonTextures"));
        m.textures.PushBack(Probe<MMDTexture>("textures"));
        m.joints.PushBack(Probe<MMDJoint>("joints"));
        auto body = Probe<MMDRigidBody>("rigidBodies");
        m.rigidBodies.PushBack(body);
        // One body in two arrays, so "rigidBodies" is logged when the later of the two drops it.
        m.dynamicRigidBodies.PushBack(body);
        m.displayFrames.PushBack(Probe<MMDDisplayFrame>("displayFrames"));
        m.materials.PushBack(Probe<MMDMaterial>("materials"));
        m.bones.PushBack(Probe<MMDBone>("bones"));
        // The deleter still has to delete the world; the log entry is an addition. It writes into
        // the fixture, as the probes do.
        std::shared_ptr<PhysicsWorld> world(new PhysicsWorld, [this](PhysicsWorld* w) {
            released.push_back("physicsWorld");
            delete w;
        });
        m.SetPhysicsWorld(world);
        Watch(world);
    }

    template <typename T>
    void Watch(const std::shared_ptr<T>& record)
    {
        // A weak reference does not keep the record alive, and casting to void lets records of
        // different types share one list.
        watched.push_back(std::weak_ptr<void>(std::static_pointer_cast<void>(record)));
    }

    // A shared reference of the record type that owns only a logger.
    template <typename T>
    std::shared_ptr<T> Probe(const char* label)
    {
        auto logger = std::shared_ptr<int>(new int(0), [this, label](int* p) {
            released.push_back(label);
            delete p;
        });
        Watch(logger);
        // Shares ownership with the logger while the stored pointer is null. Dropping the last
        // copy runs the logger's deleter, but the entry tests as null, so code that clears the
        // arrays must not dereference its elements.
        return std::shared_ptr<T>(logger, static_cast<T*>(nullptr));
    }

    void ExpectEverythingReleased() const
    {
        for (size_t i = 0; i < watched.size(); ++i)
            EXPECT_TRUE(watched[i].expired()) << "record " << i;
    }

    void ExpectReleaseOrder() const
    {
        auto at = [this](const std::string& label) {
            // A label that was not logged gives the length of the list, which lies behind every
            // real position.
            return std::find(released.begin(), released.end(), label) - released.begin();
        };
        // Seven probes and the world make eight. A missing or repeated release ends the check
        // here, before the positions are compared.
        ASSERT_EQ(released.size(), 8u);
        EXPECT_EQ(released.front(), "toonTextures");
        // The world goes last, so joints and bodies are released while it still exists, with
        // joints ahead of the bodies. Materials come after the five groups listed below.
        EXPECT_EQ(released.back(), "physicsWorld");
        EXPECT_LT(at("joints"), at("rigidBodies"));
        for (const char* label : {"textures", "joints", "rigidBodies", "displayFrames", "bones"})
            EXPECT_LT(at(label), at("materials")) << label;
    }

    std::unique_ptr<MMDModel> model;
    std::vector<std::weak_ptr<void>> watched;
    // Declared after the model and so destroyed before it. A test has to clear or reset the model
    // first, or the deleters would write into a vector that is gone.
    std::vector<std::string> released;
};

TEST_F(FilledModel, ClearReleasesEverythingAndKeepsTheSettings)
{
    MMDModel& m = *model;
    m.Clear();
    ExpectEverythingReleased();
    ExpectReleaseOrder();

    // The settings belong to the user's choices and not to the loaded file, so Clear leaves both
    // groups as they were.
    EXPECT_EQ(m.settings.enableIK, 1);
    EXPECT_EQ(Units(m.settings.exportFBXFormat), u"FBX binary (*.fbx)");
    EXPECT_EQ(m.physicsSettings.framePerSecond, 30);

    for (const StringW* s : {&m.filePath, &m.folderPath, &m.modelNameJp, &m.modelNameEn, &m.commentJp, &m.commentEn})
        EXPECT_TRUE(s->Empty());
    EXPECT_EQ(m.fileType, 0u);
    EXPECT_EQ(m.fileVersion, 0.0f);
    for (u8 g : m.pmxGlobals)
        EXPECT_EQ(g, 0);
    EXPECT_EQ(m.ikEnabled, 0);
    EXPECT_EQ(m.pmdAfterIKPass, 0);
    EXPECT_EQ(m.pmxAfterPhysicsPass, 0);
    EXPECT_EQ(m.physicsEnabled, 0);
    EXPECT_EQ(m.ikLoopMinIterations, 0);
    EXPECT_EQ(m.changeCounter, 0u);
    EXPECT_EQ(m.boundingBoxMin, btVector3(0, 0, 0));
    EXPECT_EQ(m.boundingBoxMax, btVector3(0, 0, 0));
    EXPECT_EQ(m.boundingBoxSize, btVector3(0, 0, 0));

    const u32 counts[] = {
        m.positions.Count(), m.normals.Count(), m.tangents.Count(), m.binormals.Count(), m.uvs.Count(),
        m.additionalUVs[0].Count(), m.vertexSkins.Count(), m.indices.Count(), m.materialOfIndex.Count(),
        m.meshGroupResults.Count(), m.materials.Count(), m.bones.Count(), m.sortedBones.Count(), m.iks.Count(),
        m.morphs.Count(), m.displayFrames.Count(), m.rigidBodies.Count(), m.dynamicRigidBodies.Count(),
        m.joints.Count(), m.textures.Count(), m.toonTextures.Count(),
    };
    for (u32 n : counts)
        EXPECT_EQ(n, 0u);
    EXPECT_FALSE(m.rootBone || m.charBone || m.leftThumb0MBone || m.rightThumb0MBone || m.baseMorph ||
                 m.textureStore || m.physicsWorld);

    // A cleared model clears again without harm.
    m.Clear();
    // Still eight, so the second call released nothing again.
    EXPECT_EQ(released.size(), 8u);
}

TEST_F(FilledModel, DestroyingTheModelReleasesEverything)
{
    // Destruction has to give the same release order as Clear, since both are held to the same
    // check.
    model.reset();
    ExpectEverythingReleased();
    ExpectReleaseOrder();
}

TEST(ModelConstruction, StartsEmptyWithUnsetSettings)
{
    MMDModel model;
    // Compares with freshly built settings instead of literal numbers, so changing a default does
    // not break this test.
    const GlobalSettings unset;
    EXPECT_EQ(model.settings.enableIK, unset.enableIK);
    EXPECT_EQ(model.physicsSettings.framePerSecond, BulletPhysicsSettings().framePerSecond);
    EXPECT_EQ(model.fileType, 0u);
    EXPECT_TRUE(model.bones.Empty());
    EXPECT_FALSE(model.physicsWorld);
}

} // namespace
} // namespace VELMORA
