#include "mecab/WordReadings.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include <mecab.h>

#include "mecab/KanaRomanize.h"
#include "mecab/RiggingWords.h"
#include "mecab/SymbolNames.h"
#include "mecab/Utf8Text.h"

namespace VELMORA {

namespace {

// The dictionary is fixed when the library is built, and the system's
// resource file is not read, so that a machine's MeCab settings cannot
// change the names a model exports.
std::string TaggerArguments()
{
    return std::string("-r /dev/null -d ") + VELMORA_MECAB_DICTIONARY;
}

// Made on first use and kept until the library is unloaded. A model and a
// tagger may be shared between threads; each parse has its own lattice.
class Tagger {
public:
    Tagger()
    {
        const std::string arguments = TaggerArguments();
        model_.reset(MeCab::createModel(arguments.c_str()));
        if (model_) {
            const MeCab::DictionaryInfo* info = model_->dictionary_info();
            // The text is handed over as UTF-8; a dictionary in another
            // character set would cut it wrongly.
            const std::string_view charset = info && info->charset ? info->charset : "";
            if (charset == "UTF-8" || charset == "utf-8" || charset == "utf8" || charset == "UTF8")
                tagger_.reset(model_->createTagger());
            else
                std::fprintf(stderr, "mecab.so: the dictionary %s is not UTF-8 (%s).\n", VELMORA_MECAB_DICTIONARY,
                             info && info->charset ? info->charset : "no character set");
        } else {
            std::fprintf(stderr, "mecab.so: no dictionary: %s\n", MeCab::getLastError());
        }
    }

    MeCab::Model* Model() const { return tagger_ ? model_.get() : nullptr; }
    const MeCab::Tagger* Get() const { return tagger_.get(); }

private:
    std::unique_ptr<MeCab::Model> model_;
    std::unique_ptr<MeCab::Tagger> tagger_;
};

const Tagger& SharedTagger()
{
    static const Tagger tagger;
    return tagger;
}

// The reading of an IPA dictionary entry: the eighth field of its features;
// empty for an unknown word, which has seven.
std::string_view ReadingField(std::string_view feature)
{
    std::string_view rest = feature;
    for (int field = 0; field < 7; ++field) {
        const std::size_t comma = rest.find(',');
        if (comma == std::string_view::npos)
            return {};
        rest.remove_prefix(comma + 1);
    }
    return rest.substr(0, rest.find(','));
}

bool IsKanaUnit(char32_t unit)
{
    return unit >= 0x30A1 && unit <= 0x30FE;
}

// Romanizable units of a word taken as written: true when every character
// is kana, ASCII or punctuation, so that nothing is lost.
bool WrittenUnits(std::u32string_view word, std::u32string& units)
{
    bool complete = true;
    for (const char32_t c : word) {
        const char32_t unit = RomanizableUnit(c);
        complete = complete && (unit != U'_' || c == U'_' || IsPunctuation(c));
        units.push_back(unit);
    }
    return complete;
}

// Appends the reading's units when it is all kana; false for anything else
// (a symbol's entry gives the symbol itself as its reading).
bool ReadingOf(std::string_view feature, std::u32string& units)
{
    const std::u32string reading = DecodeUtf8(ReadingField(feature));
    if (reading.empty() || reading == U"*")
        return false;
    std::u32string read;
    for (const char32_t c : reading) {
        const char32_t unit = RomanizableUnit(c);
        if (!IsKanaUnit(unit))
            return false;
        read.push_back(unit);
    }
    units += read;
    return true;
}

// One character of a word the dictionary has no reading for: as written
// when it can be (punctuation as the '_' that parts words), else our reading
// of the symbol, else the character itself, which the romanization names by
// its code point.
void CharacterUnits(char32_t c, std::u32string& units)
{
    const char32_t unit = RomanizableUnit(c);
    if (unit != U'_' || c == U'_' || IsPunctuation(c)) {
        units.push_back(unit);
        return;
    }
    const std::u32string_view symbol = SymbolReading(c);
    if (symbol.empty())
        units.push_back(c);
    else
        units += symbol;
}

// A stretch of the text: a word MeCab found, with its features, or text
// that MeCab passed over (spaces), with none.
struct Word {
    std::size_t first;
    std::size_t end;
    std::string feature;
};

// The words of text, covering all of it; false when MeCab fails.
bool SplitWords(const Tagger& tagger, std::u32string_view text, std::vector<Word>& words)
{
    // The UTF-8 form, with the first byte of each character, so that the
    // words MeCab finds map back to characters.
    std::string utf8;
    std::vector<std::size_t> starts;
    for (const char32_t c : text) {
        starts.push_back(utf8.size());
        AppendUtf8(c, utf8);
    }
    starts.push_back(utf8.size());
    const auto characterAt = [&](std::size_t byte) {
        return static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), byte) - starts.begin());
    };

    std::unique_ptr<MeCab::Lattice> lattice(tagger.Model()->createLattice());
    if (!lattice)
        return false;
    lattice->set_sentence(utf8.c_str());
    if (!tagger.Get()->parse(lattice.get()))
        return false;

    const char* sentence = lattice->sentence();
    std::size_t done = 0; // characters covered so far
    for (const MeCab::Node* node = lattice->bos_node(); node; node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE || node->length == 0)
            continue;
        const auto byte = static_cast<std::size_t>(node->surface - sentence);
        const std::size_t first = characterAt(byte);
        const std::size_t end = characterAt(byte + node->length);
        if (first < done || end > text.size())
            continue; // not a word of this text; never expected
        if (first > done)
            words.push_back({done, first, {}});
        words.push_back({first, end, node->feature ? node->feature : ""});
        done = end;
    }
    if (done < text.size())
        words.push_back({done, text.size(), {}});
    return true;
}

