/*
 * Turns the records of a PmxBuilder into the bytes of a PMX file and makes two ready models.
 * Build() gives the builder to a Writer, which appends the sections one after another to a single
 * byte buffer; a reader finds a section only by parsing those before it, so the order of the calls
 * is the file layout. Index widths and text encoding are taken from the builder's fields
 * throughout. Records are written as they stand, without a check that indices, flags and counts
 * agree.
 */
#include "support/PmxBuilder.h"

#include <fstream>

#include "support/ByteWriter.h"

namespace VELMORA {

namespace {

using Vec3 = PmxBuilder::Vec3;
using Vec4 = PmxBuilder::Vec4;

void Put(ByteWriter& w, const Vec3& v)
{
    w.F32s({v[0], v[1], v[2]});
}

void Put(ByteWriter& w, const Vec4& v)
{
    w.F32s({v[0], v[1], v[2], v[3]});
}

// Index size of a morph kind's elements.
u8 MorphIndexSize(const PmxBuilder& b, u8 kind)
{
    // The kind decides what an element points at: 0 and 9 at morphs, 2 at bones, 8 at materials,
    // 10 at rigid bodies. Vertex and UV kinds share the default, and so does a kind the format
    // does not know.
    switch (kind) {
    case 0:
    case 9:
        return b.morphIndexSize;
    case 2:
        return b.boneIndexSize;
    case 8:
        return b.materialIndexSize;
    case 10:
        return b.rigidBodyIndexSize;
    default:
        return b.vertexIndexSize;
    }
}

// Serves one Build() call. It keeps a reference to the builder and the caller's offset array, so
// both must outlive it, and Run() may be called once because it gives the buffer away.
class Writer {
public:
    Writer(const PmxBuilder& b, std::array<size_t, PmxBuilder::kSectionCount>* offsets) : b_(b), offsets_(offsets) {}

    std::vector<u8> Run()
    {
        Header();
        Vertices();
        Indices();
        Textures();
        Materials();
        Bones();
        Morphs();
        Frames();
        RigidBodies();
        Joints();
        // This section is an empty count outside the Section enum, so neither countOverride nor
        // the reported offsets cover it. The flag leaves the version in the header as it is.
        if (b_.softBodySection)
            w_.U32(0);
        return std::move(w_.bytes);
    }

private:
    void Count(PmxBuilder::Section section, size_t actual)
    {
        // Taken before the count is written, so the offset is that of the count's first byte.
        if (offsets_)
            (*offsets_)[section] = w_.bytes.size();
        // An override changes the number alone. With two materials and an override of 1000, the
        // file says 1000 and still holds two records.
        w_.U32(b_.countOverride[section].value_or(static_cast<u32>(actual)));
    }

    void Text(const std::u16string& text) { w_.Text(text, b_.encoding); }

    void Header()
    {
        w_.Raw("PMX ", 4).F32(b_.version);
        // Raw globals replace these bytes only; the sections below still use the builder's own
        // sizes and encoding, so the header can contradict the data. The length byte follows the
        // list: three raw bytes instead of the usual eight make the names start five bytes
        // earlier.
        const std::vector<u8> globals = b_.rawGlobals.value_or(std::vector<u8>{
            b_.encoding, b_.additionalUVs, b_.vertexIndexSize, b_.textureIndexSize, b_.materialIndexSize,
            b_.boneIndexSize, b_.morphIndexSize, b_.rigidBodyIndexSize});
        w_.U8(static_cast<u8>(globals.size()));
        w_.Raw(globals.data(), globals.size());
        Text(b_.name);
        Text(b_.nameEn);
        Text(b_.comment);
        Text(b_.commentEn);
    }

    void Vertices()
    {
        Count(PmxBuilder::kVertices, b_.vertices.size());
        const u8 size = b_.boneIndexSize;
        for (const PmxBuilder::Vertex& v : b_.vertices) {
            Put(w_, v.position);
            Put(w_, v.normal);
            w_.F32s({v.uv[0], v.uv[1]});
            // A record holds four additional UVs, so a larger header value still writes four for
            // each vertex.
            for (u32 k = 0; k < b_.additionalUVs && k < 4; ++k)
                Put(w_, v.additionalUV[k]);
            w_.U8(v.kind);
            switch (v.kind) {
            case 0:
                w_.Index(v.bones[0], size);
                break;
            case 1:
            case 3:
                // One weight serves both bones, the second taking the rest: 0.25 leaves 0.75 for
                // bones[1]. SDEF adds its three vectors after the weight.
                w_.Index(v.bones[0], size).Index(v.bones[1], size).F32(v.weights[0]);
                if (v.kind == 3)
                    for (const Vec3& s : v.sdef)
                        Put(w_, s);
                break;
            // BDEF4, QDEF and unknown kinds write all four bones first, then all four weights.
            default:
                for (i32 bone : v.bones)
                    w_.Index(bone, size);
                Put(w_, v.weights);
                break;
            }
            w_.F32(v.edgeScale);
        }
    }

