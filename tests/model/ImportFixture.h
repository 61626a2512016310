/*
 * Feeds PMX or PMD bytes held in memory straight to the importer's parsers and helps a test judge
 * what came out. Both read methods take the same path: prepare the model, wrap the bytes in a
 * stream, parse, finish the import, and return the parser's answer. They share the one model and
 * world made in SetUp, so a second read in a test replaces the first. Afterwards a test can search
 * the log, ask whether the model was left empty, or check the index fields of all its records.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/XMLConfig.h"
#include "foundation/ByteStream.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDDisplayFrame.h"
#include "model/read/MMDImporter.h"
#include "model/physics/MMDJoint.h"
#include "model/records/MMDMaterial.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"
#include "model/physics/MMDRigidBody.h"
#include "model/physics/PhysicsWorld.h"
#include "model/records/TextureStore.h"
#include "prepare/ModelImport.h"
#include "support/LogCapture.h"

namespace VELMORA {

inline std::u16string Units(const StringW& s)
{
    return std::u16string(s.CStr(), s.Length());
}

// A configuration at its defaults, a physics world and a model prepared as
// the import prepares it, so the readers can be handed bytes directly. The
// model is emptied and released before the world. Every log line is kept.
class ImportFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Validated before Create, so the world is built from checked settings.
        config.globalSettings.Validate();
        config.bulletPhysics.Validate();
        world = std::make_shared<PhysicsWorld>();
        world->Create(config);
        model = std::make_shared<MMDModel>();
    }

    // Also runs when a derived fixture skipped before this SetUp made the
    // model.
    void TearDown() override
    {
        if (model)
            model->Clear();
        model.reset();
        world.reset();
    }

    // What the import sets before it reads.
    void Prepare()
    {
        // Clearing comes first, so that a second read in the same test does not add its records to
        // those of the first.
        model->Clear();
        model->SetSettings(config.globalSettings);
        model->physicsSettings = config.bulletPhysics;
        model->SetPhysicsWorld(world);
        model->SetRootBone(std::make_shared<MMDBone>(model.get()));
        model->SetTextureStore(std::make_shared<TextureStore>());
    }

    static ByteStream StreamOf(const std::vector<u8>& bytes)
    {
        ByteStream stream;
        // The size is narrowed to u32, so the input has to stay below 4 GiB.
        stream.WriteBytes(bytes.data(), static_cast<u32>(bytes.size()));
        return stream;
    }

    // FinishImport runs even when the parse failed, as its result is already kept in `read`; the
    // return value tells of the parse alone.
    bool ReadPmx(const std::vector<u8>& bytes)
    {
        Prepare();
        ByteStream stream = StreamOf(bytes);
        const bool read = MMDImporter::ParsePMX(*model, config, stream);
        FinishImport(*model, config);
        return read;
    }

    // Same order as ReadPmx, with the PMD parser.
    bool ReadPmd(const std::vector<u8>& bytes)
    {
        Prepare();
        ByteStream stream = StreamOf(bytes);
        const bool read = MMDImporter::ParsePMD(*model, config, stream);
        FinishImport(*model, config);
        return read;
    }

    // The fixture does not empty the log between reads, so a line from an earlier read in the same
    // test counts too.
    bool Logged(const std::string& line) const { return log.Contains(line); }

    // How many lines start with `prefix`.
    size_t CountLines(const std::string& prefix) const
    {
        size_t n = 0;
        // rfind with position 0 can match only at the start of the line: "bone" counts "bone 3"
        // but not "a bone". An empty prefix counts every line.
        for (const std::string& line : log.lines)
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    // Prepare sets a new texture store before each read, so after a read this holds only if the
    // store was dropped again. The root bone is not looked at.
    bool Cleared() const
    {
        return model->fileType == 0 && model->positions.Empty() && model->bones.Empty() && !model->textureStore;
    }

    // Declared first, so it is built before the other members and destroyed after them.
    LogCapture log;
    XMLConfig config;
    std::shared_ptr<PhysicsWorld> world;
    std::shared_ptr<MMDModel> model;
};

// With a count of 3, the values -1, 0 and 2 pass while -2 and 3 fail; with a count of 0 only -1
// passes.
inline bool IndexOk(i32 index, u32 count)
{
    return index == -1 || (index >= 0 && static_cast<u32>(index) < count);
}

// Every index the model keeps is -1 or names an existing record.
inline void ExpectIndicesInRange(const MMDModel& m)
{
    // Triangle indices are unsigned and have no "none" value, so here -1 is not accepted.
    const u32 vertices = m.positions.Count();
    for (u32 index : m.indices)
        EXPECT_LT(index, vertices);
    for (const VertexSkin& skin : m.vertexSkins)
        for (i32 bone : skin.boneIndices)
            EXPECT_TRUE(IndexOk(bone, m.bones.Count())) << bone;
    for (const auto& bone : m.bones) {
        EXPECT_TRUE(IndexOk(bone->originalParentBoneID, m.bones.Count()));
        EXPECT_TRUE(IndexOk(bone->childBoneID, m.bones.Count()));
        EXPECT_TRUE(IndexOk(bone->inherenceParentBoneID, m.bones.Count()));
    }
    // A model without a store counts as having no textures, which leaves -1 as the one valid
    // texture index.
    const u32 textures = m.textureStore ? m.textureStore->Count() : 0;
    for (const auto& material : m.materials) {
        EXPECT_TRUE(IndexOk(material->textureID, textures));
        EXPECT_TRUE(IndexOk(material->additionalTextureID, textures));
        EXPECT_TRUE(IndexOk(material->toonTextureID, textures));
    }
    for (const auto& morph : m.morphs) {
        // The kind of a morph decides which list its targets point into; kinds not named here fall
        // through to the vertices. In a model with 5 bones, target 4 of a bone morph passes and 5
        // fails, however many vertices there are.
        const u32 kind = morph->morphType;
        const u32 limit = kind == MMDMorph::kGroup || kind == MMDMorph::kFlip ? m.morphs.Count()
                          : kind == MMDMorph::kBone                           ? m.bones.Count()
                          : kind == MMDMorph::kMaterial                       ? m.materials.Count()
                          : kind == MMDMorph::kImpulse                        ? m.rigidBodies.Count()
                                                                              : vertices;
        for (i32 target : morph->targetIndices)
            EXPECT_TRUE(IndexOk(target, limit)) << "morph kind " << kind << " target " << target;
    }
    // Item type 0 points into the bones, any other type into the morphs.
    for (const auto& frame : m.displayFrames)
        for (const DisplayFrameItem& item : frame->itemList)
            EXPECT_TRUE(IndexOk(item.index, item.type == 0 ? m.bones.Count() : m.morphs.Count()));
    for (const auto& body : m.rigidBodies)
        EXPECT_TRUE(IndexOk(body->boneIndex, m.bones.Count()));
    for (const auto& joint : m.joints) {
        EXPECT_TRUE(IndexOk(joint->rigidBodyIndexA, m.rigidBodies.Count()));
        EXPECT_TRUE(IndexOk(joint->rigidBodyIndexB, m.rigidBodies.Count()));
    }
}

} // namespace VELMORA