// Where a word of the bone vocabulary may be read at the start of words[i]:
// the number of characters it covers, its reading appended to units; 0 when
// none may. A table word that ends inside the dictionary's word would cut a
// word the dictionary reads whole (腕 of 腕章, 後 of 後頭部), so a shorter one
// is tried; one that ends at a word boundary, or runs on past the word it
// starts in (小指 over 小 and 指先), is ours.
std::size_t RiggingWordAt(std::u32string_view text, const std::vector<Word>& words, std::size_t i,
                          std::u32string& units)
{
    const Word& word = words[i];
    const std::size_t longest = std::min(text.size() - word.first, LongestRiggingWord());
    for (std::size_t length = longest; length > 0; --length) {
        if (word.first + length < word.end)
            continue;
        const std::u32string_view reading = RiggingWordReading(text.substr(word.first, length));
        if (!reading.empty()) {
            units += reading;
            return length;
        }
    }
    return 0;
}

} // namespace

bool ReadingUnits(const std::u32string& text, std::u32string& units)
{
    units.clear();
    const Tagger& tagger = SharedTagger();
    if (!tagger.Get())
        return false;

    std::u32string_view rest(text);
    if (!rest.empty() && !SideReading(rest.front()).empty()) {
        units += SideReading(rest.front());
        rest.remove_prefix(1);
    }
    // A word of the vocabulary is ours only where a word of MeCab's begins,
    // so that 後 of 最後 stays the dictionary's; when it ends inside a later
    // word (小指先 is 小 and 指先 to MeCab), the text after it is analysed anew.
    while (!rest.empty()) {
        std::vector<Word> words;
        if (!SplitWords(tagger, rest, words))
            return false;
        std::size_t analysed = rest.size();
        for (std::size_t i = 0; i < words.size(); ++i) {
            const Word& word = words[i];
            if (const std::size_t length = RiggingWordAt(rest, words, i, units)) {
                const std::size_t end = word.first + length;
                std::size_t last = i;
                while (words[last].end < end)
                    ++last;
                if (words[last].end != end) {
                    analysed = end;
                    break;
                }
                i = last;
                continue;
            }
            const std::u32string_view surface = rest.substr(word.first, word.end - word.first);
            // A word in kana and ASCII is romanized as written; the reading
            // is only for the rest (kanji, full-width symbols).
            std::u32string written;
            if (WrittenUnits(surface, written))
                units += written;
            else if (!ReadingOf(word.feature, units))
                for (const char32_t c : surface)
                    CharacterUnits(c, units);
        }
        rest.remove_prefix(analysed);
    }
    return true;
}

} // namespace VELMORA
