/*
 * Adds a vertex morph to a mesh group and tells whether a morph belongs with a group. Both walk
 * from the morph's targets through the faces using them to those faces' corners and materials, so
 * contact through a shared face or material counts as well as a shared vertex. A group with isNull
 * set is related to every vertex morph, and AddMorph tests that mark again after an addition for
 * as long as it is set.
 */
#include <cfloat>
#include <cmath>

#include "foundation/Log.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"
#include "prepare/MeshGroup.h"

namespace VELMORA {
namespace {

// Tells whether the positions it is shown spread beyond one point: the first
// one is the reference, and comparing stops once one lies FLT_EPSILON or
// more away from it on any axis.
class SpreadTest {
public:
    explicit SpreadTest(const Array<btVector3>& positions) : positions_(positions) {}

    // Out-of-range vertices are ignored and never become the reference. The reference points into
    // the positions array, which must not be resized during the test.
    void See(i64 vertex)
    {
        if (spread_ || vertex < 0 || vertex >= static_cast<i64>(positions_.Count()))
            return;
        const btVector3& p = positions_[static_cast<u32>(vertex)];
        if (!reference_) {
            reference_ = &p;
            return;
        }
        spread_ = std::fabs(p.x() - reference_->x()) >= FLT_EPSILON ||
                  std::fabs(p.y() - reference_->y()) >= FLT_EPSILON ||
                  std::fabs(p.z() - reference_->z()) >= FLT_EPSILON;
    }

    bool Spread() const { return spread_; }

private:
    const Array<btVector3>& positions_;
    const btVector3* reference_ = nullptr;
    bool spread_ = false;
};

} // namespace

bool MeshGroup::AddMorph(const MeshTopology& mesh, i64 morph, bool extra)
{
    const MMDMorph* m = mesh.VertexMorph(morph);
    if (!m)
        return false;
    // Only a group that was null beforehand is tested again below.
    const bool wasNull = isNull != 0;
    SetFlag(morphs, morph);
    for (i32 target : m->targetIndices) {
        SetFlag(vertices, target);
        // The cast below would turn a negative target into a huge vertex number.
        if (target < 0)
            continue;
        for (u32 f : mesh.vertexFaces.FacesOf(static_cast<u32>(target))) {
            SetFlag(faces, f);
            for (u32 k = 0; k < 3; ++k)
                SetFlag(vertices, mesh.Corner(f, k));
            SetFlag(materials, mesh.FaceMaterial(f));
        }
    }
    // Done before the null test, so that the test sees the group with these additions.
    if (extra)
        AddWholeMaterials(mesh);
    if (wasNull) {
        u32 walked = 0;
        isNull = HasDistinctVertices(mesh, &walked) ? 0 : 1;
        if (isNull)
            LogPrintf(kLogConsole, "NullVertices morphID = %d, vertexCount = %u", static_cast<int>(morph), walked);
    }
    return true;
}

bool MeshGroup::IsMorphRelated(const MeshTopology& mesh, i64 morph) const
{
    const MMDMorph* m = mesh.VertexMorph(morph);
    if (!m)
        return false;
    if (IsFlagged(morphs, morph) || isNull)
        return true;
    SpreadTest spread(mesh.model.positions);
    // Any contact ends the search at once; the spread collected on the way matters only when there
    // is none.
    for (i32 target : m->targetIndices) {
        if (IsFlagged(vertices, target))
            return true;
        spread.See(target);
        if (target < 0)
            continue;
        for (u32 f : mesh.vertexFaces.FacesOf(static_cast<u32>(target))) {
            if (IsFlagged(faces, f))
                return true;
            for (u32 k = 0; k < 3; ++k)
                spread.See(mesh.Corner(f, k));
            if (HasMaterial(mesh.FaceMaterial(f)))
                return true;
        }
    }
    // A morph without contact is still related when all its vertices lie at one point, or when
    // none of its targets exists.
    if (spread.Spread())
        return false;
    LogPrintf(kLogConsole, "NullVertices morphID = %d", static_cast<int>(morph));
    return true;
}

} // namespace VELMORA
