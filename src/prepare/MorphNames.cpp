#include "config/XMLConfig.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"
#include "prepare/ExportNames.h"
#include "prepare/MecabNames.h"
#include "prepare/NameText.h"

namespace VELMORA {

namespace {

bool IsModelBase(const MMDMorph& morph)
{
    return morph.isBase && morph.baseMatchesModel;
}

} // namespace

void PrepareMorphNames(MMDModel& model, const XMLConfig& config)
{
    NameReading reading{"morph"};
    for (const std::shared_ptr<MMDMorph>& morph : model.morphs)
        morph->translatedName = RomanizeMorphName(morph->nameJp, config, &reading);

    // The PMD base skin is not exported as a blend shape, so the vertex
    // morphs after it are numbered one lower.
    i32 base = -1;
    for (u32 i = 0; i < model.morphs.Count() && base < 0; ++i)
        if (IsModelBase(*model.morphs[i]))
            base = static_cast<i32>(i);

    const bool numbered = config.globalSettings.prefixMorphNoNameFlag != 0;
    for (u32 i = 0; i < model.morphs.Count(); ++i) {
        MMDMorph& morph = *model.morphs[i];
        if (morph.morphType != MMDMorph::kVertex || morph.targetIndices.Empty() || IsModelBase(morph))
            continue;
        const i32 k = base >= 0 && base < static_cast<i32>(i) ? static_cast<i32>(i) - 1 : static_cast<i32>(i);
        if (numbered)
            morph.blendShapeName = NumberedName(k, morph.translatedName);
        else
            morph.blendShapeName = morph.translatedName.Empty() ? DecimalText(k) : morph.translatedName;
    }
}

} // namespace VELMORA
