/*
 * Writes scenes to FBX with both encodings, reads them back into a document tree and checks what
 * the file says. The fixture supplies a manager and an empty scene, a builder fills it, and
 * WriteAndRead does the round trip, where writer 0 gives the binary form and writer 1 the ASCII
 * form. The checks cover agreement between the encodings, object counts, ids and connections,
 * repeatable output, header and settings, and the handling of values that cannot be written as
 * they are. The last group also reads the log, so a LogCapture must exist before the write.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "FbxTestScenes.h"
#include "support/FbxReader.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

// Gives each test its own manager and scene. The scene is created through the manager and goes
// away with it, so it needs no separate Destroy.
class FbxLayerDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = FbxManager::Create();
        scene = FbxScene::Create(manager, "");
    }
    void TearDown() override { manager->Destroy(); }

    FbxManager* manager = nullptr;
    FbxScene* scene = nullptr;
};

// The three names at the top level count only at depth 0, and EncryptionType only below it. A node
// of the same name elsewhere still has to match in both files.
bool IsBinaryOnly(const FbxDocNode& node, int depth)
{
    if (depth == 0)
        return node.name == "FileId" || node.name == "CreationTime" || node.name == "Creator";
    return node.name == "EncryptionType";
}

// The two encodings must carry the same tree: names, blocks, and values (as
// numbers or strings; object names in either spelling; the key attribute
// data compared by bit pattern).
void ExpectSameTree(const FbxDocNode& binary, const FbxDocNode& ascii, int depth, const std::string& path)
{
    // A failed assertion ends only this call, so a broken subtree is reported and its siblings are
    // still compared. The size assertions also keep the indexed loops within both lists.
    ASSERT_EQ(binary.name, ascii.name) << path;
    EXPECT_EQ(binary.hasBlock, ascii.hasBlock) << path;
    ASSERT_EQ(binary.values.size(), ascii.values.size()) << path;
    for (std::size_t i = 0; i < binary.values.size(); ++i) {
        const FbxDocValue& b = binary.values[i];
        const FbxDocValue& a = ascii.values[i];
        // The binary file holds these values as floats and the ASCII file as integers. Each float
        // is therefore turned into the integer with the same bits, so 1.0f would compare as
        // 1065353216. Comparing bits also works for patterns that are not ordinary numbers. The
        // branch must come before the general number branches, which would compare by value.
        if (binary.name == "KeyAttrDataFloat") {
            std::vector<i64> bits;
            for (f32 f : std::get<std::vector<f32>>(b))
                bits.push_back(std::bit_cast<i32>(f));
            EXPECT_EQ(bits, DocInts(a).value_or(std::vector<i64>{})) << path;
        } else if (const auto text = DocString(b)) {
            // The fallback text makes a value that is a string in one file and something else in
            // the other show up as a difference.
            EXPECT_EQ(SplitObjectName(*text), SplitObjectName(DocString(a).value_or("?"))) << path;
        } else if (const auto number = DocNumber(b)) {
            EXPECT_EQ(number, DocNumber(a)) << path;
        } else if (const auto numbers = DocNumbers(b)) {
            EXPECT_EQ(numbers, DocNumbers(a)) << path;
        } else if (DocTypeCode(b) == 'C') {
            EXPECT_EQ(std::get<bool>(b), std::get<bool>(a)) << path;
        } else {
            ADD_FAILURE() << path << ": unexpected value type " << DocTypeCode(b);
        }
    }
    // Children that exist only in the binary form are removed first, so that counts and positions
    // line up with the ASCII children.
    std::vector<const FbxDocNode*> kept;
    for (const FbxDocNode& child : binary.children)
        if (!IsBinaryOnly(child, depth))
            kept.push_back(&child);
    ASSERT_EQ(kept.size(), ascii.children.size()) << path;
    for (std::size_t i = 0; i < kept.size(); ++i)
        ExpectSameTree(*kept[i], ascii.children[i], depth + 1, path + "/" + kept[i]->name);
}

TEST_F(FbxLayerDocument, BothEncodingsCarryTheSameTree)
{
    BuildFullScene(scene);
    WrittenScene binary, ascii;
    ASSERT_TRUE(WriteAndRead(manager, scene, 0, binary));
    ASSERT_TRUE(WriteAndRead(manager, scene, 1, ascii));
    EXPECT_TRUE(binary.doc.binary);
    EXPECT_FALSE(ascii.doc.binary);
    ExpectSameTree(binary.doc.root, ascii.doc.root, 0, "");
    for (const char* name : {"FileId", "CreationTime", "Creator"}) {
        EXPECT_NE(binary.doc.Find(name), nullptr) << name;
        EXPECT_EQ(ascii.doc.Find(name), nullptr) << name;
    }
}

TEST_F(FbxLayerDocument, DefinitionsCountEveryObject)
{
    BuildFullScene(scene);
    WrittenScene written;
    ASSERT_TRUE(WriteAndRead(manager, scene, 1, written));
    std::map<std::string, i64> actual;
    for (const FbxDocNode& object : written.doc.Find("Objects")->children)
        ++actual[object.name];
    // The global settings are a top-level node and not a child of Objects, yet the definitions
    // count them, so they are added by hand.
    actual["GlobalSettings"] = 1;

    std::map<std::string, i64> declared;
    i64 sum = 0;
    for (const FbxDocNode* type : written.doc.FindAll("Definitions/ObjectType")) {
        // A missing count becomes -1, which no real count equals, so the map comparison below
        // fails for that type.
        const i64 count = type->Find("Count")->Int(0).value_or(-1);
        declared[type->String(0).value_or("")] = count;
        sum += count;
        // Templates hold only SDK defaults; spot-check the ones that matter.
        if (const FbxDocNode* properties = type->Find("PropertyTemplate/Properties70")) {
            if (type->String(0) == "Model") {
                const FbxDocNode* scaling = FindProperty(*type->Find("PropertyTemplate"), "Lcl Scaling");
                ASSERT_NE(scaling, nullptr);
                // The values of a property record start at index 4, after its name, two type texts
                // and flags. This is the x scale, whose default must be 1.
                EXPECT_EQ(scaling->Number(4), 1.0);
            }
            EXPECT_FALSE(properties->children.empty());
        }
    }
    // Comparing whole maps catches both a type that is declared without objects and one that has
    // objects but no declaration.
    EXPECT_EQ(declared, actual);
    EXPECT_EQ(written.doc.Find("Definitions/Count")->Int(0), sum);
    EXPECT_EQ(actual["Deformer"], 6); // skin, two clusters, blend shape, two channels
    EXPECT_EQ(actual["Video"], 2);
    EXPECT_EQ(actual["Pose"], 1);
}

TEST_F(FbxLayerDocument, IdsAreUniqueAndEveryConnectionResolves)
{
    BuildFullScene(scene);
    WrittenScene written;
    ASSERT_TRUE(WriteAndRead(manager, scene, 0, written));
    const FbxDocument& doc = written.doc;
    const std::size_t objects = doc.Find("Objects")->children.size();
    const std::map<i64, const FbxDocNode*> byId = doc.ObjectsById();
    // Objects with the same id would fall together in the map and make it smaller than the list.
    EXPECT_EQ(byId.size(), objects);
    // The id 0 stands for the root node, which is not written as an object. An object using it
    // could not be told from the root in a connection.
    EXPECT_EQ(byId.count(0), 0u);
    const i64 documentId = doc.Find("Documents/Document")->Int(0).value_or(0);
    EXPECT_NE(documentId, 0);
    EXPECT_EQ(byId.count(documentId), 0u);
    EXPECT_EQ(doc.Find("Documents/Document/RootNode")->Int(0), 0);

    std::set<i64> connected;
    for (const FbxConnection& c : doc.Connections()) {
        // An assertion, because the lookup with at below would throw for an unknown child.
        ASSERT_EQ(byId.count(c.child), 1u) << c;
        connected.insert(c.child);
        connected.insert(c.parent);
        if (c.parent == 0) {
            EXPECT_EQ(byId.at(c.child)->name, "Model") << c; // only models hang under the root
        } else {
            EXPECT_EQ(byId.count(c.parent), 1u) << c;
        }
    }
    // Every object but the bind pose takes part in the graph.
    for (const auto& [id, object] : byId)
        EXPECT_TRUE(object->name == "Pose" || connected.count(id)) << object->name << " " << id;
}

TEST_F(FbxLayerDocument, OutputIsTheSameForTheSameScene)
{
    BuildFullScene(scene);
    // A second scene with the same content in its own manager occupies other addresses. Ids or an
    // order derived from pointers would make its bytes differ, and a counter kept between writes
    // would already show in the second write of the first scene.
    FbxManager* otherManager = FbxManager::Create();
    FbxScene* other = FbxScene::Create(otherManager, "");
    BuildFullScene(other);
    for (int writer : {0, 1}) {
        WrittenScene first, again, rebuilt;
        ASSERT_TRUE(WriteAndRead(manager, scene, writer, first));
        ASSERT_TRUE(WriteAndRead(manager, scene, writer, again));
        ASSERT_TRUE(WriteAndRead(otherManager, other, writer, rebuilt));
        // Compared inside EXPECT_TRUE so that a failure prints the writer and not two whole files.
        EXPECT_TRUE(first.bytes == again.bytes) << writer;
        EXPECT_TRUE(first.bytes == rebuilt.bytes) << writer;
    }
    otherManager->Destroy();
}

TEST_F(FbxLayerDocument, HeaderAndGlobalSettings)
{
    BuildFullScene(scene);
    for (int writer : {0, 1}) {
        SCOPED_TRACE(writer);
        WrittenScene written;
        ASSERT_TRUE(WriteAndRead(manager, scene, writer, written));
        const FbxDocument& doc = written.doc;
        EXPECT_EQ(doc.version, 7400u);
        EXPECT_EQ(doc.Find("FBXHeaderExtension/FBXVersion")->Int(0), 7400);
        // Takes the first line with its line break. If there is none, the sum wraps round to 0 and
        // the text is empty, which fails for the ASCII writer.
        const std::string first = written.bytes.substr(0, written.bytes.find('\n') + 1);
        if (writer == 1)
            EXPECT_EQ(first, "; FBX 7.4.0 project file\n");
        else
            EXPECT_EQ(written.bytes.substr(0, 23), std::string("Kaydara FBX Binary  \0\x1a\0", 23));

        const FbxDocNode* meta = doc.Find("FBXHeaderExtension/SceneInfo/MetaData");
        ASSERT_NE(meta, nullptr);
        const std::pair<const char*, const char*> texts[] = {{"Title", "Title"},       {"Subject", "Subject"},
                                                             {"Author", "Author"},     {"Keywords", "Keywords"},
                                                             {"Revision", "0.0.0"},   {"Comment", "No comments."}};
        for (const auto& [field, text] : texts)
            EXPECT_EQ(meta->Find(field)->String(0), text) << field;
        const FbxDocNode* info = doc.Find("FBXHeaderExtension/SceneInfo");
        EXPECT_EQ(FindProperty(*info, "DocumentUrl")->String(4), "scene.fbx");
        // A fixed stamp, never the clock's.
        EXPECT_EQ(doc.Find("FBXHeaderExtension/CreationTimeStamp/Year")->Int(0), 1970);

        const FbxDocNode* global = doc.Find("GlobalSettings");
        struct Setting {
            const char* name;
            f64 value;
        };
        for (const Setting& s : {Setting{"UpAxis", 1}, Setting{"UpAxisSign", 1}, Setting{"FrontAxis", 2},
                                 Setting{"CoordAxis", 0}, Setting{"UnitScaleFactor", 1}, Setting{"TimeMode", 6},
                                 Setting{"TimeSpanStart", 0}, Setting{"TimeSpanStop", 0}})
            EXPECT_EQ(FindProperty(*global, s.name)->Number(4), s.value) << s.name;
    }
}

TEST_F(FbxLayerDocument, TimelineDefaultsToTheStacksSpans)
{
    FbxNode* node = FbxNode::Create(scene, "n");
    scene->GetRootNode()->AddChild(node);
    scene->GetGlobalSettings().SetSystemUnit(FbxSystemUnit::m);
    // The longer stack comes first, so taking the span of the last stack would give 1 second
    // instead of 2. The expected result is the union of both, from 0.5 to 2 seconds.
    for (const double stop : {2.0, 1.0}) {
        FbxAnimStack* stack = FbxAnimStack::Create(scene, "s");
        FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "l");
        stack->AddMember(layer);
        FbxAnimCurve* curve = node->LclRotation.GetCurve(layer, "Y", true);
        for (const double seconds : {0.5, stop}) {
            FbxTime time;
            time.SetSecondDouble(seconds);
            curve->KeyAdd(time);
        }
    }
    WrittenScene written;
    ASSERT_TRUE(WriteAndRead(manager, scene, 1, written));
    const FbxDocNode* global = written.doc.Find("GlobalSettings");
    // Time is written in ticks, 46186158000 to the second, so the start is 23093079000 and the
    // stop 92372316000.
    EXPECT_EQ(FindProperty(*global, "TimeSpanStart")->Number(4), 0.5 * 46186158000.0);
    EXPECT_EQ(FindProperty(*global, "TimeSpanStop")->Number(4), 2.0 * 46186158000.0);
    // The scale factor is counted in centimetres, so a scene in metres gives 100.
    EXPECT_EQ(FindProperty(*global, "UnitScaleFactor")->Number(4), 100.0);
}

TEST_F(FbxLayerDocument, NonFiniteValuesAreWrittenAsZeroWithOneWarning)
{
    const SkinScene skin = BuildSkinScene(scene);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Five bad numbers are planted in four kinds of data: two in this point, one in the
    // translation, one as a cluster weight and one as a curve key. The finite 2.0 between two bad
    // ones must survive.
    skin.mesh.mesh->SetControlPointAt(FbxVector4(nan, 2.0, -inf), 1);
    skin.spine->LclTranslation.Set(FbxDouble3(inf, 1.0, 0.0));
    skin.spineCluster->AddControlPointIndex(0, nan);
    FbxAnimStack* stack = FbxAnimStack::Create(scene, "s");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "l");
    stack->AddMember(layer);
    FbxAnimCurve* curve = skin.hips->LclRotation.GetCurve(layer, "X", true);
    curve->KeySetValue(curve->KeyAdd(FbxTime(0)), std::numeric_limits<float>::quiet_NaN());

    for (int writer : {0, 1}) {
        SCOPED_TRACE(writer);
        // Created anew for each writer, and both must report 5, so the count has to start again
        // with every write.
        LogCapture log;
        WrittenScene written;
        ASSERT_TRUE(WriteAndRead(manager, scene, writer, written));
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0], "[Warning] FBX export: 5 non-finite numbers written as 0.");
        const FbxDocument& doc = written.doc;
        const std::vector<f64> vertices =
            OnlyObjectNamed(doc, "Geometry", "U_CharMesh")->Find("Vertices")->Numbers(0).value();
        // Vertices are stored as a flat list, so control point 1 takes the entries 3 to 5.
        EXPECT_EQ(std::vector<f64>(vertices.begin() + 3, vertices.begin() + 6), (std::vector<f64>{0, 2, 0}));
        const FbxDocNode* spine = OnlyObjectNamed(doc, "Model", "Spine");
        EXPECT_EQ(FindProperty(*spine, "Lcl Translation")->Number(4), 0.0);
        EXPECT_EQ(doc.FindAll("Objects/AnimationCurve")[0]->Find("KeyValueFloat")->Numbers(0),
                  (std::vector<f64>{0}));
        // Only the ASCII file can be searched this way, as the bytes of a binary file may spell
        // these letters by chance.
        if (writer == 1) {
            EXPECT_EQ(written.bytes.find("nan"), std::string::npos);
            EXPECT_EQ(written.bytes.find("inf"), std::string::npos);
        }
    }
    // A clean scene logs nothing.
    FbxScene* clean = FbxScene::Create(manager, "");
    // A separate scene is needed because writing replaces the bad numbers in the output and the
    // first scene may still hold them.
    BuildSkinScene(clean);
    LogCapture log;
    WrittenScene written;
    ASSERT_TRUE(WriteAndRead(manager, clean, 0, written));
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(FbxLayerDocument, ClusterEntriesOutsideTheMeshAreLeftOut)
{
    const SkinScene skin = BuildSkinScene(scene);
    // The valid indexes run from 0 to 4, so 5 is the first one past the end, and -1 below tests
    // the other side.
    skin.spineCluster->AddControlPointIndex(5, 1.0);  // the mesh has 5 control points
    skin.spineCluster->AddControlPointIndex(-1, 1.0);
    LogCapture log;
    WrittenScene written;
    ASSERT_TRUE(WriteAndRead(manager, scene, 0, written));
    const FbxDocNode* cluster = OnlyObjectNamed(written.doc, "Deformer", "Spine");
    EXPECT_EQ(cluster->Find("Indexes")->Ints(0), (std::vector<i64>{2, 3, 4}));
    // The indexes and weights are parallel lists, so an entry has to leave both. With one list
    // longer than the other, the remaining weights would no longer match their points.
    EXPECT_EQ(cluster->Find("Weights")->Numbers(0)->size(), 3u);
    EXPECT_TRUE(log.Contains("[Warning] FBX export: 2 skin weights naming no vertex left out."));
}

} // namespace
} // namespace VELMORA