    void Indices()
    {
        // Counts corners, not triangles: two triangles give 6.
        Count(PmxBuilder::kIndices, b_.indices.size());
        for (u32 index : b_.indices)
            w_.Index(static_cast<i32>(index), b_.vertexIndexSize);
    }

    void Textures()
    {
        Count(PmxBuilder::kTextures, b_.textures.size());
        for (const std::u16string& name : b_.textures)
            Text(name);
    }

    void Materials()
    {
        Count(PmxBuilder::kMaterials, b_.materials.size());
        const u8 size = b_.textureIndexSize;
        for (const PmxBuilder::Material& m : b_.materials) {
            Text(m.name);
            Text(m.nameEn);
            Put(w_, m.diffuse);
            Put(w_, m.specular);
            w_.F32(m.specularPower);
            Put(w_, m.ambient);
            w_.U8(m.flags);
            Put(w_, m.edgeColor);
            w_.F32(m.edgeSize);
            w_.Index(m.texture, size).Index(m.sphere, size).U8(m.sphereMode).U8(m.sharedToon);
            // The flag also sets the width of the toon field: one byte for a shared toon number, a
            // texture index otherwise. A reader that mistakes the flag loses its place whenever
            // texture indices are wider than one byte.
            if (m.sharedToon != 0)
                w_.U8(static_cast<u8>(m.toon));
            else
                w_.Index(m.toon, size);
            Text(m.memo);
            w_.U32(m.indexCount);
        }
    }

    void Bones()
    {
        Count(PmxBuilder::kBones, b_.bones.size());
        const u8 size = b_.boneIndexSize;
        for (const PmxBuilder::Bone& bone : b_.bones) {
            Text(bone.name);
            Text(bone.nameEn);
            Put(w_, bone.position);
            w_.Index(bone.parent, size).I32(bone.layer).U16(bone.flags);
            // The optional fields carry no length or tag, so the flags alone tell a reader what
            // follows. Each test must match the fields it writes, and the order is the file's, not
            // that of the bits: 0x0020 comes last.
            if (bone.flags & 0x0001)
                w_.Index(bone.tailBone, size);
            else
                Put(w_, bone.tailOffset);
            // Either bit brings the same pair, which is written once even when both are set.
            if (bone.flags & 0x0300)
                w_.Index(bone.inheritFrom, size).F32(bone.inheritRate);
            if (bone.flags & 0x0400)
                Put(w_, bone.fixedAxis);
            if (bone.flags & 0x0800) {
                Put(w_, bone.localX);
                Put(w_, bone.localZ);
            }
            if (bone.flags & 0x2000)
                w_.I32(bone.externalKey);
            if (bone.flags & 0x0020) {
                w_.Index(bone.ikTarget, size).I32(bone.ikLoops).F32(bone.ikAngle);
                // The link count comes straight from the record; countOverride reaches section
                // counts only.
                w_.I32(static_cast<i32>(bone.ikLinks.size()));
                for (const PmxBuilder::IKLink& link : bone.ikLinks) {
                    w_.Index(link.bone, size).U8(link.limited ? 1 : 0);
                    if (link.limited) {
                        Put(w_, link.lower);
                        Put(w_, link.upper);
                    }
                }
            }
        }
    }

    void Morphs()
    {
        Count(PmxBuilder::kMorphs, b_.morphs.size());
        for (const PmxBuilder::Morph& morph : b_.morphs) {
            Text(morph.name);
            Text(morph.nameEn);
            w_.U8(morph.panel).U8(morph.kind).U32(static_cast<u32>(morph.elements.size()));
            const u8 size = MorphIndexSize(b_, morph.kind);
            for (const PmxBuilder::MorphElement& e : morph.elements) {
                w_.Index(e.index, size);
                // Only material and impulse elements have this byte, between the index and the
                // values; for other kinds the record's flag is dropped.
                if (morph.kind == 8 || morph.kind == 10)
                    w_.U8(e.flag);
                // Writes as many values as the element holds, with no padding or cutting, so a
                // list of the wrong length for its kind shifts everything after it.
                for (f32 v : e.values)
                    w_.F32(v);
            }
        }
    }

    void Frames()
    {
        Count(PmxBuilder::kFrames, b_.frames.size());
        for (const PmxBuilder::Frame& frame : b_.frames) {
            Text(frame.name);
            Text(frame.nameEn);
            w_.U8(frame.special).U32(static_cast<u32>(frame.items.size()));
            // Type 0 uses the bone width; any other type is written at the morph width.
            for (const PmxBuilder::FrameItem& item : frame.items)
                w_.U8(item.type).Index(item.index, item.type == 0 ? b_.boneIndexSize : b_.morphIndexSize);
        }
    }

