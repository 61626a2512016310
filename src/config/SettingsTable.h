#pragma once

#include <cstdio>
#include <span>

#include "config/XMLReader.h"
#include "config/XMLWalk.h"
#include "foundation/Array.h"
#include "foundation/Log.h"
#include "foundation/String.h"
#include "foundation/TextConvert.h"
#include "foundation/Types.h"

namespace VELMORA {

// A settings record is a plain struct of keys; one table per record lists
// them in record order and drives reading, validation, merging and the dump,
// so the four operations cannot drift apart.

enum class SettingType : u8 { kInt, kReal, kText };

// What marks a key as unset, and the value a new record holds.
enum class UnsetRule : u8 {
    kMinusOne,  // i32: exactly -1; every other value, negative or not, is set
    kBelowOne,  // i32: anything below 1; new value 0
    kNegative,  // f64: any negative value; new value -1.0
    kZero,      // f64: exactly 0.0; negative values are set
    kAbove9999, // f64: anything above 9999.0; new value 10000.0
    kEmpty,     // wstr: the empty string
};

template <typename Record>
struct SettingKey {
    const char* name;
    SettingType type;
    UnsetRule rule;
    i32 Record::*intMember;
    f64 Record::*realMember;
    StringW Record::*textMember;
    i32 intDefault;
    f64 realDefault;
    const char16_t* textDefault;
    bool dumped;
};

template <typename Record>
constexpr SettingKey<Record> IntSetting(const char* name, i32 Record::*member, i32 value,
                                        UnsetRule rule = UnsetRule::kMinusOne)
{
    return {name, SettingType::kInt, rule, member, nullptr, nullptr, value, 0.0, nullptr, true};
}

template <typename Record>
constexpr SettingKey<Record> RealSetting(const char* name, f64 Record::*member, f64 value,
                                         UnsetRule rule = UnsetRule::kNegative)
{
    return {name, SettingType::kReal, rule, nullptr, member, nullptr, 0, value, nullptr, true};
}

template <typename Record>
constexpr SettingKey<Record> TextSetting(const char* name, StringW Record::*member, const char16_t* value)
{
    return {name, SettingType::kText, UnsetRule::kEmpty, nullptr, nullptr, member, 0, 0.0, value, true};
}

// The same key, left out of the dump.
template <typename Record>
constexpr SettingKey<Record> Undumped(SettingKey<Record> key)
{
    key.dumped = false;
    return key;
}

template <typename Record>
using SettingTable = std::span<const SettingKey<Record>>;

template <typename Record>
bool IsSettingSet(const Record& record, const SettingKey<Record>& key)
{
    switch (key.rule) {
    case UnsetRule::kMinusOne: return record.*key.intMember != -1;
    case UnsetRule::kBelowOne: return record.*key.intMember > 0;
    case UnsetRule::kNegative: return record.*key.realMember >= 0.0;
    case UnsetRule::kZero: return record.*key.realMember != 0.0;
    case UnsetRule::kAbove9999: return record.*key.realMember <= 9999.0;
    case UnsetRule::kEmpty: return !(record.*key.textMember).Empty();
    }
    return false;
}

template <typename Record>
void UnsetSetting(Record& record, const SettingKey<Record>& key)
{
    switch (key.rule) {
    case UnsetRule::kMinusOne: record.*key.intMember = -1; break;
    case UnsetRule::kBelowOne: record.*key.intMember = 0; break;
    case UnsetRule::kNegative: record.*key.realMember = -1.0; break;
    case UnsetRule::kZero: record.*key.realMember = 0.0; break;
    case UnsetRule::kAbove9999: record.*key.realMember = 10000.0; break;
    case UnsetRule::kEmpty: (record.*key.textMember).Resize(0); break;
    }
}

// Copies one key's value from `from` (both records of the same type).
template <typename Record>
void CopySetting(Record& to, const Record& from, const SettingKey<Record>& key)
{
    switch (key.type) {
    case SettingType::kInt: to.*key.intMember = from.*key.intMember; break;
    case SettingType::kReal: to.*key.realMember = from.*key.realMember; break;
    case SettingType::kText: to.*key.textMember = from.*key.textMember; break;
    }
}

// Exact equality of one key (reals compared bit for bit by value).
template <typename Record>
bool SettingEquals(const Record& a, const Record& b, const SettingKey<Record>& key)
{
    switch (key.type) {
    case SettingType::kInt: return a.*key.intMember == b.*key.intMember;
    case SettingType::kReal: return a.*key.realMember == b.*key.realMember;
    case SettingType::kText: return a.*key.textMember == b.*key.textMember;
    }
    return false;
}

template <typename Record>
void UnsetSettings(Record& record, SettingTable<Record> table)
{
    for (const SettingKey<Record>& key : table)
        UnsetSetting(record, key);
}

template <typename Record>
void ValidateSettings(Record& record, SettingTable<Record> table)
{
    for (const SettingKey<Record>& key : table) {
        if (IsSettingSet(record, key))
            continue;
        switch (key.type) {
        case SettingType::kInt: record.*key.intMember = key.intDefault; break;
        case SettingType::kReal: record.*key.realMember = key.realDefault; break;
        case SettingType::kText: record.*key.textMember = StringW(key.textDefault); break;
        }
    }
}

// A key whose extreme values would make the run unbounded (iterations, steps
// per frame, warm-up time) and the range it is held to.
template <typename Record>
struct SettingRange {
    const char* name;
    i32 Record::*intMember;
    f64 Record::*realMember;
    f64 low;
    f64 high;
};

template <typename Record>
constexpr SettingRange<Record> IntRange(const char* name, i32 Record::*member, i32 low, i32 high)
{
    return {name, member, nullptr, static_cast<f64>(low), static_cast<f64>(high)};
}

template <typename Record>
constexpr SettingRange<Record> RealRange(const char* name, f64 Record::*member, f64 low, f64 high)
{
    return {name, nullptr, member, low, high};
}

// Brings one key into its range, with a warning when it moved.
template <typename Record>
void ClampSetting(Record& record, const SettingRange<Record>& range)
{
    if (range.intMember) {
        i32& value = record.*range.intMember;
        const i32 low = static_cast<i32>(range.low);
        const i32 high = static_cast<i32>(range.high);
        if (value >= low && value <= high)
            return;
        const i32 held = value < low ? low : high;
        LogPrintf(kLogConsole, "[Warning] %s %d is outside %d to %d; %d is used.", range.name, value, low, high,
                  held);
        value = held;
    } else {
        f64& value = record.*range.realMember;
        if (value >= range.low && value <= range.high)
            return;
        const f64 held = value < range.low ? range.low : range.high;
        LogPrintf(kLogConsole, "[Warning] %s %f is outside %f to %f; %f is used.", range.name, value, range.low,
                  range.high, held);
        value = held;
    }
}

// Brings every ranged key into its range, with one warning per key moved.
// Run after validation, so that unset markers have become defaults.
template <typename Record>
void ClampSettings(Record& record, std::span<const SettingRange<Record>> ranges)
{
    for (const SettingRange<Record>& range : ranges)
        ClampSetting(record, range);
}

// A value a file gave to a key whose unset side lies where a value may fall
// (framePerSecond below 1, gravityScale above 9999): it counts as unset, as
// the marker does. Kept so that the warning can name the value the run uses
// once every file has been merged.
struct UnsetValueNote {
    const char* key;
    StringA given;
};

// The key's value as the dump writes it.
template <typename Record>
StringA SettingText(const Record& record, const SettingKey<Record>& key)
{
    char text[400];
    switch (key.type) {
    case SettingType::kInt: std::snprintf(text, sizeof text, "%d", record.*key.intMember); break;
    case SettingType::kReal: std::snprintf(text, sizeof text, "%f", record.*key.realMember); break;
    case SettingType::kText: return ToUtf8(record.*key.textMember);
    }
    return StringA(text);
}

// Copies every key the other record set; the caller validates first.
template <typename Record>
void OverlaySettings(Record& record, const Record& other, SettingTable<Record> table)
{
    for (const SettingKey<Record>& key : table)
        if (IsSettingSet(other, key))
            CopySetting(record, other, key);
}

// Reads the section element at which the reader stands: false without
// consuming anything when it is another element, false when the document
// ends inside the section, true at the section's end tag. A value given to
// a key of an unset side (kBelowOne, kAbove9999) that counts as unset is
// noted in `unsetValues`, when given.
template <typename Record>
bool ParseSettings(Record& record, SettingTable<Record> table, const char* section, XMLReader& reader,
                   Array<UnsetValueNote>* unsetValues = nullptr)
{
    if (!reader.NameIs(section))
        return false;
    return ReadChildren(reader, [&]() {
        for (const SettingKey<Record>& key : table) {
            if (!reader.NameIs(key.name))
                continue;
            bool stored = false;
            bool consumed = false;
            switch (key.type) {
            case SettingType::kInt: consumed = reader.ReadInt(key.name, record.*key.intMember, &stored); break;
            case SettingType::kReal: consumed = reader.ReadDouble(key.name, record.*key.realMember, &stored); break;
            case SettingType::kText: return reader.ReadString(key.name, record.*key.textMember);
            }
            const bool unsetSide = key.rule == UnsetRule::kBelowOne || key.rule == UnsetRule::kAbove9999;
            if (stored && unsetSide && unsetValues && !IsSettingSet(record, key))
                unsetValues->PushBack(UnsetValueNote{key.name, SettingText(record, key)});
            return consumed;
        }
        return false;
    });
}

// "<section>", one line per dumped key (four blanks, the name left-aligned
// in a field of `width` characters, the value), "</section>".
template <typename Record>
void PrintSettings(const Record& record, SettingTable<Record> table, const char* section, int width)
{
    LogPrintf(kLogConsole, "<%s>", section);
    for (const SettingKey<Record>& key : table) {
        if (!key.dumped)
            continue;
        char field[80];
        std::snprintf(field, sizeof field, "    %-*s", width, key.name);
        switch (key.type) {
        case SettingType::kInt: LogPrintf(kLogConsole, "%s%d", field, record.*key.intMember); break;
        case SettingType::kReal: LogPrintf(kLogConsole, "%s%f", field, record.*key.realMember); break;
        case SettingType::kText:
            LogPrintfW(kLogConsole, u"%hs%s", field, (record.*key.textMember).CStr());
            break;
        }
    }
    LogPrintf(kLogConsole, "</%s>", section);
}

} // namespace VELMORA
