#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Types.h"

namespace VELMORA {

// Writes complete PMX files from plain records: the reader tests build
// small models with it, and the sample character is written with it.
//
// Indices are written at the sizes of the header fields; text in the
// header's encoding. Knobs for hostile files: `countOverride` writes another
// count than the records hold, `rawGlobals` replaces the global bytes
// (any length), and Build() reports where each count was written so a test
// can corrupt it.
class PmxBuilder {
public:
    enum Section : u32 {
        kVertices,
        kIndices,
        kTextures,
        kMaterials,
        kBones,
        kMorphs,
        kFrames,
        kRigidBodies,
        kJoints,
        kSectionCount
    };

    using Vec3 = std::array<f32, 3>;
    using Vec4 = std::array<f32, 4>;

    struct Vertex {
        Vec3 position{0, 0, 0};
        Vec3 normal{0, 1, 0};
        std::array<f32, 2> uv{0, 0};
        std::array<Vec4, 4> additionalUV{}; // the first `additionalUVs` are written
        u8 kind = 0;                        // 0 BDEF1, 1 BDEF2, 2 BDEF4, 3 SDEF, 4 QDEF
        std::array<i32, 4> bones{0, 0, 0, 0};
        Vec4 weights{1, 0, 0, 0};           // BDEF2 and SDEF write weights[0] only
        std::array<Vec3, 3> sdef{};         // C, R0, R1
        f32 edgeScale = 1;
    };

    struct Material {
        std::u16string name = u"material";
        std::u16string nameEn;
        Vec4 diffuse{1, 1, 1, 1};
        Vec3 specular{0, 0, 0};
        f32 specularPower = 5;
        Vec3 ambient{0.5f, 0.5f, 0.5f};
        u8 flags = 0x10;
        Vec4 edgeColor{0, 0, 0, 1};
        f32 edgeSize = 1;
        i32 texture = -1;
        i32 sphere = -1;
        u8 sphereMode = 0;
        u8 sharedToon = 1;
        i32 toon = 0; // shared toon number, or a texture index when sharedToon is 0
        std::u16string memo;
        u32 indexCount = 0;
    };

    struct IKLink {
        i32 bone = 0;
        bool limited = false;
        Vec3 lower{0, 0, 0};
        Vec3 upper{0, 0, 0};
    };

    static constexpr u16 kBoneDefaultFlags = 0x001E; // rotate, translate, visible, controllable

    struct Bone {
        std::u16string name = u"bone";
        std::u16string nameEn;
        Vec3 position{0, 0, 0};
        i32 parent = -1;
        i32 layer = 0;
        u16 flags = kBoneDefaultFlags;
        i32 tailBone = -1;       // with flag 0x0001
        Vec3 tailOffset{0, 0, 0}; // without it
        i32 inheritFrom = -1;    // with 0x0100 or 0x0200
        f32 inheritRate = 1;
        Vec3 fixedAxis{1, 0, 0};  // with 0x0400
        Vec3 localX{1, 0, 0};     // with 0x0800
        Vec3 localZ{0, 0, 1};
        i32 externalKey = 0;     // with 0x2000
        i32 ikTarget = -1;       // with 0x0020
        i32 ikLoops = 40;
        f32 ikAngle = 2.0f;
        std::vector<IKLink> ikLinks;
    };

    // One morph element: the index of its target, the operation byte of a
    // material element or the local byte of an impulse element, and the
    // values of its kind: group and flip 1 (the rate), vertex 3, bone 7
    // (translation, rotation quaternion), UV kinds 4, material 28, impulse 6.
    struct MorphElement {
        i32 index = 0;
        u8 flag = 0;
        std::vector<f32> values;
    };

    struct Morph {
        std::u16string name = u"morph";
        std::u16string nameEn;
        u8 panel = 4;
        u8 kind = 1;
        std::vector<MorphElement> elements;
    };

    struct FrameItem {
        u8 type = 0; // 0 bone, 1 morph
        i32 index = 0;
    };

    struct Frame {
        std::u16string name = u"frame";
        std::u16string nameEn;
        u8 special = 0;
        std::vector<FrameItem> items;
    };

    struct RigidBody {
        std::u16string name = u"body";
        std::u16string nameEn;
        i32 bone = 0;
        u8 group = 0;
        u16 mask = 0xFFFF;
        u8 shape = 0; // 0 sphere, 1 box, 2 capsule
        Vec3 size{1, 1, 1};
        Vec3 position{0, 0, 0};
        Vec3 rotation{0, 0, 0};
        f32 mass = 1;
        f32 linearDamping = 0.5f;
        f32 angularDamping = 0.5f;
        f32 restitution = 0;
        f32 friction = 0.5f;
        u8 mode = 0; // 0 follows its bone, 1 simulated, 2 simulated and aligned
    };

    struct Joint {
        std::u16string name = u"joint";
        std::u16string nameEn;
        u8 type = 0;
        i32 bodyA = 0;
        i32 bodyB = 1;
        Vec3 position{0, 0, 0};
        Vec3 rotation{0, 0, 0};
        Vec3 linearLower{0, 0, 0};
        Vec3 linearUpper{0, 0, 0};
        Vec3 angularLower{0, 0, 0};
        Vec3 angularUpper{0, 0, 0};
        Vec3 linearSpring{0, 0, 0};
        Vec3 angularSpring{0, 0, 0};
    };

    // Header.
    f32 version = 2.0f;
    u8 encoding = 0; // 0 UTF-16LE, 1 UTF-8
    u8 additionalUVs = 0;
    u8 vertexIndexSize = 2;
    u8 textureIndexSize = 1;
    u8 materialIndexSize = 1;
    u8 boneIndexSize = 2;
    u8 morphIndexSize = 2;
    u8 rigidBodyIndexSize = 2;
    std::optional<std::vector<u8>> rawGlobals;
    std::u16string name = u"model";
    std::u16string nameEn = u"model";
    std::u16string comment;
    std::u16string commentEn;

    std::vector<Vertex> vertices;
    std::vector<u32> indices;
    std::vector<std::u16string> textures;
    std::vector<Material> materials;
    std::vector<Bone> bones;
    std::vector<Morph> morphs;
    std::vector<Frame> frames;
    std::vector<RigidBody> rigidBodies;
    std::vector<Joint> joints;
    // Version 2.1 files end with a soft-body section; written empty.
    bool softBodySection = false;

    std::array<std::optional<u32>, kSectionCount> countOverride{};

    // The file. `countOffsets`, when given, receives the offset of each
    // section's count.
    std::vector<u8> Build(std::array<size_t, kSectionCount>* countOffsets = nullptr) const;
    // Writes Build() to a file; false when it cannot be written.
    bool WriteFile(const std::string& path) const;

    // A small model with every section: four vertices of different deform
    // kinds and two triangles, two textures, two materials, three bones (the
    // last an IK bone), a morph of every kind, two display frames, two rigid
    // bodies and one joint.
    static PmxBuilder Small();

    // One triangle on a chain of `bones` bones, each under the one before,
    // plus an IK bone whose chain holds the `ikLinks` bones above the
    // chain's last bone, and one display frame that lists every bone.
    // Indices are 4 bytes wide.
    static PmxBuilder Chain(u32 bones, u32 ikLinks);
};

} // namespace VELMORA