    void RigidBodies()
    {
        Count(PmxBuilder::kRigidBodies, b_.rigidBodies.size());
        for (const PmxBuilder::RigidBody& body : b_.rigidBodies) {
            Text(body.name);
            Text(body.nameEn);
            w_.Index(body.bone, b_.boneIndexSize).U8(body.group).U16(body.mask).U8(body.shape);
            Put(w_, body.size);
            Put(w_, body.position);
            Put(w_, body.rotation);
            w_.F32s({body.mass, body.linearDamping, body.angularDamping, body.restitution, body.friction});
            w_.U8(body.mode);
        }
    }

    void Joints()
    {
        Count(PmxBuilder::kJoints, b_.joints.size());
        for (const PmxBuilder::Joint& joint : b_.joints) {
            Text(joint.name);
            Text(joint.nameEn);
            w_.U8(joint.type).Index(joint.bodyA, b_.rigidBodyIndexSize).Index(joint.bodyB, b_.rigidBodyIndexSize);
            // Pointers in file order let one loop write the eight vectors; reordering the list
            // changes the format.
            for (const Vec3* v : {&joint.position, &joint.rotation, &joint.linearLower, &joint.linearUpper,
                                  &joint.angularLower, &joint.angularUpper, &joint.linearSpring, &joint.angularSpring})
                Put(w_, *v);
        }
    }

