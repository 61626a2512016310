/*
 * Serialises a PmdBuilder into the bytes of a PMD model file, and can make files whose counts are
 * deliberately wrong. Build hands the builder to a Writer, whose Run emits the sections in file
 * order into one buffer. Section counts pass through Count, which notes where each count lies and
 * applies any override, while the elements are written from the real vectors regardless. WriteFile
 * stores the result of Build, and Small supplies a compact model that uses every section, as a
 * starting point for tests.
 */
#include "support/PmdBuilder.h"

#include <fstream>

#include "support/ByteWriter.h"

namespace VELMORA {

namespace {

using Vec3 = PmdBuilder::Vec3;

void Put(ByteWriter& w, const Vec3& v)
{
    w.F32s({v[0], v[1], v[2]});
}

// Serves one Build call: it keeps a reference to the builder, and Run moves the buffer out at the
// end, so a second Run would not start from a known state.
class Writer {
public:
    Writer(const PmdBuilder& b, std::array<size_t, PmdBuilder::kSectionCount>* offsets) : b_(b), offsets_(offsets) {}

    std::vector<u8> Run()
    {
        w_.Fixed(b_.magic, 3).F32(b_.version).Fixed(b_.name, 20).Fixed(b_.comment, 256);
        Geometry();
        Skeleton();
        Skins();
        DisplayLists();
        if (b_.englishNames)
            EnglishNames();
        // The tail of the file is positional, so each block needs the one before it. Toon names
        // are left out without English names, and physics without both, even if their own flags
        // are set.
        if (b_.englishNames && b_.toonNames) {
            for (const std::string& toon : b_.toons)
                w_.Fixed(toon, 100);
            if (b_.physics)
                Physics();
        }
        return std::move(w_.bytes);
    }

private:
    // Writes the count of `section` in `bytes` bytes.
    void Count(PmdBuilder::Section section, size_t actual, u32 bytes)
    {
        // Taken before the count is written, so the offset points at the count field itself, not
        // the first element. Sections that are not written leave their entry in the caller's array
        // untouched.
        if (offsets_)
            (*offsets_)[section] = w_.bytes.size();
        // An override changes only the number stored. With 4 vertices and an override of 9, the
        // file claims 9 but still holds 4. Values too large for the field keep their low bits: 300
        // in one byte becomes 44.
        const u32 value = b_.countOverride[section].value_or(static_cast<u32>(actual));
        if (bytes == 1)
            w_.U8(static_cast<u8>(value));
        else if (bytes == 2)
            w_.U16(static_cast<u16>(value));
        else
            w_.U32(value);
    }

    void Geometry()
    {
        Count(PmdBuilder::kVertices, b_.vertices.size(), 4);
        for (const PmdBuilder::Vertex& v : b_.vertices) {
            Put(w_, v.position);
            Put(w_, v.normal);
            // Completes a 38-byte vertex: 24 bytes of position and normal, 8 of uv, 4 of bone
            // indices, then weight and edge flag.
            w_.F32s({v.uv[0], v.uv[1]}).U16(v.bone0).U16(v.bone1).U8(v.weight).U8(v.edgeFlag);
        }
        Count(PmdBuilder::kIndices, b_.indices.size(), 4);
        for (u16 index : b_.indices)
            w_.U16(index);
        Count(PmdBuilder::kMaterials, b_.materials.size(), 4);
        for (const PmdBuilder::Material& m : b_.materials) {
            Put(w_, m.diffuse);
            w_.F32(m.alpha).F32(m.specularPower);
            Put(w_, m.specular);
            Put(w_, m.ambient);
            w_.U8(m.toon).U8(m.edge).U32(m.indexCount).Fixed(m.texture, 20);
        }
    }

