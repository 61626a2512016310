#pragma once

#include "foundation/Array.h"
#include "foundation/Types.h"

namespace VELMORA {

class MMDModel;
class MMDMorph;

// The faces that use one vertex: increasing face numbers, each face once.
struct FaceList {
    const u32* data = nullptr;
    u32 count = 0;

    const u32* begin() const { return data; }
    const u32* end() const { return data + count; }
};

// Answers "which faces use vertex v" for the mesh split. The answer must
// come in increasing face order: the split's first-seen tests and its log
// lines follow that order, and only then is every answer as good as a scan
// over all faces.
class VertexFaces {
public:
    virtual ~VertexFaces() = default;
    // Empty for a vertex number the model does not have. The list stays
    // valid while this object lives.
    virtual FaceList FacesOf(u32 vertex) const = 0;
};

// Built once over the index array (a counting sort of the faces by vertex),
// so that each question costs the faces it returns, not the whole mesh.
class IndexedVertexFaces final : public VertexFaces {
public:
    explicit IndexedVertexFaces(const MMDModel& model);
    FaceList FacesOf(u32 vertex) const override;

private:
    Array<u32> start_; // per vertex, where its faces begin in faces_; one more at the end
    Array<u32> faces_;
};

// What every step of the split reads of the model. Face f is made of the
// index entries 3f, 3f+1 and 3f+2; its material is that of entry 3f.
// Every lookup is bounded: a number outside its array gives "none".
class MeshTopology {
public:
    MeshTopology(const MMDModel& model, const VertexFaces& vertexFaces);

    const MMDModel& model;
    const VertexFaces& vertexFaces;
    u32 vertexCount = 0;
    u32 faceCount = 0;
    u32 morphCount = 0;
    u32 materialCount = 0;
    u32 boneCount = 0;

    u32 Corner(u32 face, u32 corner) const;
    // The faces drawn by a material, in increasing order; empty for none.
    FaceList FacesOfMaterial(i32 material) const;
    // Drawing material of an index entry or of a face; -1 for none.
    i32 EntryMaterial(u32 entry) const;
    i32 FaceMaterial(u32 face) const { return EntryMaterial(face * 3); }
    // The morph when it is a vertex morph with at least one target.
    const MMDMorph* VertexMorph(i64 morph) const;
    // As VertexMorph, but never the PMD base skin that matches the model.
    const MMDMorph* ValidVertexMorph(i64 morph) const;
    bool CastsShadow(u32 material) const;
    bool IsTransparent(i32 material) const;

private:
    Array<u32> materialStart_; // per material, where its faces begin in materialFaces_; one more at the end
    Array<u32> materialFaces_;
};

// A vertex morph with at least one target that is not the PMD base skin
// matching the model: the morphs the split places in groups.
bool IsValidVertexMorph(const MMDMorph* morph);

// Flag arrays hold 0 or 1 per item; an index outside the array is never
// flagged and never written.
inline bool IsFlagged(const Array<u8>& flags, i64 index)
{
    return index >= 0 && index < static_cast<i64>(flags.Count()) && flags[static_cast<u32>(index)] != 0;
}

inline void SetFlag(Array<u8>& flags, i64 index, u8 value = 1)
{
    if (index >= 0 && index < static_cast<i64>(flags.Count()))
        flags[static_cast<u32>(index)] = value;
}

} // namespace VELMORA
