#include <set>
#include <string>
#include <vector>

#include "config/XMLConfig.h"
#include "foundation/Log.h"
#include "foundation/SuffixedName.h"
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

bool IsBlendShape(const MMDMorph& morph)
{
    return morph.morphType == MMDMorph::kVertex && !morph.targetIndices.Empty() && !IsModelBase(morph);
}

std::string Key(const StringA& name)
{
    return std::string(name.CStr(), name.Length());
}

// The blend-shape names of one model. Readers tell the shapes of a mesh
// apart by name only (one renames the second of two alike, another reaches
// only the first), and the description and side files name a morph's shape
// without its mesh, so a name is taken model-wide. Every name as read is
// reserved before any suffix is handed out, so a name that is unique in the
// model never changes, even when it looks like a suffixed one ("smile_2").
class BlendShapeNames {
public:
    explicit BlendShapeNames(const std::vector<StringA>& names)
    {
        for (const StringA& name : names)
            reserved_.insert(Key(name));
    }

    // `name` the first time it is asked for; afterwards `name` + "_2", "_3",
    // ..., the first that neither the model nor an earlier suffix holds.
    StringA Take(const StringA& name)
    {
        if (given_.insert(Key(name)).second)
            return name;
        const StringA unique = SuffixedName(name, [this](const StringA& candidate) {
            const std::string key = Key(candidate);
            return reserved_.count(key) != 0 || given_.count(key) != 0;
        });
        given_.insert(Key(unique));
        return unique;
    }

private:
    std::set<std::string> reserved_;
    std::set<std::string> given_;
};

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
    std::vector<StringA> names(model.morphs.Count());
    for (u32 i = 0; i < model.morphs.Count(); ++i) {
        const MMDMorph& morph = *model.morphs[i];
        if (!IsBlendShape(morph))
            continue;
        const i32 k = base >= 0 && base < static_cast<i32>(i) ? static_cast<i32>(i) - 1 : static_cast<i32>(i);
        if (numbered)
            names[i] = NumberedName(k, morph.translatedName);
        else
            names[i] = morph.translatedName.Empty() ? DecimalText(k) : morph.translatedName;
    }

    BlendShapeNames taken(names);
    for (u32 i = 0; i < model.morphs.Count(); ++i) {
        MMDMorph& morph = *model.morphs[i];
        if (!IsBlendShape(morph))
            continue;
        const StringA unique = taken.Take(names[i]);
        if (!(unique == names[i])) {
            // The index tells apart two morphs of one name.
            LogPrintfW(kLogConsole,
                       u"[Warning] Blend shape name %hs is already taken: the shape of morph %d (%s) is named %hs.",
                       names[i].CStr(), static_cast<int>(i), morph.nameJp.CStr(), unique.CStr());
            // The side files name the morph by its export name: it follows
            // the shape's name wherever the shape is named by it.
            if (morph.translatedName == names[i])
                morph.translatedName = unique;
        }
        morph.blendShapeName = unique;
    }
}

} // namespace VELMORA
