#pragma once

#include "foundation/String.h"

namespace VELMORA {

// Where an FBX file finds one of the model's texture files.
struct TextureFilePaths {
    StringA absolute; // UTF-8, '/' separators
    StringA relative; // from the folder of the FBX file
};

// The paths of texture `name` of the model in `modelFolder`, for an FBX
// written into `fbxDirectory` (relative folders are taken from the working
// directory). A name that leaves the model's folder tree (absolute, with a
// ".." part, or through a link to a file outside) is not followed: both
// paths are then its bare file name, so no reader is sent outside the
// model's folder; `leavesFolder` tells the caller.
TextureFilePaths ResolveTextureFilePaths(const StringW& modelFolder, const StringW& name,
                                         const StringW& fbxDirectory, bool& leavesFolder);

} // namespace VELMORA