    void Skeleton()
    {
        Count(PmdBuilder::kBones, b_.bones.size(), 2);
        for (const PmdBuilder::Bone& bone : b_.bones) {
            // The casts keep the bit pattern of negative indices, so a parent of -1 is stored as
            // 0xFFFF.
            w_.Fixed(bone.name, 20).U16(static_cast<u16>(bone.parent)).U16(static_cast<u16>(bone.tail));
            w_.U8(bone.type).U16(static_cast<u16>(bone.ik));
            Put(w_, bone.position);
        }
        Count(PmdBuilder::kIKs, b_.iks.size(), 2);
        for (const PmdBuilder::IK& ik : b_.iks) {
            w_.U16(static_cast<u16>(ik.ikBone)).U16(static_cast<u16>(ik.target));
            // The link count is written directly, so no override reaches it. It has one byte, so
            // more than 255 links would store a wrapped count while every link is still written.
            w_.U8(static_cast<u8>(ik.links.size())).U16(ik.loops).F32(ik.weight);
            for (u16 link : ik.links)
                w_.U16(link);
        }
    }

    void Skins()
    {
        Count(PmdBuilder::kMorphs, b_.skins.size(), 2);
        for (const PmdBuilder::Skin& skin : b_.skins) {
            w_.Fixed(skin.name, 20).U32(static_cast<u32>(skin.offsets.size())).U8(skin.type);
            for (const PmdBuilder::SkinOffset& o : skin.offsets) {
                w_.U32(o.index);
                Put(w_, o.offset);
            }
        }
    }

    void DisplayLists()
    {
        // The count widths differ within this group: one byte for expressions and bone frames,
        // four for the display entries.
        Count(PmdBuilder::kExpressions, b_.expressions.size(), 1);
        for (u16 morph : b_.expressions)
            w_.U16(morph);
        Count(PmdBuilder::kBoneFrames, b_.boneFrames.size(), 1);
        for (const PmdBuilder::BoneFrame& frame : b_.boneFrames)
            w_.Fixed(frame.name, 50);
        Count(PmdBuilder::kBoneDisplay, b_.boneDisplay.size(), 4);
        for (const PmdBuilder::BoneDisplay& entry : b_.boneDisplay)
            w_.U16(entry.bone).U8(entry.frame);
    }

    // These lists carry no counts of their own. A reader takes them from the earlier bone, skin
    // and frame counts, so order and length must follow those vectors. Without English names
    // nothing is written here, not even a zero flag.
    void EnglishNames()
    {
        w_.U8(1).Fixed(b_.modelNameEn, 20).Fixed(b_.commentEn, 256);
        for (const PmdBuilder::Bone& bone : b_.bones)
            w_.Fixed(bone.nameEn, 20);
        // Starts at 1 because the base skin in slot 0 has no English name in the file. With no
        // skins the loop does not run.
        for (size_t i = 1; i < b_.skins.size(); ++i)
            w_.Fixed(b_.skins[i].nameEn, 20);
        for (const PmdBuilder::BoneFrame& frame : b_.boneFrames)
            w_.Fixed(frame.nameEn, 50);
    }

    void Physics()
    {
        Count(PmdBuilder::kRigidBodies, b_.rigidBodies.size(), 4);
        for (const PmdBuilder::RigidBody& body : b_.rigidBodies) {
            w_.Fixed(body.name, 20).U16(body.bone).U8(body.group).U16(body.mask).U8(body.shape);
            Put(w_, body.size);
            Put(w_, body.position);
            Put(w_, body.rotation);
            w_.F32s({body.mass, body.linearDamping, body.angularDamping, body.restitution, body.friction});
            w_.U8(body.mode);
        }
        Count(PmdBuilder::kJoints, b_.joints.size(), 4);
        for (const PmdBuilder::Joint& joint : b_.joints) {
            w_.Fixed(joint.name, 20).U32(joint.bodyA).U32(joint.bodyB);
            for (const Vec3& v : joint.values)
                Put(w_, v);
        }
    }

