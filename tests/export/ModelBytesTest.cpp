/*
 * Builds small models in memory, has FillModelBytes and FillExtraBytes turn them into chunk
 * tables, and reads single records back through ChunkView by record and slot number. The slot
 * numbers and record widths are the layout of the side files, so a change in field order shows up
 * here. Model data is held with z mirrored against the file's frame, which is why many expected
 * values have a changed sign. Floats are compared by their bits where the sign of a zero matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "SideFileModel.h"
#include "export/ChunkTableWriter.h"
#include "export/WriteModelBytes.h"

namespace VELMORA {
namespace {

// Comparing floats with == takes 0.0 and -0.0 as equal; their bits, 0x00000000 and 0x80000000,
// differ. The memcpy reads them without breaking the aliasing rules.
u32 Bits(f32 v)
{
    u32 bits = 0;
    std::memcpy(&bits, &v, 4);
    return bits;
}

// Bit-exact: the side files keep signed zeros.
#define EXPECT_SAME_FLOAT(a, b) EXPECT_EQ(Bits(a), Bits(b)) << (a) << " vs " << (b)

TEST(ModelBytes, HeaderAndTheSevenChunksEvenWhenEmpty)
{
    struct Case {
        i32 localAxisFlag;
        i32 morphRenameFlag;
        i32 option;
    };
    // The two flags fold into one header number: localAxisFlag gives 2 whatever the other flag
    // says, morphRenameFlag alone gives 1, and neither gives 0.
    const Case cases[] = {{1, 1, 2}, {1, 0, 2}, {0, 1, 1}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        SideFileModel m;
        m.config.globalSettings.localAxisFlag = c.localAxisFlag;
        m.config.globalSettings.morphRenameFlag = c.morphRenameFlag;
        m.config.globalSettings.vertexScale = 8.0;
        m.config.globalSettings.importScale = 0.01;
        ChunkTableWriter writer;
        FillModelBytes(writer, *m.model, m.config);
        EXPECT_EQ(writer.magic, ChunkTableWriter::Tag("MDL1"));
        ASSERT_EQ(writer.headerInts.Count(), 5u);
        EXPECT_EQ(writer.headerInts[0], 2u);
        EXPECT_EQ(writer.headerInts[2], static_cast<u32>(c.option));
        ASSERT_EQ(writer.headerFloats.Count(), 3u);
        // The settings are doubles and the header holds floats, so 0.01 must arrive as the nearest
        // float, 0.01f.
        EXPECT_EQ(writer.headerFloats[1], 8.0f);
        EXPECT_EQ(writer.headerFloats[2], 0.01f);
        const char* tags[] = {"MATR", "BONE", "IK__", "MRPH", "DISP", "RGBD", "JOIN"};
        ASSERT_EQ(writer.chunkTags.Count(), 7u);
        for (u32 i = 0; i < 7; ++i) {
            EXPECT_EQ(writer.chunkTags[i], ChunkTableWriter::Tag(tags[i]));
            // An empty chunk keeps its place in the table but reports a width of 0, not the width
            // its records would have, such as 16 ints for bones.
            EXPECT_EQ(writer.chunkRecordCounts[i], 0u);
            EXPECT_EQ(writer.chunkIntsPerRecord[i], 0u);
        }
    }
}

TEST(ModelBytes, VertexMorphOffsetsAreScaledAndTurnedAboutY)
{
    SideFileModel m;
    m.config.globalSettings.importScale = 0.01;
    m.config.globalSettings.vertexScale = 8.0;
    // Only the base skin below needs this position: its offsets are absolute and are turned into
    // differences from it.
    m.model->positions.PushBack(btVector3(10, 20, 30));
    m.model->positions.PushBack(btVector3(0, 0, 0));
    MMDMorph& morph = m.AddMorph(u"smile", MMDMorph::kVertex);
    morph.targetIndices.PushBack(0);
    morph.offsets.PushBack(btVector3(1, 2, 3)); // file frame (1, 2, -3)
    morph.targetIndices.PushBack(1);
    morph.offsets.PushBack(btVector3(0, 1, 0));
    // A PMD-style base skin that differs from the model: absolute positions.
    MMDMorph& base = m.AddMorph(u"base", MMDMorph::kVertex);
    base.isBase = 1;
    base.targetIndices.PushBack(0);
    // Less the model's position (10, 20, 30) this leaves (1, 2, 3), so record 1 must hold the same
    // three floats as the smile morph.
    base.offsets.PushBack(btVector3(11, 22, 33));
    // One that equals the model gets no record.
    MMDMorph& same = m.AddMorph(u"base2", MMDMorph::kVertex);
    same.isBase = 1;
    same.baseMatchesModel = 1;
    // Kinds above 8 are kept without items.
    MMDMorph& flip = m.AddMorph(u"flip", MMDMorph::kFlip);
    flip.targetIndices.PushBack(0);
    // One item is given on purpose; the record must still report 0 items and two empty lists.
    flip.groupWeights.PushBack(1);

    ChunkTableWriter writer;
    FillModelBytes(writer, *m.model, m.config);
    const ChunkView view(writer, "MRPH");
    // Four morphs go in and base2 is dropped, so the records are smile, base and flip, and flip is
    // record 2 although it was added fourth.
    ASSERT_EQ(view.Records(), 3u);
    EXPECT_EQ(view.IntsPerRecord(), 10u);
    EXPECT_EQ(view.FloatsPerRecord(), 0u);

    // The scales are multiplied as doubles and narrowed once. Narrowing each factor first could
    // change the last bit and fail the exact comparisons.
    const f32 s = static_cast<f32>(0.01 * 8.0);
    EXPECT_EQ(view.Int(0, 4), 1); // kind
    EXPECT_EQ(view.Int(0, 5), 2); // items
    EXPECT_EQ(view.ListCount(0, 0), 2u);
    EXPECT_EQ(view.ListCount(0, 1), 6u);
    EXPECT_EQ(view.ListInt(0, 0), 0);
    // The held (1, 2, 3) is (1, 2, -3) in the file's frame, and a half turn about y makes it (-1,
    // 2, 3). Times 0.08 that is (-0.08, 0.16, 0.24).
    EXPECT_SAME_FLOAT(view.ListFloat(0, 0), -(1.0f * s));
    EXPECT_SAME_FLOAT(view.ListFloat(0, 1), 2.0f * s);
    EXPECT_SAME_FLOAT(view.ListFloat(0, 2), 3.0f * s);
    EXPECT_NEAR(view.ListFloat(0, 0), -0.08f, 1e-7);
    EXPECT_NEAR(view.ListFloat(0, 2), 0.24f, 1e-7);
    // The zero x and z of the second offset must both come out as minus zero, which an ordinary
    // float comparison couldn't tell from plus zero.
    EXPECT_SAME_FLOAT(view.ListFloat(0, 3), -0.0f);
    EXPECT_SAME_FLOAT(view.ListFloat(0, 4), s);
    EXPECT_SAME_FLOAT(view.ListFloat(0, 5), -0.0f);

    EXPECT_EQ(view.Int(1, 0), 1); // additionalFlags of a base morph
    EXPECT_SAME_FLOAT(view.ListFloat(1, 0), -(1.0f * s));
    EXPECT_SAME_FLOAT(view.ListFloat(1, 1), 2.0f * s);
    EXPECT_SAME_FLOAT(view.ListFloat(1, 2), 3.0f * s);

    EXPECT_EQ(view.String(2, 1), "flip");
    EXPECT_EQ(view.Int(2, 5), 0);
    EXPECT_EQ(view.ListCount(2, 0), 0u);
    EXPECT_EQ(view.ListCount(2, 1), 0u);
}

TEST(ModelBytes, BoneRecordsOfFileAndGeneratedBones)
{
    SideFileModel m;
    auto root = std::make_shared<MMDBone>(m.model.get());
    m.model->SetRootBone(root);
    MMDBone& a = m.AddBone(u"a", btVector3(1, 2, 0));
    a.sortedBoneID = 5;
    a.parentBoneID = 3;
    a.flags = kBoneRotate | kBoneTranslate;
    MMDBone& b = m.AddBone(u"b", btVector3(1, 2, 3));
    b.flags = kBoneInherenceRotate;
    b.inherenceParentBoneID = 0;
    b.inherenceWeight = 0.5f;
    b.isKnee = 1;
    m.model->charBone = std::make_shared<MMDBone>(m.model.get());
    m.model->rightThumb0MBone = std::make_shared<MMDBone>(m.model.get());
    m.model->rightThumb0MBone->flags = 0x1E;

    ChunkTableWriter writer;
    FillModelBytes(writer, *m.model, m.config);
    const ChunkView view(writer, "BONE");
    // File bones, then the root (index -1), the character bone and the
    // right thumb base.
    ASSERT_EQ(view.Records(), 5u);
    EXPECT_EQ(view.IntsPerRecord(), 16u);
    EXPECT_EQ(view.FloatsPerRecord(), 13u);
    EXPECT_EQ(view.Int(0, 4), 3);
    // sortedBoneID in two slots.
    EXPECT_EQ(view.Int(0, 5), 5);
    EXPECT_EQ(view.Int(0, 6), 5);
    // The z of an origin is mirrored, so 3 becomes -3, but a z of 0 must stay plus zero. A bare
    // negation would give -0.0 and fail here.
    EXPECT_SAME_FLOAT(view.Float(0, 2), 0.0f);
    EXPECT_SAME_FLOAT(view.Float(1, 2), -3.0f);
    EXPECT_EQ(view.Int(0, 11), -1); // no inheritance flag
    EXPECT_EQ(view.Int(1, 11), 0);
    EXPECT_EQ(view.Float(1, 3), 0.5f);
    EXPECT_EQ(view.Int(1, 0), 1); // knee: limited about x
    // Slots are read back as signed ints, so a value with the top bit set comes out negative; the
    // cast restores the bit pattern. These high bits tell the root, the character bone and the
    // thumb base apart.
    EXPECT_EQ(static_cast<u32>(view.Int(2, 0)), 0x80000000u);
    EXPECT_EQ(static_cast<u32>(view.Int(3, 0)), 0xC0000000u);
    EXPECT_EQ(static_cast<u32>(view.Int(4, 0)), 0x88000000u);
    EXPECT_EQ(view.Int(4, 9), -1);   // transformLayerID
    EXPECT_EQ(view.Int(4, 10), 0x1E); // its flags

    // A root that is one of the file bones is not listed again.
    root->index = 0;
    // Index 0 is that of bone "a", so the root now counts as listed and the records drop from 5 to
    // 4. A fresh writer keeps the chunks of the first fill out of the count.
    ChunkTableWriter again;
    FillModelBytes(again, *m.model, m.config);
    EXPECT_EQ(ChunkView(again, "BONE").Records(), 4u);
}

TEST(ModelBytes, PmdBonesAndVertexRecordsOfEveryDeformKind)
{
    SideFileModel m(1);
    m.AddBone(u"center").boneType = 1;
    m.model->leftThumb0MBone = std::make_shared<MMDBone>(m.model.get());
    struct Kind {
        u32 transform;
        u32 ints;
        u32 floats;
    };
    // Expected list lengths for each deform kind. Kind 1 has two bones and one weight; kind 3 has
    // two bones and ten floats, the weight and three vectors of three. The unknown kind 9 gets
    // empty lists but still a record.
    const Kind kinds[] = {{0, 1, 0}, {1, 2, 1}, {2, 4, 4}, {3, 2, 10}, {4, 4, 4}, {9, 0, 0}};
    for (const Kind& k : kinds) {
        VertexSkin skin;
        skin.boneTransform = k.transform;
        skin.noEdge = 1;
        skin.sdefC[2] = 2;
        m.model->vertexSkins.PushBack(skin);
        m.model->positions.PushBack(btVector3(1, 2, 3));
        m.model->normals.PushBack(btVector3(0, 0, 1));
        m.model->uvs.PushBack(TexCoord{0.25f, 0.75f});
    }

    ChunkTableWriter model;
    FillModelBytes(model, *m.model, m.config);
    const ChunkView bones(model, "BONE");
    ASSERT_EQ(bones.Records(), 2u);
    // PMD bone records are narrower than the 16 ints and 13 floats of the model in the previous
    // test.
    EXPECT_EQ(bones.IntsPerRecord(), 15u);
    EXPECT_EQ(bones.FloatsPerRecord(), 4u);
    EXPECT_EQ(bones.Int(0, 9), 1);
    EXPECT_EQ(static_cast<u32>(bones.Int(1, 0)), 0x08000000u);
    EXPECT_EQ(bones.Int(1, 9), 0); // a thumb base rotates only

    ChunkTableWriter extra;
    FillExtraBytes(extra, *m.model, m.config);
    EXPECT_EQ(extra.magic, ChunkTableWriter::Tag("EXT1"));
    EXPECT_EQ(extra.headerInts[2], 0u);
    EXPECT_EQ(extra.headerInts[3], 6u);
    const ChunkView vertices(extra, "VTX_");
    ASSERT_EQ(vertices.Records(), 6u);
    EXPECT_EQ(vertices.IntsPerRecord(), 4u);
    EXPECT_EQ(vertices.FloatsPerRecord(), 9u);
    EXPECT_EQ(vertices.BytesPerRecord(), 1u);
    for (u32 i = 0; i < 6; ++i) {
        SCOPED_TRACE(kinds[i].transform);
        EXPECT_EQ(vertices.ListCount(i, 0), kinds[i].ints);
        EXPECT_EQ(vertices.ListCount(i, 1), kinds[i].floats);
        EXPECT_EQ(vertices.Int(i, 0), 1);
        // The floats run position, normal, texture coordinates, so slots 2 and 5 are the two
        // mirrored z values. Slot 7 is v, written as held: 0.75, not 0.25.
        EXPECT_EQ(vertices.Float(i, 2), -3.0f);
        EXPECT_EQ(vertices.Float(i, 5), -1.0f);
        EXPECT_EQ(vertices.Float(i, 7), 0.75f);
        // The kind is stored as given, even the unknown 9.
        EXPECT_EQ(vertices.Byte(i, 0), static_cast<u8>(kinds[i].transform));
    }
    // The SDEF vectors follow the weight, mirrored back.
    EXPECT_EQ(vertices.ListFloat(3, 3), -2.0f);
}

} // namespace
} // namespace VELMORA
