/*
 * Builds the sample character in memory as PMX records, a box figure with skinning, morphs,
 * display frames and simulated hair, and separately a small BMP checkerboard as bytes. The kBones
 * table is the common source: most box ends, the hair bodies and the joints take their positions
 * from it, and its row numbers serve as bone indices. The steps share one PmxBuilder and must keep
 * this order: materials before boxes, since Mesh::Finish fills in their index counts, boxes before
 * morphs, which refer to vertex numbers, and morphs before display frames, which list them.
 */
#include "SampleCharacter.h"

#include <cmath>

namespace VELMORA {

namespace {

using Vec3 = PmxBuilder::Vec3;

Vec3 Add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 Scale(const Vec3& a, f32 s) { return {a[0] * s, a[1] * s, a[2] * s}; }
f32 Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Cross({1, 0, 0}, {0, 1, 0}) is {0, 0, 1}. Segment and Box rely on this sign for outward-facing
// triangles.
Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A zero vector stays zero instead of dividing by zero.
Vec3 Unit(const Vec3& a)
{
    const f32 length = std::sqrt(Dot(a, a));
    return length > 0 ? Scale(a, 1.0f / length) : Vec3{0, 0, 0};
}

// The values are written into the model as bone indices, kHead as 5 for example. A new bone needs
// its id before kBoneCount and its row at the same place in kBones.
enum Bone : i32 {
    kRoot, kCenter, kUpper, kUpper2, kNeck, kHead, kEyes, kEyeL, kEyeR,
    kShoulderL, kArmL, kElbowL, kWristL, kShoulderR, kArmR, kElbowR, kWristR,
    kLower, kLegL, kKneeL, kAnkleL, kToeL, kLegR, kKneeR, kAnkleR, kToeR,
    kLegIKL, kToeIKL, kLegIKR, kToeIKR, kHair1, kHair2, kHair3, kBoneCount,
};

// Each value is a position in the builder's material list and in Mesh::triangles_, so AddMaterials
// must define the materials in this order.
enum Material : u32 { kSkin, kClothes, kHair, kFeatures, kMaterialCount };

constexpr u16 kRotate = 0x0002, kTranslate = 0x0004, kVisible = 0x0008, kControllable = 0x0010;
// kTailBone does not appear in the table: MakeBone adds it when a row names a tail bone.
constexpr u16 kTailBone = 0x0001, kIK = 0x0020, kInheritRotation = 0x0100;
constexpr u16 kPlain = kRotate | kVisible | kControllable;

// `position` is in model space, not relative to the parent: the head is at 16.5 under a neck at
// 15.3. `tailOffset` is relative to `position`.
struct BoneDef {
    const char16_t* name;
    const char16_t* nameEn;
    Vec3 position;
    i32 parent;
    u16 flags;
    i32 tail; // a bone, or -1 for `tailOffset`
    Vec3 tailOffset;
};

// In file order, which is also the order of the Bone ids above. The model
// faces -z, so its left side is +x.
const BoneDef kBones[] = {
    {u"全ての親", u"master", {0, 0, 0}, -1, kPlain | kTranslate, kCenter, {}},
    {u"センター", u"center", {0, 8, 0}, kRoot, kPlain | kTranslate, -1, {0, -1, 0}},
    {u"上半身", u"upper body", {0, 11.5f, 0}, kCenter, kPlain, kUpper2, {}},
    {u"上半身2", u"upper body2", {0, 13, 0}, kUpper, kPlain, kNeck, {}},
    {u"首", u"neck", {0, 15.3f, 0}, kUpper2, kPlain, kHead, {}},
    {u"頭", u"head", {0, 16.5f, 0}, kNeck, kPlain, -1, {0, 2.5f, 0}},
    {u"両目", u"eyes", {0, 19, -1}, kHead, kPlain, -1, {0, 0, -0.5f}},
    {u"左目", u"eye_L", {0.4f, 17.6f, -1}, kHead, kPlain | kInheritRotation, -1, {0, 0, -0.5f}},
    {u"右目", u"eye_R", {-0.4f, 17.6f, -1}, kHead, kPlain | kInheritRotation, -1, {0, 0, -0.5f}},
    {u"左肩", u"shoulder_L", {0.6f, 15, 0}, kUpper2, kPlain, kArmL, {}},
    {u"左腕", u"arm_L", {1.5f, 14.8f, 0}, kShoulderL, kPlain, kElbowL, {}},
    {u"左ひじ", u"elbow_L", {3.5f, 12.8f, 0}, kArmL, kPlain, kWristL, {}},
    {u"左手首", u"wrist_L", {5.3f, 11, 0}, kElbowL, kPlain, -1, {0.9f, -0.9f, 0}},
    {u"右肩", u"shoulder_R", {-0.6f, 15, 0}, kUpper2, kPlain, kArmR, {}},
    {u"右腕", u"arm_R", {-1.5f, 14.8f, 0}, kShoulderR, kPlain, kElbowR, {}},
    {u"右ひじ", u"elbow_R", {-3.5f, 12.8f, 0}, kArmR, kPlain, kWristR, {}},
    {u"右手首", u"wrist_R", {-5.3f, 11, 0}, kElbowR, kPlain, -1, {-0.9f, -0.9f, 0}},
    {u"下半身", u"lower body", {0, 11.5f, 0}, kCenter, kPlain, -1, {0, -1.5f, 0}},
    {u"左足", u"leg_L", {0.9f, 10.5f, 0}, kLower, kPlain, kKneeL, {}},
    {u"左ひざ", u"knee_L", {0.9f, 5.8f, 0}, kLegL, kPlain, kAnkleL, {}},
    {u"左足首", u"ankle_L", {0.9f, 1.2f, 0}, kKneeL, kPlain, kToeL, {}},
    {u"左つま先", u"toe_L", {0.9f, 0.2f, -1.6f}, kAnkleL, kPlain, -1, {0, 0, -0.5f}},
    {u"右足", u"leg_R", {-0.9f, 10.5f, 0}, kLower, kPlain, kKneeR, {}},
    {u"右ひざ", u"knee_R", {-0.9f, 5.8f, 0}, kLegR, kPlain, kAnkleR, {}},
    {u"右足首", u"ankle_R", {-0.9f, 1.2f, 0}, kKneeR, kPlain, kToeR, {}},
    {u"右つま先", u"toe_R", {-0.9f, 0.2f, -1.6f}, kAnkleR, kPlain, -1, {0, 0, -0.5f}},
    {u"左足ＩＫ", u"leg IK_L", {0.9f, 1.2f, 0}, kRoot, kPlain | kTranslate | kIK, -1, {0, 0, 1.5f}},
    {u"左つま先ＩＫ", u"toe IK_L", {0.9f, 0.2f, -1.6f}, kLegIKL, kPlain | kTranslate | kIK, -1, {0, -1, 0}},
    {u"右足ＩＫ", u"leg IK_R", {-0.9f, 1.2f, 0}, kRoot, kPlain | kTranslate | kIK, -1, {0, 0, 1.5f}},
    {u"右つま先ＩＫ", u"toe IK_R", {-0.9f, 0.2f, -1.6f}, kLegIKR, kPlain | kTranslate | kIK, -1, {0, -1, 0}},
    {u"髪1", u"hair1", {0, 18.5f, 0.9f}, kHead, kPlain, kHair2, {}},
    {u"髪2", u"hair2", {0, 16.5f, 1.2f}, kHair1, kPlain, kHair3, {}},
    {u"髪3", u"hair3", {0, 14.5f, 1.4f}, kHair2, kPlain, -1, {0, -2, 0.2f}},
};

// Catches a row or an id added alone. It compares counts, not order: two swapped rows would still
// compile and put bones at the wrong ids.
static_assert(sizeof(kBones) / sizeof(kBones[0]) == kBoneCount);

// Turns a table row into a builder bone. The tail index decides the flag: the root has flags 0x1E
// and tail kCenter, so it gets 0x1F and tailBone 1, while the center with tail -1 keeps 0x1E and
// its offset.
PmxBuilder::Bone MakeBone(const BoneDef& def)
{
    PmxBuilder::Bone bone;
    bone.name = def.name;
    bone.nameEn = def.nameEn;
    bone.position = def.position;
    bone.parent = def.parent;
    bone.flags = def.flags;
    if (def.tail >= 0) {
        bone.flags |= kTailBone;
        bone.tailBone = def.tail;
    }
    bone.tailOffset = def.tailOffset;
    return bone;
}

// Works in two passes: the whole table goes in first, then eyes and IK bones are completed by
// index. That needs b.bones to be empty on entry, or the Bone ids would hit other entries.
void AddBones(PmxBuilder& b)
{
    for (const BoneDef& def : kBones)
        b.bones.push_back(MakeBone(def));
    // The table sets just the inherit flag; the source and the rate come from here. At rate 1 each
    // eye takes the full rotation of kEyes, so turning that one bone turns both.
    for (Bone eye : {kEyeL, kEyeR}) {
        b.bones[eye].inheritFrom = kEyes;
        b.bones[eye].inheritRate = 1;
    }
    // Leg IK: the ankle reaches for the IK bone by bending knee and hip; the
    // knee bends one way only (about x, in the file's axes).
    const PmxBuilder::IKLink kneeLimit{0, true, {-3.1415927f, 0, 0}, {-0.008726646f, 0, 0}};
    const struct {
        Bone ik, toeIK, leg, knee, ankle, toe;
    } sides[] = {{kLegIKL, kToeIKL, kLegL, kKneeL, kAnkleL, kToeL}, {kLegIKR, kToeIKR, kLegR, kKneeR, kAnkleR, kToeR}};
    for (const auto& side : sides) {
        // This reference points into b.bones, so no bone may be added while it is in use.
        PmxBuilder::Bone& ik = b.bones[side.ik];
        // The target is the bone that gets pulled, and the IK bone is the goal. Ankle and leg IK
        // share one rest position, as do toe and toe IK, so the rest pose needs no correction.
        ik.ikTarget = side.ankle;
        ik.ikLoops = 40;
        ik.ikAngle = 2.0f;
        // A copy, because the shared limit has a placeholder 0 as its bone. The limit lets x run
        // from -180 to -0.5 degrees and holds y and z at 0, so the knee cannot bend sideways or
        // forwards.
        PmxBuilder::IKLink knee = kneeLimit;
        knee.bone = side.knee;
        // Links run from the joint nearest the target up the chain: knee, then hip. The hip has no
        // limit.
        ik.ikLinks = {knee, PmxBuilder::IKLink{side.leg, false, {}, {}}};
        PmxBuilder::Bone& toeIK = b.bones[side.toeIK];
        toeIK.ikTarget = side.toe;
        toeIK.ikLoops = 3;
        toeIK.ikAngle = 4.0f;
        // The ankle alone turns to aim the toe.
        toeIK.ikLinks = {PmxBuilder::IKLink{side.ankle, false, {}, {}}};
    }
}

// Which bones move a vertex: the segment's bone, blended half and half with
// `blend` at the segment's far end.
struct Skin {
    i32 bone;
    // -1 means no blending. 0 could not serve for that, as it is the id of kRoot.
    i32 blend = -1;
};

// Boxes of flat-shaded faces, collected per material.
class Mesh {
public:
    // Keeps a reference, so the builder must outlive the Mesh. Vertices go into it at once, while
    // triangles wait here until Finish.
    explicit Mesh(PmxBuilder& b) : b_(b) {}

