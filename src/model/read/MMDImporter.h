#pragma once

#include <memory>

#include "foundation/Array.h"
#include "foundation/ByteStream.h"
#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

class MMDModel;
class ModelFile;
class PhysicsWorld;
class XMLConfig;

// Reads PMD and PMX model files into an MMDModel.
//
// Index policy of the whole-file readers (the record readers check their
// own indices, see each record's header):
//  - a triangle index at or beyond the vertex count is logged per slot and
//    replaced by 0, the first vertex; a PMX file with triangles but no
//    vertices is refused;
//  - a vertex bone index that names no bone (below -1, or at or beyond the
//    bone count) becomes -1 with one log line per model; the vertices come
//    before the bones in both formats, so this runs once the bones are read.
// Users may then trust every triangle index and every vertex bone index.
//
// Counts are checked against the bytes that remain before anything is
// allocated, with count x the smallest record size formed in 64 bits.
class MMDImporter {
public:
    // Empties the model, gives it its settings, paths, physics world, root
    // bone and texture store, and parses the model file read before
    // (ModelFile::Read) as PMD or PMX by its extension (ASCII case ignored);
    // a PMD file's companion text names its materials. No file is opened,
    // so every model imported from `file` gets the same records. True when
    // the model is loaded and no reader reported a failure. Reading only:
    // the whole import, with the post-load pass, is ImportModel
    // (prepare/ModelImport.h).
    static bool Import(MMDModel& model, const XMLConfig& config, const ModelFile& file, u8 physicsEnabled,
                       std::shared_ptr<PhysicsWorld> world);

    // A whole PMD file. False (the model cleared) when a section cannot be
    // read; false with a complete model when an IK chain or a rigid body
    // was rejected.
    static bool ParsePMD(MMDModel& model, const XMLConfig& config, ByteStream& stream);

    // A whole PMX file (2.0 or 2.1; anything after the joints is not read).
    // True when every section was read.
    static bool ParsePMX(MMDModel& model, const XMLConfig& config, ByteStream& stream);

    // Line i of the Shift-JIS text (CR, LF or CR LF ends a line; empty lines
    // count) names material i. Always true.
    static bool ParseMaterialNames(MMDModel& model, ByteStream& stream);

    // The eleven shared toon entries: "toon0.bmp", "toon01.bmp" .. "toon10.bmp".
    static void SetupToonTextures(MMDModel& model);
};

// Swaps the first two indices of every complete triangle, so that a mesh
// mirrored in z keeps its front faces.
void FlipTriangleWinding(Array<u32>& indices);

// True when `literal` is a suffix of `str` (an empty literal always is).
bool EndsWith(const StringW& str, const char16_t* literal);

} // namespace VELMORA