    const PmxBuilder& b_;
    std::array<size_t, PmxBuilder::kSectionCount>* offsets_;
    ByteWriter w_;
};

// Keeps the morph tables in Small() short. The flag can be left out for kinds that do not write
// it.
PmxBuilder::MorphElement Element(i32 index, std::vector<f32> values, u8 flag = 0)
{
    return PmxBuilder::MorphElement{index, flag, std::move(values)};
}

} // namespace

std::vector<u8> PmxBuilder::Build(std::array<size_t, kSectionCount>* countOffsets) const
{
    return Writer(*this, countOffsets).Run();
}

bool PmxBuilder::WriteFile(const std::string& path) const
{
    const std::vector<u8> bytes = Build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open makes the write fail too, so this one test covers both.
    return static_cast<bool>(out);
}

// The records refer to each other by position, so adding or reordering one means updating the
// indices that point at it.
PmxBuilder PmxBuilder::Small()
{
    PmxBuilder b;
    b.name = u"小さなモデル";
    b.comment = u"テスト";
    b.additionalUVs = 1;

    Vertex bdef1;
    bdef1.position = {0, 0, 1};
    Vertex bdef2;
    bdef2.position = {1, 0, 1};
    bdef2.kind = 1;
    bdef2.bones = {0, 1, 0, 0};
    bdef2.weights = {0.25f, 0, 0, 0};
    Vertex bdef4;
    bdef4.position = {0, 1, 1};
    bdef4.kind = 2;
    bdef4.bones = {0, 1, 2, 0};
    bdef4.weights = {0.5f, 0.3f, 0.2f, 0};
    Vertex sdef;
    sdef.position = {1, 1, 1};
    sdef.kind = 3;
    sdef.bones = {1, 2, 0, 0};
    sdef.weights = {0.5f, 0, 0, 0};
    sdef.sdef = {Vec3{1, 2, 3}, Vec3{1, 2, 0}, Vec3{0, 0, 1}};
    sdef.edgeScale = 0;
    b.vertices = {bdef1, bdef2, bdef4, sdef};
    // Gives each vertex its own first additional UV, x being 0, 0.1, 0.2 and 0.3, so that mixed-up
    // vertices show.
    for (u32 i = 0; i < b.vertices.size(); ++i)
        b.vertices[i].additionalUV[0] = {0.1f * static_cast<f32>(i), 0, 0, 1};
    // Two triangles sharing the edge from 1 to 2 form a unit square at z = 1. The materials take
    // three indices each, body the first triangle and face the second.
    b.indices = {0, 1, 2, 1, 3, 2};

    b.textures = {u"tex\\body.png", u"sphere.sph"};
    Material body;
    body.name = u"体";
    body.texture = 0;
    body.sphere = 1;
    body.sphereMode = 1;
    body.indexCount = 3;
    Material face;
    face.name = u"顔";
    face.sharedToon = 0;
    face.toon = -1;
    face.indexCount = 3;
    b.materials = {body, face};

    Bone root;
    root.name = u"センター";
    root.position = {0, 1, 0};
    root.flags = kBoneDefaultFlags | 0x0001;
    root.tailBone = 1;
    Bone leg;
    leg.name = u"左足";
    leg.position = {1, 0.5f, 0};
    leg.parent = 0;
    Bone ik;
    ik.name = u"左足ＩＫ";
    ik.position = {1, 0, 0};
    ik.parent = 0;
    ik.flags = kBoneDefaultFlags | 0x0020;
    ik.ikTarget = 1;
    // The chain turns bone 0 to bring bone 1 to the IK bone, with only the x angle free, from -1
    // to 0.
    ik.ikLinks = {IKLink{0, true, {-1, 0, 0}, {0, 0, 0}}};
    b.bones = {root, leg, ik};

    // A material element has 28 floats: diffuse 4, specular 3, power 1, ambient 3, edge colour 4,
    // edge size 1, and 4 each for texture, sphere and toon.
    const std::vector<f32> material(28, 1.0f);
    // The group morph drives morph 1 and the flip morph drives morph 0, the group itself. Index -1
    // in the material morph means all materials.
    b.morphs = {
        Morph{u"グループ", u"group", 4, 0, {Element(1, {0.5f})}},
        Morph{u"あ", u"a", 3, 1, {Element(0, {0, 0.1f, 0}), Element(3, {0, 0, 0.2f})}},
        Morph{u"ボーン", u"bone", 4, 2, {Element(1, {0, 1, 0, 0, 0, 0, 1})}},
        Morph{u"UV", u"uv", 4, 3, {Element(2, {0.5f, 0, 0, 0})}},
        Morph{u"追加UV1", u"uv1", 4, 4, {Element(2, {0, 0.5f, 0, 0})}},
        Morph{u"材質", u"material", 4, 8, {Element(-1, material, 1)}},
        Morph{u"フリップ", u"flip", 4, 9, {Element(0, {1})}},
        Morph{u"インパルス", u"impulse", 4, 10, {Element(1, {0, 0, 1, 0, 0, 0}, 1)}},
    };

    b.frames = {
        Frame{u"Root", u"Root", 1, {FrameItem{0, 0}}},
        Frame{u"表情", u"Exp", 1, {FrameItem{1, 1}, FrameItem{1, 0}}},
    };

    RigidBody follow;
    follow.name = u"下半身";
    follow.bone = 0;
    follow.position = {0, 1, 0};
    RigidBody hair;
    hair.name = u"髪";
    hair.bone = 1;
    hair.shape = 2;
    hair.size = {0.2f, 1, 0};
    hair.position = {1, 0.5f, 0};
    hair.mode = 1;
    hair.group = 1;
    // Bit 0 is clear, which is the group of the other body.
    hair.mask = 0xFFFE;
    b.rigidBodies = {follow, hair};

    // Keeps the default bodies 0 and 1, so it ties the hair to the follow body. Zero linear limits
    // allow no sliding; each angle may move half a radian either way.
    Joint joint;
    joint.name = u"髪ジョイント";
    joint.position = {1, 0.75f, 0};
    joint.angularLower = {-0.5f, -0.5f, -0.5f};
    joint.angularUpper = {0.5f, 0.5f, 0.5f};
    b.joints = {joint};
    return b;
}

PmxBuilder PmxBuilder::Chain(u32 bones, u32 ikLinks)
{
    PmxBuilder b;
    // Four-byte indices keep long chains from outgrowing the default two-byte width.
    b.vertexIndexSize = 4;
    b.boneIndexSize = 4;
    b.vertices.resize(3);
    b.vertices[1].position = {1, 0, 0};
    b.vertices[2].position = {0, 1, 0};
    // Binds one corner to the chain's end, while the other two stay on bone 0.
    b.vertices[2].bones[0] = static_cast<i32>(bones) - 1;
    b.indices = {0, 1, 2};
    Material material;
    material.indexCount = 3;
    b.materials = {material};
    b.bones.resize(bones);
    for (u32 i = 0; i < bones; ++i) {
        b.bones[i].name = u"b";
        // The first bone gets -1, no parent.
        b.bones[i].parent = static_cast<i32>(i) - 1;
        b.bones[i].position = {0, 0.001f * static_cast<f32>(i), 0};
    }
    Bone ik;
    ik.name = u"ik";
    ik.position = {1, 0, 0};
    ik.flags = kBoneDefaultFlags | 0x0020;
    ik.ikTarget = static_cast<i32>(bones) - 1;
    ik.ikLoops = 1;
    // Walks from the bone above the last one towards the root: 5 bones and 3 links give 3, 2, 1.
    // The second condition stops at bone 0, so asking for 10 links gives 3, 2, 1, 0.
    for (u32 k = 1; k <= ikLinks && k < bones; ++k)
        ik.ikLinks.push_back(IKLink{static_cast<i32>(bones - 1 - k)});
    // Added after the chain, so it takes index `bones` and leaves the chain's numbering alone.
    b.bones.push_back(ik);
    Frame frame;
    for (u32 i = 0; i < bones; ++i)
        frame.items.push_back(FrameItem{0, static_cast<i32>(i)});
    b.frames = {frame};
    return b;
}

} // namespace VELMORA