    // A box between two points, `width` wide (local x) and `depth` deep.
    // Returns its 24 vertices.
    std::vector<u32> Segment(Material material, const Vec3& from, const Vec3& to, f32 width, f32 depth, Skin skin)
    {
        // The two points must differ: a zero axis makes the cross products zero and the box
        // shrinks to a point.
        const Vec3 axis = Sub(to, from);
        // The reference must not be parallel to the axis, or the cross product vanishes. z serves
        // unless the axis runs mostly along z; then x takes over.
        const Vec3 reference = std::fabs(Unit(axis)[2]) > 0.9f ? Vec3{1, 0, 0} : Vec3{0, 0, 1};
        // The three vectors are half extents, applied to both sides of the midpoint: a width of
        // 0.4 spans 0.8 across, and half the axis makes the box end exactly at `from` and `to`.
        const Vec3 ex = Scale(Unit(Cross(axis, reference)), width);
        const Vec3 ey = Scale(axis, 0.5f);
        // Taking ez as ex x ey keeps the three vectors right-handed, which the winding in Box
        // depends on.
        const Vec3 ez = Scale(Unit(Cross(ex, ey)), depth);
        return Box(material, Scale(Add(from, to), 0.5f), ex, ey, ez, from, to, skin);
    }

    // An axis-aligned box around `center` with half extents `half`.
    std::vector<u32> Block(Material material, const Vec3& center, const Vec3& half, i32 bone)
    {
        // Passing `center` as both ends gives a zero span, so no corner counts as the far end and
        // the block follows one bone rigidly.
        return Box(material, center, {half[0], 0, 0}, {0, half[1], 0}, {0, 0, half[2]}, center, center, Skin{bone});
    }

