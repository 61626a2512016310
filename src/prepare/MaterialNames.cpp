/*
 * Gives each material its export names in one pass. The source text is the Japanese name, or the
 * texture's file name when that is empty; it is read through the library or converted to UTF-8,
 * escaped if asked, and kept as translatedName. materialName is then built from that result, so it
 * carries the escaping too.
 */
#include "config/XMLConfig.h"
#include "foundation/TextConvert.h"
#include "model/records/MMDMaterial.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDTexture.h"
#include "prepare/ExportNames.h"
#include "prepare/MecabNames.h"
#include "prepare/NameText.h"

namespace VELMORA {

namespace {

// The part after the last '\', or when there is none after the last '/'.
StringW FileNamePart(const StringW& path)
{
    const i32 last = static_cast<i32>(path.Length()) - 1;
    i32 separator = path.ReverseFindChar(u'\\', last);
    if (separator < 0)
        separator = path.ReverseFindChar(u'/', last);
    // With no separator the index is -1 and the part starts at 0; in "tex\skin.png" it is 3 and
    // the part starts at 4.
    return path.Substring(Range{static_cast<u32>(separator + 1), -1});
}

// What names an unnamed material: its texture's file name, when it has one.
StringW TextureNameOf(const MMDMaterial& material)
{
    if (!material.texture || material.texture->fileName.Empty())
        return StringW();
    return FileNamePart(material.texture->fileName);
}

} // namespace

void PrepareMaterialNames(MMDModel& model, const XMLConfig& config)
{
    const GlobalSettings& settings = config.globalSettings;
    const bool throughLibrary = IsMecabLoaded() && settings.materialRenameFlag;
    // Shared by the whole loop, so an unusable reading is reported once, not per material.
    NameReading reading{"material"};
    for (u32 i = 0; i < model.materials.Count(); ++i) {
        MMDMaterial& material = *model.materials[i];
        const StringW source = material.nameJp.Empty() ? TextureNameOf(material) : material.nameJp;
        StringA name;
        if (!source.Empty())
            name = throughLibrary ? ReadName(source, reading) : ToUtf8(source);
        if (settings.escapeMaterialNameFlag)
            name = EscapeMaterialName(name);
        material.translatedName = name;
        // Without the number prefix, only an empty name falls back to the index: the third
        // material becomes "2".
        if (settings.prefixMaterialNoNameFlag)
            material.materialName = NumberedName(static_cast<i32>(i), name);
        else
            material.materialName = name.Empty() ? DecimalText(static_cast<i32>(i)) : name;
    }
}

} // namespace VELMORA
