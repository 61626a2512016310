/*
 * Writes the model as an XML document. WriteDocument emits the settings and then one list per kind
 * of record, and it serves both BuildModelXml, which returns the text, and WriteModelXml, which
 * streams it to a file. The XmlWriter is passed through all functions and nests elements by call
 * order, so a function that begins an element also ends it. Names and comments of the model are
 * escaped on the way. Positions, rotations and limits are converted to the file's frame, while
 * bone axes and springs are not.
 */
#include "export/WriteModelXml.h"

#include "config/XMLConfig.h"
#include "export/FileFrame.h"
#include "export/GeneratedBoneList.h"
#include "export/ModelXmlNames.h"
#include "export/SideFile.h"
#include "export/XmlEscape.h"
#include "export/XmlWriter.h"
#include "foundation/Log.h"
#include "foundation/ReplacingFile.h"
#include "foundation/TextConvert.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDDisplayFrame.h"
#include "model/records/MMDIK.h"
#include "model/physics/MMDJoint.h"
#include "model/records/MMDMaterial.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"
#include "model/physics/MMDRigidBody.h"
#include "model/records/MMDTexture.h"

namespace VELMORA {

namespace {

// Values of model.fileType. With another value, bones end after the elements common to both
// formats, and morphs get neither category nor type.
constexpr u32 kPmd = 1;
constexpr u32 kPmx = 2;

// The model's free text goes through this function or its twin for StringA, because a raw & or <
// in a name would break the document. The fixed names from the Get...Name functions are written
// directly.
void WriteName(XmlWriter& xml, const char* element, const StringW& text)
{
    xml.WriteTextElement(element, XmlEscapedText(text));
}

void WriteName(XmlWriter& xml, const char* element, const StringA& text)
{
    xml.WriteTextElement(element, XmlEscapedText(text));
}

void WriteVector(XmlWriter& xml, const char* element, const btVector3& v)
{
    xml.WriteVector3(element, v);
}

void WriteByteElement(XmlWriter& xml, const char* element, u8 value)
{
    // The byte widens to an integer, so 1 is written as the digit and not as a character.
    xml.WriteIntElement(element, value);
}

void WriteGlobalSettings(XmlWriter& xml, const MMDModel& model, const XMLConfig& config)
{
    xml.BeginElement("globalSettings");
    xml.WriteTextElement("fileType", GetFileTypeName(model.fileType));
    xml.WriteFloatElement("fileVersion", model.fileVersion);
    WriteName(xml, "modelNameJp", model.modelNameJp);
    WriteName(xml, "modelNameEn", model.modelNameEn);
    WriteName(xml, "commentJp", model.commentJp);
    WriteName(xml, "commentEn", model.commentEn);
    xml.WriteUIntElement("numVertex", model.vertexSkins.Count());
    xml.WriteUIntElement("numIndex", model.indices.Count());
    // The scales go through WriteDouble inside an element opened by hand, which keeps digits that
    // a float element would round away.
    xml.BeginElement("vertexScale");
    xml.WriteDouble(config.globalSettings.vertexScale);
    xml.EndElement();
    xml.BeginElement("importScale");
    xml.WriteDouble(config.globalSettings.importScale);
    xml.EndElement();
    xml.EndElement();
}

// A null texture still gets its element, with an empty file name. Materials refer to textures by
// position, so leaving one out would make the later references point at the wrong entry.
void WriteTexture(XmlWriter& xml, const MMDTexture* texture)
{
    xml.BeginElement("Texture");
    WriteName(xml, "fileName", texture ? texture->fileName : StringW());
    xml.EndElement();
}

void WriteTextureList(XmlWriter& xml, const MMDModel& model)
{
    xml.BeginElement("textureList");
    for (const auto& texture : model.textures)
        WriteTexture(xml, texture.get());
    // The toon at index 0 is written as well, although no material is pointed at it through
    // toonID; that keeps toon t at position textures.Count() + t, as ToonTexturePosition expects.
    if (model.fileType == kPmd)
        for (const auto& texture : model.toonTextures)
            WriteTexture(xml, texture.get());
    xml.EndElement();
}

// A PMD material points at its toon through toonID; the list above puts the
// PMD toon textures after the model's textures, so that is where it points.
i32 ToonTexturePosition(const MMDModel& model, const MMDMaterial& material)
{
    // With 6 model textures and toonID 3 the result is 9. An id of 0, an id past the toon list, a
    // null toon or one without a file name falls back to the stored toonTextureID, as do PMX
    // materials.
    const u32 t = material.toonID;
    if (model.fileType == kPmd && t != 0 && t < model.toonTextures.Count() && model.toonTextures[t] &&
        !model.toonTextures[t]->fileName.Empty())
        return static_cast<i32>(model.textures.Count() + t);
    return material.toonTextureID;
}

void WriteMaterial(XmlWriter& xml, const MMDModel& model, const MMDMaterial& material)
{
    xml.BeginElement("Material");
    WriteName(xml, "nameJp", material.nameJp);
    WriteName(xml, "nameEn", material.nameEn);
    WriteName(xml, "materialName", material.materialName);
    WriteName(xml, "translatedName", material.translatedName);
    // The name under which the FBX scene creates the material's surface.
    WriteName(xml, "surfaceName", material.materialName);
    xml.WriteColor4("diffuse", material.diffuse);
    xml.WriteColor3("specular", material.specular);
    xml.WriteFloatElement("shiness", material.shiness);
    xml.WriteColor3("ambient", material.ambient);
    xml.WriteTextElement("sphereMode", GetSphereModeName(material.sphereMode));
    xml.WriteUIntElement("toonID", material.toonID);
    xml.WriteColor4("edgeColor", material.edgeColor);
    xml.WriteFloatElement("edgeSize", material.edgeSize);
    xml.WriteIntElement("textureID", material.textureID);
    xml.WriteIntElement("additionalTextureID", material.additionalTextureID);
    // A position in this document's textureList. For PMD it can differ from the stored
    // toonTextureID, which the binary side file writes unchanged.
    xml.WriteIntElement("toonTextureID", ToonTexturePosition(model, material));
    xml.WriteUIntElement("flags", material.flags);
    WriteByteElement(xml, "isDrawBothFaces", material.isDrawBothFaces);
    WriteByteElement(xml, "isDrawGroundShadow", material.isDrawGroundShadow);
    WriteByteElement(xml, "isDrawSelfShadowMap", material.isDrawSelfShadowMap);
    WriteByteElement(xml, "isDrawSelfShadow", material.isDrawSelfShadow);
    WriteByteElement(xml, "isDrawEdge", material.isDrawEdge);
    xml.WriteUIntElement("numIndex", material.numIndex);
    xml.EndElement();
}

// The exported numbers every bone element starts with.
void WriteBoneNumbers(XmlWriter& xml, const MMDBone& bone)
{
    WriteName(xml, "nameJp", bone.nameJp);
    WriteName(xml, "nameEn", bone.nameEn);
    WriteName(xml, "skeletonName", bone.skeletonName);
    xml.WriteIntElement("parentBoneID", bone.parentBoneID);
    xml.WriteIntElement("sortedBoneID", bone.sortedBoneID);
    xml.WriteIntElement("originalParentBoneID", bone.originalParentBoneID);
    xml.WriteIntElement("originalSortedBoneID", bone.originalSortedBoneID);
}

// Kind 0 stands for none and leaves the element out, so a reader has to take a missing element as
// 0. The name function is called for nonzero values only.
void WriteKind(XmlWriter& xml, const char* element, i32 value, StringA (*name)(i32))
{
    if (value != 0)
        xml.WriteTextElement(element, name(value));
}

void WriteHumanoid(XmlWriter& xml, const MMDBone& bone)
{
    // The kinds are tested one by one, not as alternatives, so a bone can get several of these
    // elements.
    WriteKind(xml, "bodyBoneType", bone.bodyBoneType, GetBodyBoneTypeName);
    WriteKind(xml, "armBoneType", bone.armBoneType, GetArmBoneTypeName);
    WriteKind(xml, "legBoneType", bone.legBoneType, GetLegBoneTypeName);
    WriteKind(xml, "handBoneType", bone.handBoneType, GetHandBoneTypeName);
    WriteKind(xml, "headBoneType", bone.headBoneType, GetHeadBoneTypeName);
    if (bone.humanType != 0) {
        xml.BeginElement("humanType");
        xml.WriteCString(GetHumanBoneName(bone.humanType));
        xml.EndElement();
    }
}

// Pairs an element name with its bit in the bone's flags. WritePmxBone writes the entries in table
// order, so a new flag needs just a new row.
struct FlagElement {
    const char* name;
    u32 bit;
};

// Bit 6 (under IK, carried from PMD types) is not written.
const FlagElement kFlagElements[] = {
    {"destination", kBoneDestination},
    {"isRotate", kBoneRotate},
    {"isTranslate", kBoneTranslate},
    {"isVisible", kBoneVisible},
    {"isControllable", kBoneControllable},
    {"isIK", kBoneIK},
    {"inherenceLocal", kBoneInherenceLocal},
    {"isInherenceRotate", kBoneInherenceRotate},
    {"isInherenceTranslate", kBoneInherenceTranslate},
    {"isFixedAxis", kBoneFixedAxis},
    {"isLocalAxis", kBoneLocalAxis},
    {"isTransformAfterPhysics", kBoneTransformAfterPhysics},
    {"isTransformExternalParent", kBoneTransformExternalParent},
};

// Writes the flag word, then each listed bit as 0 or 1, then the data that the bits call for.
// Optional elements are absent when their bit is clear, so a reader has to check the flags before
// it looks for them.
void WritePmxBone(XmlWriter& xml, const MMDBone& bone)
{
    xml.WriteUIntElement("transformLayerID", bone.transformLayerID);
    xml.WriteUIntElement("flags", bone.flags);
    for (const FlagElement& flag : kFlagElements)
        xml.WriteIntElement(flag.name, (bone.flags & flag.bit) != 0 ? 1 : 0);
    // The bit chooses the form of the destination: when set, a bone index, with -1 for a null
    // pointer; when clear, a vector in the file's frame.
    if (bone.flags & kBoneDestination)
        xml.WriteIntElement("destinationBoneID", bone.destinationBone ? bone.destinationBone->index : -1);
    else
        WriteVector(xml, "destinationOrigin", FilePosition(bone.destinationOrigin));
    // Rotation and translation share one parent and one weight, so either bit is enough to write
    // both elements.
    if (bone.flags & (kBoneInherenceRotate | kBoneInherenceTranslate)) {
        xml.WriteIntElement("inherenceParentBoneID", bone.inherenceParentBoneID);
        xml.WriteFloatElement("inherenceWeight", bone.inherenceWeight);
    }
    // The axes are written as the model holds them.
    if (bone.flags & kBoneFixedAxis)
        WriteVector(xml, "fixedAxis", bone.Axes().fixedAxis);
    // The binary bone record passes these axes through FilePosition, so a reader of both files
    // can't compare the numbers directly.
    if (bone.flags & kBoneLocalAxis) {
        WriteVector(xml, "localAxisX", bone.Axes().localAxisX);
        WriteVector(xml, "localAxisZ", bone.Axes().localAxisZ);
    }
    if (bone.flags & kBoneTransformExternalParent)
        xml.WriteUIntElement("externalID", static_cast<u32>(bone.externalID));
}

void WriteFileBone(XmlWriter& xml, const MMDModel& model, const MMDBone& bone)
{
    xml.BeginElement("Bone");
    WriteBoneNumbers(xml, bone);
    WriteVector(xml, "origin", FilePosition(bone.origin));
    // Knee bones are the ones whose rotation is limited about x.
    const u8 limitAngleX = bone.isKnee;
    // The same state is written twice: here as 0 or 1, matching the flag element of generated
    // bones, and below as the byte the model holds.
    xml.WriteUIntElement("additionalFlags", limitAngleX != 0 ? 1 : 0);
    WriteByteElement(xml, "isLimitAngleX", limitAngleX);
    WriteHumanoid(xml, bone);
    // The elements up to here are common to both formats; the rest depends on where the bone came
    // from, and a PMX bone has far more of it.
    if (model.fileType == kPmd) {
        xml.WriteTextElement("boneType", GetBoneTypeName(bone.boneType));
        xml.WriteIntElement("targetBoneID", bone.targetBoneID);
        xml.WriteIntElement("childBoneID", bone.childBoneID);
        xml.WriteFloatElement("followCoef", bone.followCoef);
    } else if (model.fileType == kPmx) {
        WritePmxBone(xml, bone);
    }
    xml.EndElement();
}

void WriteBoneList(XmlWriter& xml, const MMDModel& model)
{
    xml.BeginElement("boneList");
    for (const auto& bone : model.bones)
        WriteFileBone(xml, model, *bone);
    // The binary side file takes its generated bones from the same function, so for the same model
    // both files list them in the same order after the file bones.
    for (const GeneratedBoneEntry& entry : ListGeneratedBones(model))
        WriteExtraBoneXml(xml, model, *entry.bone, entry.flagWord, entry.pmdBoneType);
    xml.EndElement();
}

i32 BoneIndex(const MMDBone* bone)
{
    // -1 marks a missing bone, so an IK chain or link without one still gets its element.
    return bone ? bone->index : -1;
}

void WriteIK(XmlWriter& xml, const MMDIK& ik)
{
    xml.BeginElement("IK");
    xml.WriteIntElement("destBoneID", BoneIndex(ik.ikBone));
    xml.WriteIntElement("targetBoneID", BoneIndex(ik.targetBone));
    xml.WriteUIntElement("iteration", ik.loopCount);
    xml.WriteFloatElement("constraintAngle", ik.limitAngle);
    xml.BeginElement("ikLinkList");
    for (const MMDIKLink& link : ik.links) {
        xml.BeginElement("IKLink");
        xml.WriteIntElement("boneID", BoneIndex(link.bone));
        WriteByteElement(xml, "hasAngularLimit", link.hasLimit);
        // The two limit elements exist just for limited links; hasAngularLimit tells a reader
        // whether to expect them.
        if (link.hasLimit) {
            // Each end takes both limits, because negating an angle swaps the ends: a range of -10
            // to 30 becomes -30 to 10.
            WriteVector(xml, "lowerLimit", FileAngularFrom(link.minAngles, link.maxAngles));
            WriteVector(xml, "upperLimit", FileAngularTo(link.minAngles, link.maxAngles));
        }
        xml.EndElement();
    }
    xml.EndElement();
    xml.EndElement();
}

// Vertex and UV morphs get no index list in the XML. Their targets go into the "MRPH" chunk of the
// binary side file together with the offsets, which this document leaves out for all kinds.
bool HasIndexList(u32 morphType)
{
    return morphType == MMDMorph::kGroup || morphType == MMDMorph::kBone || morphType == MMDMorph::kMaterial;
}

// Runs for every morph, including a base skin that the binary side file skips, so the position in
// morphList is the morph's index in the model while the binary record number may be lower.
void WriteMorph(XmlWriter& xml, const MMDModel& model, const MMDMorph& morph)
{
    xml.BeginElement("Morph");
    WriteName(xml, "nameJp", morph.nameJp);
    WriteName(xml, "nameEn", morph.nameEn);
    WriteName(xml, "translatedName", morph.translatedName);
    WriteName(xml, "blendShapeName", morph.blendShapeName);
    xml.WriteUIntElement("additionalFlags", morph.isBase != 0 ? 1 : 0);
    WriteByteElement(xml, "isMorphBaseVertex", morph.isBase);
    // The same panel value is written under a different element name for each format; the morph
    // type is written for PMX alone.
    if (model.fileType == kPmd)
        xml.WriteTextElement("expType", GetMorphCategoryName(morph.panel));
    if (model.fileType == kPmx) {
        xml.WriteTextElement("morphCategory", GetMorphCategoryName(morph.panel));
        xml.WriteTextElement("morphType", GetMorphTypeName(morph.morphType));
    }
    if (HasIndexList(morph.morphType)) {
        xml.BeginElement("indexList");
        for (const i32 target : morph.targetIndices)
            xml.WriteIntElement("int", target);
        xml.EndElement();
    }
    xml.EndElement();
}

void WriteDisplayFrame(XmlWriter& xml, const MMDDisplayFrame& frame)
{
    xml.BeginElement("DisplayFrame");
    WriteName(xml, "nameJp", frame.nameJp);
    WriteName(xml, "nameEn", frame.nameEn);
    xml.WriteUIntElement("additionalFlags", frame.isSpecial != 0 ? 1 : 0);
    WriteByteElement(xml, "isSpecial", frame.isSpecial);
    xml.BeginElement("itemList");
    for (const DisplayFrameItem& item : frame.itemList) {
        xml.BeginElement("Item");
        // The index has a meaning only together with this type, so the two stay in one Item
        // element.
        xml.WriteTextElement("type", GetDisplayFrameItemTypeName(item.type));
        xml.WriteIntElement("index", item.index);
        xml.EndElement();
    }
    xml.EndElement();
    xml.EndElement();
}

void WriteRigidBody(XmlWriter& xml, const MMDRigidBody& body)
{
    xml.BeginElement("RigidBody");
    WriteName(xml, "nameJp", body.nameJp);
    WriteName(xml, "nameEn", body.nameEn);
    // The 0 or 1 form of the state, as in the other records with an additionalFlags element; the
    // next element holds the byte itself.
    xml.WriteUIntElement("additionalFlags", body.freezeListed != 0 ? 1 : 0);
    WriteByteElement(xml, "freezed", body.freezeListed);
    xml.WriteIntElement("boneID", body.boneIndex);
    xml.WriteUIntElement("collisionGroupID", body.group);
    xml.WriteUIntElement("collisionMask", body.mask);
    xml.WriteTextElement("shapeType", GetRigidBodyShapeName(body.shape));
    // All three sizes are written whatever the shape is, and without conversion, since an extent
    // has no direction to mirror.
    xml.WriteFloatElement("shapeWidth", body.size.x());
    xml.WriteFloatElement("shapeHeight", body.size.y());
    xml.WriteFloatElement("shapeDepth", body.size.z());
    WriteVector(xml, "position", FilePosition(body.position));
    WriteVector(xml, "rotation", FileRotation(body.rotation));
    xml.WriteFloatElement("mass", body.mass);
    xml.WriteFloatElement("linearDamping", body.linearDamping);
    xml.WriteFloatElement("angularDamping", body.angularDamping);
    xml.WriteFloatElement("restitution", body.restitution);
    xml.WriteFloatElement("friction", body.friction);
    // The mode goes out as its number, unlike the shape, which is written by name.
    xml.WriteIntElement("rigidBodyType", static_cast<i32>(body.mode));
    xml.EndElement();
}

void WriteJoint(XmlWriter& xml, const MMDJoint& joint)
{
    xml.BeginElement("Joint");
    WriteName(xml, "nameJp", joint.nameJp);
    WriteName(xml, "nameEn", joint.nameEn);
    // A fixed text, since the model has no other joint type; the binary record holds 0 in the
    // matching slot.
    xml.WriteTextElement("jointType", StringA("Spring6DOF"));
    xml.WriteIntElement("targetRigidBodyIDA", joint.rigidBodyIndexA);
    xml.WriteIntElement("targetRigidBodyIDB", joint.rigidBodyIndexB);
    WriteVector(xml, "position", FilePosition(joint.position));
    WriteVector(xml, "rotation", FileRotation(joint.rotation));
    // As with the IK limits, each end is worked out from both stored limits, since mirroring can
    // swap lower and upper.
    WriteVector(xml, "limitPosFrom", FileLinearFrom(joint.linearLower, joint.linearUpper));
    WriteVector(xml, "limitPosTo", FileLinearTo(joint.linearLower, joint.linearUpper));
    WriteVector(xml, "limitRotFrom", FileAngularFrom(joint.angularLower, joint.angularUpper));
    WriteVector(xml, "limitRotTo", FileAngularTo(joint.angularLower, joint.angularUpper));
    // The springs are written as the model holds them.
    WriteVector(xml, "springPosition", joint.linearSpring);
    WriteVector(xml, "springRotation", joint.angularSpring);
    xml.EndElement();
}

// Writes the list element even when there are no records, so a reader finds each list in its
// place. The pointers are followed unchecked, so the array must hold no null; textures, which may
// be null, go through WriteTextureList instead.
template <typename Record, typename Write>
void WriteList(XmlWriter& xml, const char* element, const Array<std::shared_ptr<Record>>& records, Write write)
{
    xml.BeginElement(element);
    for (const auto& record : records)
        write(*record);
    xml.EndElement();
}

} // namespace

// Stands outside the unnamed namespace, so it can be called from other files too. A generated bone
// gets no origin and no PMX flags in the XML; the binary record has them.
void WriteExtraBoneXml(XmlWriter& xml, const MMDModel& model, const MMDBone& bone, u32 flagWord, i32 pmdBoneType)
{
    xml.BeginElement("Bone");
    // Comes first here but after the origin in WriteFileBone, so a reader has to find it by name
    // and not by place.
    xml.WriteUIntElement("additionalFlags", flagWord);
    WriteBoneNumbers(xml, bone);
    WriteHumanoid(xml, bone);
    if (model.fileType == kPmd)
        xml.WriteTextElement("boneType", GetBoneTypeName(static_cast<u32>(pmdBoneType)));
    xml.EndElement();
}

namespace {

// Writes to whatever output the caller has set up on `xml`, so the returned text and the streamed
// file have the same contents. An element added here appears in both.
void WriteDocument(XmlWriter& xml, const MMDModel& model, const XMLConfig& config)
{
    xml.Begin();
    xml.BeginElement("MMDModel");
    WriteGlobalSettings(xml, model, config);
    // Has to keep all its entries in order, because the material elements that follow refer to
    // them by position.
    WriteTextureList(xml, model);
    WriteList(xml, "materialList", model.materials, [&](const MMDMaterial& m) { WriteMaterial(xml, model, m); });
    WriteBoneList(xml, model);
    WriteList(xml, "ikList", model.iks, [&](const MMDIK& ik) { WriteIK(xml, ik); });
    WriteList(xml, "morphList", model.morphs, [&](const MMDMorph& m) { WriteMorph(xml, model, m); });
    WriteList(xml, "displayFrameList", model.displayFrames, [&](const MMDDisplayFrame& f) { WriteDisplayFrame(xml, f); });
    WriteList(xml, "rigidBodyList", model.rigidBodies, [&](const MMDRigidBody& b) { WriteRigidBody(xml, b); });
    WriteList(xml, "jointList", model.joints, [&](const MMDJoint& j) { WriteJoint(xml, j); });
    xml.EndElement();
}

} // namespace

StringA BuildModelXml(const MMDModel& model, const XMLConfig& config)
{
    // Without StreamTo the writer gathers the whole text in memory, and TakeOutput hands it over
    // at the end.
    XmlWriter xml;
    WriteDocument(xml, model, config);
    return xml.TakeOutput();
}

bool WriteModelXml(const MMDModel& model, const XMLConfig& config)
{
    // The document goes to the file in pieces: on models with many records
    // it is tens of times the size of the model file.
    constexpr u32 kPieceSize = 1u << 20;
    const StringW path = SideFilePath(config.outputPath, u".xml");
    const StringA native = PathToNative(path);
    // Declared outside the block below, so that its error text is still there for the log line
    // after the writer is gone.
    ReplacingFile file;
    bool ok = file.Open(std::string(native.CStr(), native.Length()));
    if (ok) {
        XmlWriter xml;
        // Streaming has to be set up before the first element is written, so that the text leaves
        // in pieces. The lambda holds `file` by reference, so `file` has to outlive `xml`, which
        // the inner block ensures.
        xml.StreamTo([&file](const char* data, std::size_t size) { return file.Write(data, size); }, kPieceSize);
        WriteDocument(xml, model, config);
        // Flush hands over the last piece, which is usually not full, so it has to run before
        // Commit. When it fails, && skips Commit and an incomplete document is not committed.
        ok = xml.Flush() && file.Commit();
    }
    // One message covers a failed open, write or commit; the text from `file` tells them apart.
    if (!ok)
        LogPrintfW(kLogConsole, u"[Error] Can't write file. %s (%hs)", path.CStr(), file.Error().c_str());
    return ok;
}

} // namespace VELMORA