    // Writes the triangles material after material and sets their counts.
    void Finish()
    {
        // A PMX material owns the next indexCount indices after the previous material's, so the
        // lists must be joined in material order. The skin has 6 boxes of 36 indices, so the
        // clothes start at index 216. The materials must exist already, and a second call would
        // append the triangles again.
        for (u32 m = 0; m < kMaterialCount; ++m) {
            b_.indices.insert(b_.indices.end(), triangles_[m].begin(), triangles_[m].end());
            b_.materials[m].indexCount = static_cast<u32>(triangles_[m].size());
        }
    }

private:
    // Faces wind clockwise seen from outside, as the format's front faces:
    // (p1 - p0) x (p2 - p0) points out of the box.
    std::vector<u32> Box(Material material, const Vec3& center, const Vec3& ex, const Vec3& ey, const Vec3& ez,
                         const Vec3& from, const Vec3& to, Skin skin)
    {
        const Vec3 axes[3] = {ex, ey, ez};
        const Vec3 span = Sub(to, from);
        const f32 spanLength2 = Dot(span, span);
        std::vector<u32> made;
        // Each of the six faces gets four vertices of its own, since corners shared between faces
        // could not hold a flat normal for each. A box is thus 24 vertices and 36 indices.
        for (u32 k = 0; k < 3; ++k) {
            for (f32 sign : {1.0f, -1.0f}) {
                const Vec3 faceCenter = Add(center, Scale(axes[k], sign));
                // Swapping u and v on the negative side keeps u x v along the outward normal. For
                // k = 1, the positive face has z x x = +y and the negative one x x z = -y.
                const Vec3 u = sign > 0 ? axes[(k + 1) % 3] : axes[(k + 2) % 3];
                const Vec3 v = sign > 0 ? axes[(k + 2) % 3] : axes[(k + 1) % 3];
                const Vec3 normal = Unit(Scale(axes[k], sign));
                const Vec3 corners[4] = {Sub(Sub(faceCenter, u), v), Sub(Add(faceCenter, u), v),
                                         Add(Add(faceCenter, u), v), Add(Sub(faceCenter, u), v)};
                const f32 uvs[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
                // Indices count from the start of the whole model's vertex list, so the returned
                // numbers stay valid after more boxes are added.
                const u32 first = static_cast<u32>(b_.vertices.size());
                for (u32 c = 0; c < 4; ++c) {
                    PmxBuilder::Vertex vertex;
                    vertex.position = corners[c];
                    vertex.normal = normal;
                    vertex.uv = {uvs[c][0], uvs[c][1]};
                    vertex.bones = {skin.bone, 0, 0, 0};
                    // Projects the corner onto the segment and tests whether it lies past the
                    // middle. For the left upper arm the span is (2, -2, 0) with squared length 8:
                    // near corners give 0, far ones 8, against a threshold of 4.
                    const bool farEnd =
                        spanLength2 > 0 && Dot(Sub(corners[c], from), span) > 0.5f * spanLength2;
                    if (skin.blend >= 0 && farEnd) {
                        // Kind 1 is the PMX two-bone weighting: only the first weight counts and
                        // the second bone gets the remainder, here also 0.5.
                        vertex.kind = 1;
                        vertex.bones[1] = skin.blend;
                        vertex.weights = {0.5f, 0, 0, 0};
                    }
                    b_.vertices.push_back(vertex);
                    made.push_back(first + c);
                }
                // Two triangles split the face along the diagonal from corner 0 to corner 2.
                for (u32 corner : {0u, 1u, 2u, 0u, 2u, 3u})
                    triangles_[material].push_back(first + corner);
            }
        }
        return made;
    }

    PmxBuilder& b_;
    std::vector<u32> triangles_[kMaterialCount];
};

Vec3 At(Bone bone) { return kBones[bone].position; }

// Model-wide vertex indices of the parts that AddMorphs deforms; eyes[0] is the left eye, eyes[1]
// the right.
struct Features {
    std::vector<u32> eyes[2];
    std::vector<u32> mouth;
};

Features AddMeshes(PmxBuilder& b)
{
    Mesh mesh(b);
    mesh.Segment(kClothes, At(kLower), {0, 9.6f, 0}, 1.3f, 0.8f, Skin{kLower});
    mesh.Segment(kClothes, At(kUpper), At(kUpper2), 1.2f, 0.75f, Skin{kUpper, kUpper2});
    mesh.Segment(kClothes, At(kUpper2), At(kNeck), 1.4f, 0.8f, Skin{kUpper2});
    mesh.Segment(kSkin, At(kNeck), At(kHead), 0.35f, 0.35f, Skin{kNeck, kHead});
    mesh.Block(kSkin, {0, 17.6f, 0}, {1.1f, 1.2f, 1.0f}, kHead);
    mesh.Block(kHair, {0, 18.9f, 0.1f}, {1.2f, 0.2f, 1.1f}, kHead);

    const struct {
        Bone shoulder, arm, elbow, wrist, leg, knee, ankle;
        // Mirrors the foot block in x; the other parts take their side from the bone positions.
        f32 side;
    } sides[] = {{kShoulderL, kArmL, kElbowL, kWristL, kLegL, kKneeL, kAnkleL, 1},
                 {kShoulderR, kArmR, kElbowR, kWristR, kLegR, kKneeR, kAnkleR, -1}};
    for (const auto& s : sides) {
        mesh.Segment(kClothes, At(s.shoulder), At(s.arm), 0.45f, 0.45f, Skin{s.shoulder, s.arm});
        mesh.Segment(kClothes, At(s.arm), At(s.elbow), 0.4f, 0.4f, Skin{s.arm, s.elbow});
        mesh.Segment(kSkin, At(s.elbow), At(s.wrist), 0.35f, 0.35f, Skin{s.elbow, s.wrist});
        mesh.Segment(kSkin, At(s.wrist), Add(At(s.wrist), kBones[s.wrist].tailOffset), 0.3f, 0.12f,
                     Skin{s.wrist});
        mesh.Segment(kClothes, At(s.leg), At(s.knee), 0.6f, 0.6f, Skin{s.leg, s.knee});
        mesh.Segment(kClothes, At(s.knee), At(s.ankle), 0.5f, 0.5f, Skin{s.knee, s.ankle});
        // The foot spans y 0 to 1, so its sole rests on the ground, and z -1.6 to 0.6, pointing
        // forwards. It follows the ankle; no vertex is bound to the toe bones.
        mesh.Block(kClothes, {0.9f * s.side, 0.5f, -0.5f}, {0.45f, 0.5f, 1.1f}, s.ankle);
    }
    mesh.Segment(kHair, At(kHair1), At(kHair2), 0.8f, 0.12f, Skin{kHair1, kHair2});
    mesh.Segment(kHair, At(kHair2), At(kHair3), 0.7f, 0.12f, Skin{kHair2, kHair3});
    mesh.Segment(kHair, At(kHair3), Add(At(kHair3), kBones[kHair3].tailOffset), 0.6f, 0.12f, Skin{kHair3});

    Features features;
    // The head's front face lies at z = -1, so blocks centered there with half depth 0.05 stand
    // out by 0.05 and stay visible.
    features.eyes[0] = mesh.Block(kFeatures, {0.4f, 17.6f, -1.0f}, {0.25f, 0.2f, 0.05f}, kEyeL);
    features.eyes[1] = mesh.Block(kFeatures, {-0.4f, 17.6f, -1.0f}, {0.25f, 0.2f, 0.05f}, kEyeR);
    features.mouth = mesh.Block(kFeatures, {0, 16.8f, -1.0f}, {0.35f, 0.08f, 0.05f}, kHead);
    // Must follow the last box: triangles added later would not reach the builder.
    mesh.Finish();
    return features;
}

void AddMaterials(PmxBuilder& b)
{
    b.textures = {kSampleTextureName};
    const struct {
        const char16_t* name;
        const char16_t* nameEn;
        PmxBuilder::Vec4 diffuse;
        // An index into b.textures, or -1 for a plain colour.
        i32 texture;
    } defs[kMaterialCount] = {
        {u"肌", u"skin", {1, 0.9f, 0.82f, 1}, 0},
        {u"服", u"clothes", {0.35f, 0.45f, 0.8f, 1}, 0},
        {u"髪", u"hair", {0.3f, 0.2f, 0.15f, 1}, -1},
        {u"目口", u"eyes and mouth", {0.1f, 0.1f, 0.12f, 1}, -1},
    };
    for (const auto& def : defs) {
        PmxBuilder::Material m;
        m.name = def.name;
        m.nameEn = def.nameEn;
        m.diffuse = def.diffuse;
        m.ambient = {def.diffuse[0] * 0.5f, def.diffuse[1] * 0.5f, def.diffuse[2] * 0.5f};
        m.texture = def.texture;
        m.toon = 1;
        b.materials.push_back(m);
    }
}

// Vertex offsets that move each listed vertex by `offset(position)`.
template <typename Offset>
PmxBuilder::Morph VertexMorph(const PmxBuilder& b, const char16_t* name, const char16_t* nameEn, u8 panel,
                              const std::vector<u32>& vertices, Offset offset)
{
    PmxBuilder::Morph morph{name, nameEn, panel, 1, {}};
    for (u32 v : vertices) {
        // Reads the rest position from the builder, so the boxes must already be there.
        const Vec3 o = offset(b.vertices[v].position);
        // Vertices that stay in place get no element. The exact comparison works because the
        // offset functions return literal zeros for them.
        if (o[0] != 0 || o[1] != 0 || o[2] != 0)
            morph.elements.push_back(PmxBuilder::MorphElement{static_cast<i32>(v), 0, {o[0], o[1], o[2]}});
    }
    return morph;
}

void AddMorphs(PmxBuilder& b, const Features& f)
{
    // A copy of the left eye's list, extended by the right one, so one morph closes both eyes.
    std::vector<u32> eyes = f.eyes[0];
    eyes.insert(eyes.end(), f.eyes[1].begin(), f.eyes[1].end());
    // The upper edge of each eye comes down to below its middle.
    b.morphs.push_back(VertexMorph(b, u"まばたき", u"blink", 1, eyes, [](const Vec3& p) {
        // The eye spans y 17.4 to 17.8. Its upper corners drop to 17.44, which leaves a slit 0.04
        // high instead of flattening the box.
        return p[1] > 17.6f ? Vec3{0, -0.36f, 0} : Vec3{0, 0, 0};
    }));
    b.morphs.push_back(VertexMorph(b, u"あ", u"a", 2, f.mouth, [](const Vec3& p) {
        // The lower edge goes from 16.72 to 16.42, just above the head's bottom at 16.4, so the
        // open mouth stays on the face.
        return p[1] < 16.8f ? Vec3{0, -0.3f, 0} : Vec3{0, 0, 0};
    }));
    b.morphs.push_back(VertexMorph(b, u"い", u"i", 2, f.mouth, [](const Vec3& p) {
        // Both sides move outwards, widening the mouth from 0.7 to 1.0.
        return Vec3{p[0] > 0 ? 0.15f : -0.15f, 0, 0};
    }));
    // Kind 0 is a group morph, whose elements name other morphs by position in b.morphs: 0 is the
    // blink at 0.8, 2 the third morph at 0.6. Reordering the morphs above would change what this
    // one drives.
    b.morphs.push_back(PmxBuilder::Morph{u"にっこり", u"smile", 4, 0,
                                         {PmxBuilder::MorphElement{0, 0, {0.8f}}, PmxBuilder::MorphElement{2, 0, {0.6f}}}});
    // Drives morph 1, the open mouth, at full weight.
    b.morphs.push_back(PmxBuilder::Morph{u"びっくり", u"surprise", 4, 0, {PmxBuilder::MorphElement{1, 0, {1.0f}}}});
}

void AddFrames(PmxBuilder& b)
{
    // Item type 0 marks a bone and 1 a morph, so the same number can mean either.
    auto bones = [](std::initializer_list<i32> list) {
        std::vector<PmxBuilder::FrameItem> items;
        for (i32 bone : list)
            items.push_back(PmxBuilder::FrameItem{0, bone});
        return items;
    };
    std::vector<PmxBuilder::FrameItem> expressions;
    // Lists whatever morphs exist at this point, so AddMorphs must have run.
    for (i32 m = 0; m < static_cast<i32>(b.morphs.size()); ++m)
        expressions.push_back(PmxBuilder::FrameItem{1, m});
    // The third value, 1, marks the two special frames that PMX expects, root and expressions.
    // Every bone except kToeL and kToeR is listed in a frame.
    b.frames = {
        {u"Root", u"Root", 1, bones({kRoot})},
        {u"表情", u"Exp", 1, expressions},
        {u"センター", u"center", 0, bones({kCenter})},
        {u"体(上)", u"upper body", 0, bones({kUpper, kUpper2, kNeck, kHead, kEyes, kEyeL, kEyeR})},
        {u"腕", u"arms", 0,
         bones({kShoulderL, kArmL, kElbowL, kWristL, kShoulderR, kArmR, kElbowR, kWristR})},
        {u"体(下)", u"lower body", 0, bones({kLower})},
        {u"足", u"legs", 0,
         bones({kLegIKL, kToeIKL, kLegIKR, kToeIKR, kLegL, kKneeL, kAnkleL, kLegR, kKneeR, kAnkleR})},
        {u"髪", u"hair", 0, bones({kHair1, kHair2, kHair3})},
    };
}

Vec3 Middle(Bone a, const Vec3& b) { return Scale(Add(At(a), b), 0.5f); }

// The head and chest follow their bones; the hair strand hangs from the
// head on three simulated bodies (hair collides with the body, not with
// itself).
void AddPhysics(PmxBuilder& b)
{
    constexpr u8 kBodyGroup = 0, kHairGroup = 1;
    // One bit per collision group; clearing bit 1 gives 0xFFFD, so hair bodies ignore each other.
    constexpr u16 kHairMask = 0xFFFF & ~(1u << kHairGroup);
    auto body = [](const char16_t* name, const char16_t* nameEn, i32 bone, u8 group, u16 mask, u8 shape,
                   Vec3 size, Vec3 position, u8 mode) {
        PmxBuilder::RigidBody r;
        r.name = name;
        r.nameEn = nameEn;
        r.bone = bone;
        r.group = group;
        r.mask = mask;
        r.shape = shape;
        r.size = size;
        r.position = position;
        r.mode = mode;
        // Mode 0 bodies follow their bone; the others are simulated and lighter.
        r.mass = mode == 0 ? 1.0f : 0.3f;
        r.linearDamping = 0.5f;
        r.angularDamping = 0.9f;
        return r;
    };
    // Joints refer to these bodies by position: 0 head, 1 chest, 2 to 4 the hair from top to
    // bottom. Each hair body sits halfway along its bone; the last has no next bone and uses its
    // tail tip, which puts it at (0, 13.5, 1.5).
    b.rigidBodies = {
        body(u"頭", u"head", kHead, kBodyGroup, 0xFFFF, 0, {1.3f, 0, 0}, {0, 17.6f, 0}, 0),
        body(u"上半身", u"chest", kUpper2, kBodyGroup, 0xFFFF, 2, {1.0f, 1.8f, 0}, {0, 14, 0.2f}, 0),
        body(u"髪1", u"hair1", kHair1, kHairGroup, kHairMask, 2, {0.3f, 1.4f, 0}, Middle(kHair1, At(kHair2)), 2),
        body(u"髪2", u"hair2", kHair2, kHairGroup, kHairMask, 2, {0.3f, 1.4f, 0}, Middle(kHair2, At(kHair3)), 2),
        body(u"髪3", u"hair3", kHair3, kHairGroup, kHairMask, 2, {0.25f, 1.4f, 0},
             Middle(kHair3, Add(At(kHair3), kBones[kHair3].tailOffset)), 1),
    };
    // Each joint sits at the bone where its lower body begins, so the strand bends at the bones.
    // The chain starts at the head body, which follows its bone and so carries the strand.
    const struct {
        const char16_t* name;
        i32 a, b;
        Bone at;
    } links[] = {{u"頭-髪1", 0, 2, kHair1}, {u"髪1-髪2", 2, 3, kHair2}, {u"髪2-髪3", 3, 4, kHair3}};
    for (const auto& link : links) {
        PmxBuilder::Joint joint;
        joint.name = link.name;
        joint.bodyA = link.a;
        joint.bodyB = link.b;
        joint.position = At(link.at);
        // Radians: about 23 degrees of swing around x, 6 around y and 11 around z, each way.
        joint.angularLower = {-0.4f, -0.1f, -0.2f};
        joint.angularUpper = {0.4f, 0.1f, 0.2f};
        b.joints.push_back(joint);
    }
}

} // namespace

PmxBuilder MakeSampleCharacter()
{
    PmxBuilder b;
    b.name = u"ベルモラ見本";
    b.nameEn = u"velmora sample";
    b.comment = u"velmora の見本モデル。ビルドで生成され、自由に使えます。";
    b.commentEn = u"The velmora sample model, generated by the build; free to use.";
    // One signed byte per index, with -1 for none, reaches 127; the model has 33 bones, 5 morphs
    // and 5 rigid bodies.
    b.boneIndexSize = 1;
    b.morphIndexSize = 1;
    b.rigidBodyIndexSize = 1;
    AddBones(b);
    AddMaterials(b);
    const Features features = AddMeshes(b);
    AddMorphs(b, features);
    AddFrames(b);
    AddPhysics(b);
    return b;
}

// Returns a complete 24-bit BMP: 54 header bytes and 16 rows of 48, 822 bytes together.
std::vector<u8> MakeSampleTexture()
{
    constexpr u32 kSize = 16;
    constexpr u32 kRow = kSize * 3; // a multiple of 4: no row padding
    constexpr u32 kPixels = kRow * kSize;
    std::vector<u8> out;
    // Appends the low `bytes` bytes of a value in little-endian order, as BMP requires: 822 in
    // four bytes becomes 36 03 00 00 in hex.
    auto put = [&out](u32 value, u32 bytes) {
        for (u32 i = 0; i < bytes; ++i)
            out.push_back(static_cast<u8>(value >> (8 * i)));
    };
    out.push_back('B');
    out.push_back('M');
    put(54 + kPixels, 4); // file size
    put(0, 4);
    put(54, 4);           // pixel data offset
    put(40, 4);           // BITMAPINFOHEADER
    put(kSize, 4);
    // A positive height means rows are stored from the bottom up, so y = 0 below is the lowest
    // row.
    put(kSize, 4);
    put(1, 2);            // planes
    put(24, 2);           // bits per pixel
    put(0, 4);            // no compression
    put(kPixels, 4);
    put(2835, 4);         // 72 dpi
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    for (u32 y = 0; y < kSize; ++y) {
        for (u32 x = 0; x < kSize; ++x) {
            // Squares of 4 by 4 pixels: (0, 0) is light, (4, 0) dark and (4, 4) light again.
            const bool light = ((x / 4) + (y / 4)) % 2 == 0;
            // BMP stores blue first, so the last byte, 0xF8 or 0xE8, is red.
            const u8 bgr[3] = {static_cast<u8>(light ? 0xF0 : 0xC8), static_cast<u8>(light ? 0xF0 : 0xD8),
                               static_cast<u8>(light ? 0xF8 : 0xE8)};
            out.insert(out.end(), bgr, bgr + 3);
        }
    }
    return out;
}

} // namespace VELMORA
