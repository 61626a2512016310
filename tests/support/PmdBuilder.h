#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Types.h"

namespace VELMORA {

// Writes complete PMD files from plain records for the reader tests. Names
// are Shift-JIS bytes as they go into their fixed-size fields.
//
// The basic format always ends with the display lists; the English names,
// the toon names and the physics sections follow when switched on (each
// needs the one before it). `countOverride` writes another count than the
// records hold; Build() reports where each count was written.
class PmdBuilder {
public:
    enum Section : u32 {
        kVertices,
        kIndices,
        kMaterials,
        kBones,
        kIKs,
        kMorphs,
        kExpressions,
        kBoneFrames,
        kBoneDisplay,
        kRigidBodies,
        kJoints,
        kSectionCount
    };

    using Vec3 = std::array<f32, 3>;

    struct Vertex {
        Vec3 position{0, 0, 0};
        Vec3 normal{0, 1, 0};
        std::array<f32, 2> uv{0, 0};
        u16 bone0 = 0;
        u16 bone1 = 0;
        u8 weight = 100; // percent of bone 0
        u8 edgeFlag = 0;
    };

    struct Material {
        Vec3 diffuse{1, 1, 1};
        f32 alpha = 1;
        f32 specularPower = 5;
        Vec3 specular{0, 0, 0};
        Vec3 ambient{0.5f, 0.5f, 0.5f};
        u8 toon = 0xFF;
        u8 edge = 1;
        u32 indexCount = 0;
        std::string texture; // "colour.bmp", "colour.bmp*sphere.sph", ...
    };

    struct Bone {
        std::string name = "bone";
        std::string nameEn;
        i16 parent = -1;
        i16 tail = -1;
        u8 type = 0;
        i16 ik = 0;
        Vec3 position{0, 0, 0};
    };

    struct IK {
        i16 ikBone = 0;
        i16 target = 0;
        u16 loops = 40;
        f32 weight = 0.5f;
        std::vector<u16> links;
    };

    struct SkinOffset {
        u32 index = 0; // the base skin: a vertex; the others: a base-skin slot
        Vec3 offset{0, 0, 0};
    };

    struct Skin {
        std::string name = "skin";
        std::string nameEn;
        u8 type = 1; // 0 base
        std::vector<SkinOffset> offsets;
    };

    struct BoneFrame {
        std::string name = "frame";
        std::string nameEn;
    };

    struct BoneDisplay {
        u16 bone = 0;
        u8 frame = 0; // bone frame number, from 0
    };

    struct RigidBody {
        std::string name = "body";
        u16 bone = 0;
        u8 group = 0;
        u16 mask = 0xFFFF;
        u8 shape = 0;
        Vec3 size{1, 1, 1};
        Vec3 position{0, 0, 0}; // from the bone
        Vec3 rotation{0, 0, 0};
        f32 mass = 1;
        f32 linearDamping = 0.5f;
        f32 angularDamping = 0.5f;
        f32 restitution = 0;
        f32 friction = 0.5f;
        u8 mode = 0;
    };

    struct Joint {
        std::string name = "joint";
        u32 bodyA = 0;
        u32 bodyB = 1;
        std::array<Vec3, 8> values{}; // position, rotation, limits, springs
    };

    f32 version = 1.0f;
    std::string magic = "Pmd";
    std::string name = "model";
    std::string comment;

    std::vector<Vertex> vertices;
    std::vector<u16> indices;
    std::vector<Material> materials;
    std::vector<Bone> bones;
    std::vector<IK> iks;
    std::vector<Skin> skins;
    std::vector<u16> expressions; // morph indices of the expression list
    std::vector<BoneFrame> boneFrames;
    std::vector<BoneDisplay> boneDisplay;

    bool englishNames = false;
    std::string modelNameEn = "model";
    std::string commentEn;
    bool toonNames = false;
    std::array<std::string, 10> toons{};
    bool physics = false;
    std::vector<RigidBody> rigidBodies;
    std::vector<Joint> joints;

    std::array<std::optional<u32>, kSectionCount> countOverride{};

    std::vector<u8> Build(std::array<size_t, kSectionCount>* countOffsets = nullptr) const;
    bool WriteFile(const std::string& path) const;

    // A small model with every section: four vertices, two triangles, two
    // materials, three bones with one IK chain, a base skin and two skins,
    // the display lists, English names, toon names, two rigid bodies and a
    // joint.
    static PmdBuilder Small();
};

} // namespace VELMORA
