/*
 * Builds the model's binary side file as a table of chunks, one per kind of record. FillModelBytes
 * sets the magic, the header and the record bases, then runs the chunk writers in a fixed order,
 * and WriteModelBytes saves the result. A record is the pushes between BeginRecord and EndRecord;
 * it carries no field names, so the order of the pushes is its layout. Text goes in as string
 * numbers, and data of varying length goes to the list.
 */
#include "export/WriteModelBytes.h"

#include "config/XMLConfig.h"
#include "export/ChunkTableWriter.h"
#include "export/FileFrame.h"
#include "export/GeneratedBoneList.h"
#include "export/ModelBytesHeader.h"
#include "export/SideFile.h"
#include "foundation/NumberText.h"
#include "foundation/TextConvert.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDDisplayFrame.h"
#include "model/records/MMDIK.h"
#include "model/physics/MMDJoint.h"
#include "model/records/MMDMaterial.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"
#include "model/physics/MMDRigidBody.h"

namespace VELMORA {

namespace {

// Values of model.fileType. They choose the second half of a bone record; with another value the
// record ends after the common part.
constexpr u32 kPmd = 1;
constexpr u32 kPmx = 2;

void PushName(ChunkTableWriter& writer, const StringW& name)
{
    // The record holds the number AddString returns, not the text itself.
    writer.PushUInt(writer.AddString(ToUtf8(name)));
}

void PushName(ChunkTableWriter& writer, const StringA& name)
{
    writer.PushUInt(writer.AddString(name));
}

void PushVector(ChunkTableWriter& writer, const btVector3& v)
{
    // A btVector3 holds four floats; 3 leaves out the unused w.
    writer.PushFloats(v, 3);
}

i32 BoneIndex(const MMDBone* bone)
{
    // -1 marks a missing bone, as 0 would read as a bone index.
    return bone ? bone->index : -1;
}

void WriteMaterials(ChunkTableWriter& writer, const MMDModel& model)
{
    writer.BeginChunk("MATR");
    for (u32 i = 0; i < model.materials.Count(); ++i) {
        const MMDMaterial& material = *model.materials[i];
        writer.BeginRecord();
        // Records in this file start with a flag word. Materials have no flag to put there, and
        // neither do IK chains and joints, so those write 0.
        writer.PushInt(0);
        PushName(writer, material.nameJp);
        PushName(writer, material.nameEn);
        // The third name is the material's position as text: the material at index 5 gets "5".
        PushName(writer, IntToString(static_cast<i32>(i)));
        writer.PushUInt(material.flags);
        writer.PushUInt(material.sphereMode);
        writer.PushUInt(material.toonID);
        writer.PushInt(material.textureID);
        writer.PushInt(material.additionalTextureID);
        writer.PushInt(material.toonTextureID);
        writer.PushUInt(material.numIndex);
        writer.PushFloats(material.diffuse, 4);
        writer.PushFloats(material.specular, 3);
        writer.PushFloat(material.shiness);
        writer.PushFloats(material.ambient, 3);
        writer.PushFloats(material.edgeColor, 4);
        writer.PushFloat(material.edgeSize);
        writer.EndRecord();
    }
}

// The part every bone record starts with.
void PushBoneCommon(ChunkTableWriter& writer, const MMDBone& bone, u32 additionalFlags)
{
    writer.PushUInt(additionalFlags);
    PushName(writer, bone.nameJp);
    PushName(writer, bone.nameEn);
    PushName(writer, bone.skeletonName);
    writer.PushInt(bone.parentBoneID);
    // Two slots of the same number.
    writer.PushInt(bone.sortedBoneID);
    writer.PushInt(bone.sortedBoneID);
    writer.PushInt(bone.originalParentBoneID);
    writer.PushInt(bone.originalSortedBoneID);
    PushVector(writer, FilePosition(bone.origin));
}

// The three axes are pushed without a look at the bone's flags, so PMX bone records all have the
// same fields; the flags word tells a reader which axes count.
void PushPmxAxes(ChunkTableWriter& writer, const MMDBone& bone)
{
    PushVector(writer, FilePosition(bone.Axes().localAxisX));
    PushVector(writer, FilePosition(bone.Axes().localAxisZ));
    PushVector(writer, FilePosition(bone.Axes().fixedAxis));
}

void WriteFileBone(ChunkTableWriter& writer, const MMDModel& model, const MMDBone& bone)
{
    writer.BeginRecord();
    // Knee bones are the ones whose rotation is limited about x.
    PushBoneCommon(writer, bone, bone.isKnee != 0 ? 1 : 0);
    // PMD adds 4 values, PMX adds 5 and the 9 floats of the axes. WriteGeneratedBoneRecord has to
    // push the same number in the same order, because both kinds of record share the "BONE" chunk.
    if (model.fileType == kPmd) {
        writer.PushUInt(bone.boneType);
        writer.PushInt(bone.childBoneID);
        writer.PushInt(bone.targetBoneID);
        writer.PushFloat(bone.followCoef);
    } else if (model.fileType == kPmx) {
        // The parent id counts just when the bone inherits a rotation or a translation; otherwise
        // the slot holds -1. The weight is written either way.
        const bool inherits = (bone.flags & (kBoneInherenceRotate | kBoneInherenceTranslate)) != 0;
        writer.PushUInt(bone.transformLayerID);
        writer.PushUInt(bone.flags);
        writer.PushInt(inherits ? bone.inherenceParentBoneID : -1);
        writer.PushFloat(bone.inherenceWeight);
        writer.PushInt(bone.externalID);
        PushPmxAxes(writer, bone);
    }
    writer.EndRecord();
}

void WriteBones(ChunkTableWriter& writer, const MMDModel& model)
{
    writer.BeginChunk("BONE");
    // File bones come first and none is skipped, so record i is model.bones[i]. Generated bones
    // follow, and putting one earlier would shift the records after it.
    for (const auto& bone : model.bones)
        WriteFileBone(writer, model, *bone);
    for (const GeneratedBoneEntry& entry : ListGeneratedBones(model))
        WriteGeneratedBoneRecord(writer, model, *entry.bone, entry.flagWord, entry.pmdBoneType);
}

void WriteIKs(ChunkTableWriter& writer, const MMDModel& model)
{
    writer.BeginChunk("IK__");
    for (const auto& ik : model.iks) {
        writer.BeginRecord();
        writer.PushInt(0);
        writer.PushInt(BoneIndex(ik->ikBone));
        writer.PushInt(BoneIndex(ik->targetBone));
        writer.PushUInt(ik->loopCount);
        // The number of links, not of list values: a link takes 2 values without a limit and 8
        // with one, so one of each gives a count of 2 and 10 list values. A reader has to check
        // each link's limit mark to find the next link.
        writer.PushUInt(ik->links.Count());
        writer.PushFloat(ik->limitAngle);
        for (const MMDIKLink& link : ik->links) {
            writer.PushListInt(BoneIndex(link.bone));
            writer.PushListInt(link.hasLimit != 0 ? 1 : 0);
            if (link.hasLimit) {
                // Both ends are worked out from both limits, because negating an angle swaps the
                // ends of its range: 10 to 30 becomes -30 to -10.
                writer.PushListFloats(FileAngularFrom(link.minAngles, link.maxAngles), 3);
                writer.PushListFloats(FileAngularTo(link.minAngles, link.maxAngles), 3);
            }
        }
        writer.EndRecord();
    }
}

// The target list sets how many items a morph has, so a value array that is shorter reads as the
// fallback past its end. The result is a copy, since callers pass temporaries as the fallback.
template <typename T>
T EntryOr(const Array<T>& values, u32 i, const T& fallback)
{
    return i < values.Count() ? values[i] : fallback;
}

// Vertex-morph offsets go out in export units, turned half a turn about y:
// the file-frame offset (x, y, -z) becomes (-x, y, z) x s. The base skin of
// a PMD model holds absolute positions, so its offsets are taken from the
// model's own.
void PushVertexOffsets(ChunkTableWriter& writer, const MMDModel& model, const MMDMorph& morph, f32 scale, u32 items)
{
    for (u32 i = 0; i < items; ++i) {
        const i32 vertex = morph.targetIndices[i];
        btVector3 d = EntryOr(morph.offsets, i, btVector3(0, 0, 0));
        // The range check keeps a bad index from reading outside the positions; such an item still
        // goes out, with its offset as stored, so the item count holds.
        if (morph.isBase && vertex >= 0 && static_cast<u32>(vertex) < model.positions.Count())
            d = d - model.positions[static_cast<u32>(vertex)];
        // For d = (1, 2, 3) and scale 2, m is -3 and the pushed floats are -2, 4 and 6.
        const f32 m = NegateNonZero(d.z());
        writer.PushListInt(vertex);
        writer.PushListFloat(-(d.x() * scale));
        writer.PushListFloat(d.y() * scale);
        writer.PushListFloat(-(m * scale));
    }
}

// The list values per item depend on the morph type: vertex 4, group 2, bone 8, UV 5 and material
// 30, each with the target index first. `items` must not exceed the number of target indices,
// which are read unchecked.
void PushMorphItems(ChunkTableWriter& writer, const MMDModel& model, const MMDMorph& morph, f32 scale, u32 items)
{
    const u32 kind = morph.morphType;
    // Vertex offsets are the one kind that is scaled; bone offsets below keep the model's units.
    if (kind == MMDMorph::kVertex) {
        PushVertexOffsets(writer, model, morph, scale, items);
        return;
    }
    for (u32 i = 0; i < items; ++i) {
        writer.PushListInt(morph.targetIndices[i]);
        if (kind == MMDMorph::kGroup) {
            writer.PushListFloat(EntryOr(morph.groupWeights, i, 0.0f));
        } else if (kind == MMDMorph::kBone) {
            writer.PushListFloats(FilePosition(EntryOr(morph.offsets, i, btVector3(0, 0, 0))), 3);
            const btQuaternion q = EntryOr(morph.rotations, i, btQuaternion::getIdentity());
            // Mirroring along z turns a rotation (x, y, z, w) into (-x, -y, z, w), so the rotation
            // follows the offset into the file's frame.
            writer.PushListFloat(NegateNonZero(q.x()));
            writer.PushListFloat(NegateNonZero(q.y()));
            writer.PushListFloat(q.z());
            writer.PushListFloat(q.w());
        } else if (kind >= MMDMorph::kUV && kind <= MMDMorph::kAdditionalUV4) {
            // The test relies on the UV kinds being numbered in one run from kUV to
            // kAdditionalUV4.
            writer.PushListFloats(EntryOr(morph.uvOffsets, i, btVector4(0, 0, 0, 0)), 4);
        } else if (kind == MMDMorph::kMaterial) {
            const MaterialMorphOffset offset = EntryOr(morph.materialOffsets, i, MaterialMorphOffset{});
            // From here the order is fixed: the operation, then 28 floats.
            writer.PushListInt(static_cast<i32>(offset.operation));
            writer.PushListFloats(offset.diffuse, 4);
            writer.PushListFloats(offset.specular, 3);
            writer.PushListFloat(offset.specularPower);
            writer.PushListFloats(offset.ambient, 3);
            writer.PushListFloats(offset.edgeColor, 4);
            writer.PushListFloat(offset.edgeSize);
            writer.PushListFloats(offset.textureTint, 4);
            writer.PushListFloats(offset.sphereTint, 4);
            writer.PushListFloats(offset.toonTint, 4);
        }
    }
}

void WriteMorphs(ChunkTableWriter& writer, const MMDModel& model, const XMLConfig& config)
{
    // The header stores these two settings apart; vertex offsets already contain their product, so
    // a reader must not apply them again.
    const f32 scale = static_cast<f32>(config.globalSettings.importScale * config.globalSettings.vertexScale);
    writer.BeginChunk("MRPH");
    // Leaving out a base skin moves the later records up by one, so a record's number can differ
    // from the morph's index in the model.
    for (const auto& morph : model.morphs) {
        // The PMD base skin that equals the model adds nothing to it.
        if (morph->isBase && morph->baseMatchesModel)
            continue;
        // A type above kMaterial has no item layout here. It is written with 0 items, which keeps
        // the record but pushes no list values.
        const u32 items = morph->morphType <= MMDMorph::kMaterial ? morph->targetIndices.Count() : 0;
        writer.BeginRecord();
        writer.PushInt(morph->isBase != 0 ? 1 : 0);
        PushName(writer, morph->nameJp);
        PushName(writer, morph->nameEn);
        writer.PushUInt(morph->panel);
        writer.PushUInt(morph->morphType);
        writer.PushUInt(items);
        PushName(writer, morph->translatedName);
        PushMorphItems(writer, model, *morph, scale, items);
        writer.EndRecord();
    }
}

void WriteDisplayFrames(ChunkTableWriter& writer, const MMDModel& model)
{
    writer.BeginChunk("DISP");
    for (const auto& frame : model.displayFrames) {
        writer.BeginRecord();
        writer.PushInt(frame->isSpecial != 0 ? 1 : 0);
        PushName(writer, frame->nameJp);
        PushName(writer, frame->nameEn);
        // Counts items, each of which takes two list values: 5 items give 10.
        writer.PushUInt(frame->itemList.Count());
        for (const DisplayFrameItem& item : frame->itemList) {
            writer.PushListInt(static_cast<i32>(item.type));
            writer.PushListInt(item.index);
        }
        writer.EndRecord();
    }
}

void WriteRigidBodies(ChunkTableWriter& writer, const MMDModel& model)
{
    writer.BeginChunk("RGBD");
    for (const auto& body : model.rigidBodies) {
        writer.BeginRecord();
        writer.PushInt(body->freezeListed != 0 ? 1 : 0);
        PushName(writer, body->nameJp);
        PushName(writer, body->nameEn);
        writer.PushInt(body->boneIndex);
        writer.PushUInt(body->group);
        writer.PushUInt(body->mask);
        writer.PushUInt(body->shape);
        writer.PushUInt(body->mode);
        // The size is an extent without direction, so it is not mirrored like the position below.
        PushVector(writer, body->size);
        PushVector(writer, FilePosition(body->position));
        PushVector(writer, FileRotation(body->rotation));
        writer.PushFloat(body->mass);
        writer.PushFloat(body->linearDamping);
        writer.PushFloat(body->angularDamping);
        writer.PushFloat(body->restitution);
        writer.PushFloat(body->friction);
        writer.EndRecord();
    }
}

void WriteJoints(ChunkTableWriter& writer, const MMDModel& model)
{
    writer.BeginChunk("JOIN");
    for (const auto& joint : model.joints) {
        writer.BeginRecord();
        writer.PushInt(0);
        PushName(writer, joint->nameJp);
        PushName(writer, joint->nameEn);
        writer.PushInt(0); // every joint is a spring 6-DOF joint
        writer.PushInt(joint->rigidBodyIndexA);
        writer.PushInt(joint->rigidBodyIndexB);
        PushVector(writer, FilePosition(joint->position));
        PushVector(writer, FileRotation(joint->rotation));
        PushVector(writer, FileLinearFrom(joint->linearLower, joint->linearUpper));
        PushVector(writer, FileLinearTo(joint->linearLower, joint->linearUpper));
        PushVector(writer, FileAngularFrom(joint->angularLower, joint->angularUpper));
        PushVector(writer, FileAngularTo(joint->angularLower, joint->angularUpper));
        // Spring values are stiffnesses per axis and have no sign to turn, so they go out as
        // stored.
        PushVector(writer, joint->linearSpring);
        PushVector(writer, joint->angularSpring);
        writer.EndRecord();
    }
}

} // namespace

// Both side files start with these eight values, so a change to their number or order changes both
// formats.
void PushModelHeader(ChunkTableWriter& writer, const MMDModel& model, const XMLConfig& config, bool withOptions)
{
    const GlobalSettings& settings = config.globalSettings;
    i32 options = 0;
    // The options are one number, not bits to combine: localAxisFlag wins and gives 2 even when
    // morphRenameFlag is set too; the latter alone gives 1.
    if (withOptions)
        options = settings.localAxisFlag != 0 ? 2 : (settings.morphRenameFlag != 0 ? 1 : 0);
    writer.PushHeaderInt(static_cast<i32>(model.fileType));
    writer.PushHeaderInt(0);
    writer.PushHeaderInt(options);
    writer.PushHeaderInt(static_cast<i32>(model.vertexSkins.Count()));
    writer.PushHeaderInt(static_cast<i32>(model.indices.Count()));
    writer.PushHeaderFloat(model.fileVersion);
    writer.PushHeaderFloat(static_cast<f32>(settings.vertexScale));
    writer.PushHeaderFloat(static_cast<f32>(settings.importScale));
}

// Mirrors the layout of WriteFileBone, with -1 or 0 in the slots for which a generated bone has no
// value. A field added to one of the two has to be added to the other.
void WriteGeneratedBoneRecord(ChunkTableWriter& writer, const MMDModel& model, const MMDBone& bone, u32 flagWord,
                              i32 pmdBoneType)
{
    writer.BeginRecord();
    PushBoneCommon(writer, bone, flagWord);
    if (model.fileType == kPmd) {
        writer.PushInt(pmdBoneType);
        writer.PushInt(-1);
        writer.PushInt(-1);
        writer.PushFloat(0.0f);
    } else if (model.fileType == kPmx) {
        // File bones put their unsigned layer here; read as unsigned, this -1 is 4294967295.
        writer.PushInt(-1);
        writer.PushUInt(bone.flags);
        writer.PushInt(-1);
        writer.PushFloat(0.0f);
        writer.PushInt(-1);
        PushPmxAxes(writer, bone);
    }
    writer.EndRecord();
}

void FillModelBytes(ChunkTableWriter& writer, const MMDModel& model, const XMLConfig& config)
{
    // The magic, the header and the record bases come before the first chunk, in the same order as
    // in FillExtraBytes.
    writer.SetMagic("MDL1");
    PushModelHeader(writer, model, config, true);
    writer.SetRecordBases();
    WriteMaterials(writer, model);
    WriteBones(writer, model);
    WriteIKs(writer, model);
    WriteMorphs(writer, model, config);
    WriteDisplayFrames(writer, model);
    WriteRigidBodies(writer, model);
    WriteJoints(writer, model);
}

bool WriteModelBytes(const MMDModel& model, const XMLConfig& config)
{
    // The table is filled completely before WriteSideFile is called, so the file work starts with
    // finished contents.
    ChunkTableWriter writer;
    FillModelBytes(writer, model, config);
    return WriteSideFile(SideFilePath(config.outputPath, u".model.bytes"), writer);
}

} // namespace VELMORA
