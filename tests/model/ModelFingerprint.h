/*
 * Writes a model into one string, so that a test can compare two imports with a plain string
 * comparison. The constructor does all the work: it walks the record lists in a fixed order and
 * appends to one stream, which Str then hands out. The small helpers return the object itself so
 * that calls chain, and they end each text or vector with a mark. Bones reached through pointers
 * are written by index, because addresses differ between two models.
 */
#pragma once

#include <sstream>
#include <string>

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

// Text of everything a reader fills, floats bit-exact, except the header's
// version and global bytes: two files that differ only in their text
// encoding, index sizes or version give the same text.
class ModelFingerprint {
public:
    explicit ModelFingerprint(const MMDModel& m)
    {
        // The flag stays set on the stream, so it covers every float below. With the default six
        // digits, 0.1f and the next float above it would both print as 0.1; in hex they end in
        // 99999ap-4 and 99999cp-4. Integers are not affected.
        out_ << std::hexfloat;
        Text(m.modelNameJp).Text(m.modelNameEn).Text(m.commentJp).Text(m.commentEn);
        // The count of the positions drives the loop, so normals, UVs and skins need at least as
        // many entries.
        for (u32 i = 0; i < m.positions.Count(); ++i) {
            Vec(m.positions[i]).Vec(m.normals[i]);
            out_ << m.uvs[i].u << ',' << m.uvs[i].v << ';';
            // An additional UV set may be shorter than the vertex list or empty; it then adds
            // nothing for this vertex.
            for (const auto& set : m.additionalUVs)
                if (i < set.Count())
                    Vec(set[i]);
            const VertexSkin& s = m.vertexSkins[i];
            // All four slots are written, used or not, so leftover values in unused slots show up
            // as a difference. The int cast makes a byte-sized value print as a number and not as
            // a character.
            for (u32 k = 0; k < 4; ++k)
                out_ << s.boneIndices[k] << ':' << s.weights[k] << ':' << int(s.weightPercents[k]) << ',';
            out_ << s.boneTransform << s.sdefC[0] << s.sdefC[1] << s.sdefC[2] << s.edgeScale << '\n';
        }
        for (u32 index : m.indices)
            out_ << index << ',';
        for (const auto& t : m.textures)
            Text(t->fileName);
        for (const auto& mat : m.materials) {
            Text(mat->nameJp).Text(mat->nameEn);
            out_ << mat->diffuse[0] << mat->diffuse[3] << mat->shiness << mat->flags << mat->edgeSize
                 << mat->textureID << mat->additionalTextureID << mat->toonTextureID << int(mat->toonID)
                 << mat->numIndex << '\n';
        }
        for (const auto& bone : m.bones) {
            Text(bone->nameJp).Text(bone->nameEn).Vec(bone->origin);
            out_ << bone->originalParentBoneID << ',' << bone->flags << ',' << bone->transformLayerID << ','
                 << bone->inherenceParentBoneID << ',' << bone->inherenceWeight << ',' << bone->humanType << '\n';
        }
        // Chains are written in list order, and so are their links; the same links in another
        // order give another text.
        for (const auto& ik : m.iks) {
            out_ << Index(ik->ikBone) << '>' << Index(ik->targetBone) << ' ' << ik->loopCount << ' '
                 << ik->limitAngle << ':';
            for (const MMDIKLink& link : ik->links) {
                Vec(link.minAngles).Vec(link.maxAngles);
                out_ << Index(link.bone) << ',';
            }
            out_ << '\n';
        }
        for (const auto& morph : m.morphs) {
            Text(morph->nameJp).Text(morph->nameEn);
            out_ << morph->panel << ',' << morph->morphType << ':';
            // Targets and both offset lists are written in full. A list that is empty for this
            // kind of morph adds no text.
            for (u32 j = 0; j < morph->targetIndices.Count(); ++j)
                out_ << morph->targetIndices[j] << ',';
            for (const btVector3& v : morph->offsets)
                Vec(v);
            for (const btVector4& v : morph->uvOffsets)
                Vec(v);
            out_ << '\n';
        }
        for (const auto& frame : m.displayFrames) {
            Text(frame->nameJp).Text(frame->nameEn);
            // Type and index go together, since the same index can mean a bone or a morph.
            for (const DisplayFrameItem& item : frame->itemList)
                out_ << item.type << ':' << item.index << ',';
            out_ << '\n';
        }
        for (const auto& body : m.rigidBodies) {
            Text(body->nameJp).Vec(body->size).Vec(body->position).Vec(body->rotation);
            out_ << body->boneIndex << ',' << body->group << ',' << body->mask << ',' << body->shape << ','
                 << body->mass << ',' << body->linearDamping << ',' << body->friction << ',' << body->mode << '\n';
        }
        for (const auto& joint : m.joints) {
            Text(joint->nameJp).Vec(joint->position).Vec(joint->rotation).Vec(joint->linearLower);
            Vec(joint->angularUpper).Vec(joint->linearSpring).Vec(joint->angularSpring);
            out_ << joint->rigidBodyIndexA << ',' << joint->rigidBodyIndexB << '\n';
        }
    }

    std::string Str() const { return out_.str(); }

private:
    // A missing bone is written as -1, so a null pointer needs no check by the caller.
    static i32 Index(const MMDBone* bone) { return bone ? bone->index : -1; }

    // The closing bar keeps neighbouring texts apart: "ab" and "c" give ab|c|, while "a" and "bc"
    // give a|bc|.
    ModelFingerprint& Text(const StringW& s)
    {
        out_ << ToUtf8(s).CStr() << '|';
        return *this;
    }

    ModelFingerprint& Vec(const btVector3& v)
    {
        out_ << v.x() << ',' << v.y() << ',' << v.z() << ';';
        return *this;
    }

    // btVector4 derives from btVector3, so without this overload the call would still compile and
    // lose w.
    ModelFingerprint& Vec(const btVector4& v)
    {
        out_ << v.x() << ',' << v.y() << ',' << v.z() << ',' << v.w() << ';';
        return *this;
    }

    std::ostringstream out_;
};

} // namespace VELMORA
