/*
 * Turns a model's texture name into the absolute and relative paths an FBX file stores. Folder and
 * file are both resolved through links before they are compared, so a link out of the folder
 * counts as leaving it. A name that leaves yields its bare file name twice.
 */
#include "export/TexturePaths.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/TextConvert.h"
#include "model/records/TextureFile.h"

namespace VELMORA {

namespace {

namespace fs = std::filesystem;

fs::path NativePath(const StringW& path)
{
    return fs::path(std::string(ToUtf8(path).CStr()));
}

// Absolute, with links resolved as far as the path exists.
fs::path Resolved(const fs::path& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path.empty() ? fs::path(".") : path, error);
    if (error)
        return path.lexically_normal();
    fs::path resolved = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : resolved;
}

bool IsWithin(const fs::path& root, const fs::path& path)
{
    const fs::path relative = path.lexically_relative(root);
    // Empty means no common root, such as another drive; /m/x against /m/tex gives ../x, whose
    // first part marks it as outside.
    return !relative.empty() && *relative.begin() != "..";
}

StringA Utf8(const fs::path& path)
{
    return StringA(path.generic_string().c_str());
}

} // namespace

TextureFilePaths ResolveTextureFilePaths(const StringW& modelFolder, const StringW& name,
                                         const StringW& fbxDirectory, bool& leavesFolder)
{
    const fs::path native = NativePath(TextureNativeName(name));
    const fs::path folder = Resolved(NativePath(modelFolder));
    const fs::path file = Resolved(folder / native);
    leavesFolder = !IsTextureNameInsideFolder(name) || !IsWithin(folder, file);
    if (leavesFolder) {
        fs::path bare = native.filename();
        // These would name a folder, not a file.
        if (bare == "." || bare == "..")
            bare.clear();
        return {Utf8(bare), Utf8(bare)};
    }
    const fs::path relative = file.lexically_relative(Resolved(NativePath(fbxDirectory)));
    // Without a relative form, the absolute path serves for both.
    return {Utf8(file), Utf8(relative.empty() ? file : relative)};
}

} // namespace VELMORA