    const PmdBuilder& b_;
    std::array<size_t, PmdBuilder::kSectionCount>* offsets_;
    ByteWriter w_;
};

} // namespace

std::vector<u8> PmdBuilder::Build(std::array<size_t, kSectionCount>* countOffsets) const
{
    return Writer(*this, countOffsets).Run();
}

bool PmdBuilder::WriteFile(const std::string& path) const
{
    // Build gets no offsets array here, which Count accepts as null.
    const std::vector<u8> bytes = Build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // If the file could not be opened, this write does nothing and the stream's failed state makes
    // the function return false.
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

PmdBuilder PmdBuilder::Small()
{
    PmdBuilder b;
    b.name = "small";
    b.comment = "test";
    b.vertices = {
        Vertex{{0, 0, 1}, {0, 0, -1}, {0, 0}, 0, 1, 100, 0},
        Vertex{{1, 0, 1}, {0, 0, -1}, {1, 0}, 0, 1, 30, 0},
        Vertex{{0, 1, 1}, {0, 0, -1}, {0, 1}, 1, 2, 50, 1},
        Vertex{{1, 1, 1}, {0, 0, -1}, {1, 1}, 2, 0xFFFF, 100, 0},
    };
    // Two triangles sharing the edge between vertices 1 and 2. The six indices must equal the sum
    // of the materials' index counts, 3 + 3.
    b.indices = {0, 1, 2, 1, 3, 2};
    Material body;
    body.indexCount = 3;
    body.texture = "body.bmp*sphere.sph";
    body.toon = 0;
    Material face;
    face.indexCount = 3;
    b.materials = {body, face};

    // "センター", "左足", "左足ＩＫ" in Shift-JIS.
    Bone center{"\x83\x5a\x83\x93\x83\x5e\x81\x5b", "center", -1, 1, 1, 0, {0, 1, 0}};
    Bone leg{"\x8d\xb6\x91\xab", "leg_L", 0, -1, 0, 0, {1, 0.5f, 0}};
    Bone ik{"\x8d\xb6\x91\xab\x82\x68\x82\x6a", "leg_IK_L", 0, -1, 2, 0, {1, 0, 0}};
    // The order fixes the indices used further down: center is 0, leg is 1 and ik is 2.
    b.bones = {center, leg, ik};
    b.iks = {IK{2, 1, 40, 0.5f, {0}}};

    // The base skin holds rest positions of vertices 0 and 3; the others
    // name its slots.
    b.skins = {
        Skin{"base", "", 0, {SkinOffset{0, {0, 0, 1}}, SkinOffset{3, {1, 1, 1}}}},
        Skin{"\x82\xa0", "a", 3, {SkinOffset{0, {0, 0.1f, 0}}}}, // "あ"
        Skin{"blink", "blink", 2, {SkinOffset{1, {0, -0.1f, 0}}}},
    };
    // Indices into `skins`, leaving out the base at 0. Skin 2 names base slot 1, so it moves
    // vertex 3, not vertex 1.
    b.expressions = {1, 2};
    b.boneFrames = {BoneFrame{"Center\n", "Center"}, BoneFrame{"Legs\n", "Legs"}};
    b.boneDisplay = {BoneDisplay{0, 0}, BoneDisplay{1, 1}, BoneDisplay{2, 1}};

    b.englishNames = true;
    b.modelNameEn = "small";
    b.toonNames = true;
    // Pads to two digits: t = 0 gives "toon01.bmp", t = 8 "toon09.bmp" and t = 9 "toon10.bmp".
    for (u32 t = 0; t < 10; ++t)
        b.toons[t] = "toon" + std::string(t + 1 < 10 ? "0" : "") + std::to_string(t + 1) + ".bmp";
    b.physics = true;
    // Only the name is set, so this body shows the defaults, while the second one changes bone,
    // shape, size, mode and group.
    RigidBody follow;
    follow.name = "hips";
    RigidBody hair;
    hair.name = "hair";
    hair.bone = 1;
    hair.shape = 2;
    hair.size = {0.2f, 1, 0};
    hair.mode = 1;
    hair.group = 1;
    b.rigidBodies = {follow, hair};
    Joint joint;
    joint.values[4] = {-0.5f, -0.5f, -0.5f};
    joint.values[5] = {0.5f, 0.5f, 0.5f};
    b.joints = {joint};
    return b;
}

} // namespace VELMORA
