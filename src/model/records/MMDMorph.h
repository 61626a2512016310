#pragma once

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btVector3.h>

#include "foundation/Array.h"
#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

class MMDBone;
class MMDModel;
class XMLConfig;
struct ByteStream;

// One entry of a material morph, as the PMX record lays it out.
struct MaterialMorphOffset {
    u32 operation = 0; // 0 multiply, 1 add (the byte as read)
    f32 diffuse[4] = {};
    f32 specular[3] = {};
    f32 specularPower = 0;
    f32 ambient[3] = {};
    f32 edgeColor[4] = {};
    f32 edgeSize = 0;
    f32 textureTint[4] = {};
    f32 sphereTint[4] = {};
    f32 toonTint[4] = {};

    void Clear();
    // Reads the 113 bytes that follow the material index. Specular power and
    // edge size keep any value; every other float goes through the guard.
    // True when the stream is intact.
    bool ParsePMX(ByteStream& stream);
};

// One entry of a PMX 2.1 impulse morph: a push on a rigid body. Held in the
// model's mirrored axes: the velocity as (x, y, -z), the torque, an axial
// vector, as (-x, -y, z).
struct ImpulseMorphOffset {
    u8 isLocal = 0;
    btVector3 velocity{0, 0, 0};
    btVector3 torque{0, 0, 0};
};

// A named, weighted change of the model.
//
// Element indices (targetIndices) are checked against the model: an element
// is kept when its index is -1 (none; for a material morph, every material)
// or names an existing vertex, bone, material, morph or rigid body, and is
// dropped otherwise, from every parallel array at once, with one log line
// per morph. Vertex, bone and material indices are checked when the record
// is read, since those sections come first in both formats; morph and rigid
// body indices may name later records and are checked by
// ValidateMorphReferences, which the whole-file reader calls at its end.
// PMD skins name vertices through the base skin and are checked, at both
// levels, by ResolvePMDBase.
class MMDMorph {
public:
    enum Kind : u32 {
        kGroup = 0,
        kVertex = 1,
        kBone = 2,
        kUV = 3,
        kAdditionalUV1 = 4,
        kAdditionalUV4 = 7,
        kMaterial = 8,
        kFlip = 9,
        kImpulse = 10,
    };

    explicit MMDMorph(MMDModel* model);

    // Releases every per-offset array.
    void FreeOffsets();
    // Back to the constructed state, except the two export names.
    void Reset();

    // A PMD skin: the 25-byte head (name, u32 offset count, u8 skin type)
    // and `offsetBytes` bytes of 16-byte offsets (u32 vertex index, x, y,
    // z). A skin whose data is missing or shorter than its count is logged
    // and kept without offsets. Always true.
    bool ParsePMD(i32 index, const u8* head, const u8* offsets, u64 offsetBytes);
    // Run on the model's base skin first, then on every other skin: marks
    // the base skin and compares it with the model's positions; turns the
    // other skins' base-relative indices into vertex indices. A morph with
    // an index out of range at either level is logged and emptied. Always
    // true.
    bool ResolvePMDBase();

    // One PMX morph record, with the model's text encoding and index sizes.
    // False when the record is cut short, has more offsets than the stream
    // holds, uses an index size other than 1, 2 or 4, or is of a kind whose
    // record layout is unknown (above 10).
    bool ParsePMX(i32 index, ByteStream& stream);

    // Per frame: a group morph adds its weight times each factor to its
    // targets' groupWeight.
    void ApplyGroup();
    // Per frame: a bone morph adds its translations and rotations, at
    // weight + groupWeight, to its bones' bone-morph slots.
    void ApplyBone();
    // Adds t to the bone's bone-morph translation and marks it moved.
    static void AddBoneTranslation(MMDBone& bone, const btVector3& t);

    // Drops the elements whose index names no record of the morph's kind in
    // the owner as it now stands (-1 is kept), with one log line.
    void ValidateTargets();

    // Makes this the generated bust morph "おっぱい" at `index`, from the
    // morphOppai* settings and the owner's vertices (prepare/OppaiMorph.h).
    // False, with a warning per missing bone, when either bone is missing.
    bool CreateOppai(i32 index, const XMLConfig& config);

    MMDModel* owner = nullptr;
    StringW nameJp;
    StringW nameEn;
    StringA translatedName;
    StringA blendShapeName;
    i32 index = -1;
    u32 panel = 0;
    u32 morphType = 0;
    u8 isBase = 0;
    u8 baseMatchesModel = 0;
    f32 weight = 0;
    f32 groupWeight = 0;
    // Per offset: the vertex, bone, morph, material or rigid-body index.
    Array<i32> targetIndices;
    // Group and flip morphs: per target, its factor.
    Array<f32> groupWeights;
    // Vertex morphs: position offsets (PMD base skin: absolute positions);
    // bone morphs: translations.
    Array<btVector3> offsets;
    // Bone morphs: rotations, never of zero length.
    Array<btQuaternion> rotations;
    // UV and additional-UV morphs, as read.
    Array<btVector4> uvOffsets;
    Array<MaterialMorphOffset> materialOffsets;
    Array<ImpulseMorphOffset> impulseOffsets;

private:
    bool ReadOffsets(ByteStream& stream, u32 count, u32& zeroRotations);
};

// Checks the element indices of every morph against the model as it now
// stands (morph indices of group and flip morphs, rigid-body indices of
// impulse morphs, and again the vertex, bone and material indices) and drops
// the elements that name nothing, with one log line per morph. The readers
// call it once every section is read (PMD: after ResolvePMDBase).
void ValidateMorphReferences(MMDModel& model);

} // namespace VELMORA
