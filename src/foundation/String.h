#pragma once

#include <cstring>
#include <utility>

#include "foundation/Memory.h"
#include "foundation/Range.h"
#include "foundation/StringView.h"
#include "foundation/Types.h"

namespace VELMORA {

// The program's string: `String<char>` holds UTF-8, Shift-JIS or ASCII bytes,
// `String<char16_t>` holds UTF-16 names and paths.
//
// Whenever a block exists the unit at `length` is the terminator. A new empty
// string owns a one-unit block but reports capacity 0, so its first growth
// always allocates. Capacity grows to the smallest power of two above the
// requested length and blocks never shrink. Copies are deep.
//
// When an allocation fails the string is left unchanged and the member that
// grew it returns null; appends and copies then do nothing.
template <typename T>
class String {
public:
    String() { InitEmpty(); }

    // Copies `n` units of `text`, measuring to the terminator when n is -1.
    // A null pointer gives the empty string.
    explicit String(const T* text, i32 n = -1)
    {
        InitEmpty();
        if (text)
            Append(text, n);
    }

    explicit String(StringView<T> view)
    {
        InitEmpty();
        AppendView(view, kWholeRange);
    }

    String(const String& other)
    {
        InitEmpty();
        Assign(other);
    }

    String(String&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          capacity_(std::exchange(other.capacity_, 0)),
          length_(std::exchange(other.length_, 0)) {}

    String& operator=(const String& other)
    {
        if (this != &other)
            Assign(other);
        return *this;
    }

    String& operator=(String&& other) noexcept
    {
        if (this != &other) {
            AlignedFree(data_);
            data_ = std::exchange(other.data_, nullptr);
            capacity_ = std::exchange(other.capacity_, 0);
            length_ = std::exchange(other.length_, 0);
        }
        return *this;
    }

    ~String() { AlignedFree(data_); }

    // Raw block; null only after a failed first allocation or a move.
    T* Data() { return data_; }
    const T* Data() const { return data_; }
    // Always a terminated text, also when no block exists.
    const T* CStr() const
    {
        static const T empty[1] = {T(0)};
        return data_ ? data_ : empty;
    }
    u32 Length() const { return length_; }
    u32 Capacity() const { return capacity_; }
    bool Empty() const { return length_ == 0; }
    bool HasBlock() const { return data_ != nullptr; }
    T& operator[](u32 i) { return data_[i]; }
    const T& operator[](u32 i) const { return data_[i]; }
    StringView<T> View() const { return StringView<T>(CStr(), length_, true); }

    // Sets the length to n. Units between the old and new length are left
    // for the caller to write. Returns the data, or null when growth failed.
    T* Resize(u32 n)
    {
        if (n < capacity_) {
            data_[n] = T(0);
            length_ = n;
            return data_;
        }
        if (!Grow(n))
            return nullptr;
        data_[n] = T(0);
        length_ = n;
        return data_;
    }

    // Makes room for n units without changing length or content.
    void Reserve(u32 n)
    {
        if (n < capacity_)
            return;
        Grow(n);
    }

    T* Assign(const String& other)
    {
        const u32 n = other.HasBlock() ? other.length_ : 0;
        const T* source = other.data_;
        if (!Resize(n))
            return nullptr;
        if (n)
            std::memmove(data_, source, n * sizeof(T));
        return data_;
    }

    // Appends n units of `text`, measuring to the terminator when n is -1.
    T* Append(const T* text, i32 n = -1)
    {
        if (!text)
            return data_;
        const u32 count = n < 0 ? Measure(text) : static_cast<u32>(n);
        return AppendUnits(text, count);
    }

    T* AppendRange(const String& other, Range range = kWholeRange)
    {
        u32 start, count;
        ResolveRange(other.HasBlock(), other.length_, range, start, count);
        if (count == 0)
            return data_;
        if (&other == this) {
            const String copy(other);
            return AppendUnits(copy.data_ + start, count);
        }
        return AppendUnits(other.data_ + start, count);
    }

    T* AppendView(StringView<T> view, Range range = kWholeRange)
    {
        u32 start, count;
        ResolveRange(view.pointer != nullptr, view.Count(), range, start, count);
        if (count == 0)
            return data_;
        return AppendUnits(view.pointer + start, count);
    }

    T* PushBack(T unit) { return AppendUnits(&unit, 1); }

    // Puts the resolved range of `other` before the existing units.
    T* InsertFront(const String& other, Range range = kWholeRange)
    {
        u32 start, count;
        ResolveRange(other.HasBlock(), other.length_, range, start, count);
        if (count == 0)
            return data_;
        const String front(other.data_ + start, static_cast<i32>(count));
        const u32 old = length_;
        if (!front.data_ || front.length_ != count || !Resize(old + count))
            return nullptr;
        std::memmove(data_ + count, data_, old * sizeof(T));
        std::memcpy(data_, front.data_, count * sizeof(T));
        return data_;
    }

    T* PrependExclamationMark()
    {
        const T mark[2] = {T('!'), T(0)};
        return InsertFront(String(mark));
    }

    // Removes a range. A range that reaches or passes the end cuts the
    // string at its start.
    void Erase(Range range)
    {
        if (range.count == 0 || !data_)
            return;
        if (range.count > 0 && static_cast<u64>(range.start) + static_cast<u32>(range.count) < length_) {
            const u32 count = static_cast<u32>(range.count);
            const u32 tail = length_ - range.start - count;
            std::memmove(data_ + range.start, data_ + range.start + count, tail * sizeof(T));
            length_ -= count;
            data_[length_] = T(0);
            return;
        }
        if (range.start >= length_)
            return;
        length_ = range.start;
        data_[length_] = T(0);
    }

    String Substring(Range range) const
    {
        u32 start, count;
        ResolveRange(HasBlock(), length_, range, start, count);
        return String(count ? data_ + start : nullptr, static_cast<i32>(count));
    }

    // Index of the first occurrence of the needle's range at or after `from`,
    // -1 when absent, when either side is empty or `from` is past the end.
    i32 Find(const String& needle, Range range = kWholeRange, u32 from = 0) const
    {
        u32 start, count;
        ResolveRange(needle.HasBlock(), needle.length_, range, start, count);
        return FindUnits(count ? needle.data_ + start : nullptr, count, from);
    }

    // The same for a pointer: count -1 means a terminated needle.
    i32 FindCString(const T* needle, i32 count = -1, u32 from = 0) const
    {
        if (!needle)
            return -1;
        const u32 n = count < 0 ? Measure(needle) : static_cast<u32>(count);
        return FindUnits(needle, n, from);
    }
    i32 FindFrom(const T* needle, u32 from = 0) const { return FindCString(needle, -1, from); }
    i32 FindN(const T* needle, u32 count, u32 from = 0) const
    {
        return FindCString(needle, static_cast<i32>(count), from);
    }

    // Last occurrence of `unit` searching from `from` down to 0.
    i32 ReverseFindChar(T unit, i32 from) const
    {
        if (!data_ || length_ == 0 || from < 0 || static_cast<u32>(from) >= length_)
            return -1;
        for (i32 i = from; i >= 0; --i)
            if (data_[i] == unit)
                return i;
        return -1;
    }

    // Unit-exact equality of the whole string with a range of `other`.
    bool EqualsRange(const String& other, Range range = kWholeRange) const
    {
        u32 start, count;
        ResolveRange(other.HasBlock(), other.length_, range, start, count);
        return UnitsEqual(count ? other.data_ + start : nullptr, count);
    }

    bool operator==(const String& other) const { return EqualsRange(other); }

    // True when the terminated `needle` is a prefix of the units from `cursor`.
    bool StartsWith(const T* needle, u32 cursor = 0) const
    {
        if (!needle || !data_ || length_ == 0 || cursor >= length_)
            return false;
        const u32 n = Measure(needle);
        if (n == 0 || n > length_ - cursor)
            return false;
        return std::memcmp(data_ + cursor, needle, n * sizeof(T)) == 0;
    }

    static u32 Measure(const T* text)
    {
        u32 n = 0;
        while (text[n] != T(0))
            ++n;
        return n;
    }

private:
    void InitEmpty()
    {
        data_ = static_cast<T*>(AlignedAlloc(sizeof(T)));
        if (data_)
            data_[0] = T(0);
        capacity_ = 0;
        length_ = 0;
    }

    // Replaces the block by one of the smallest power of two above n.
    bool Grow(u32 n)
    {
        u64 newCapacity = 1;
        while (newCapacity <= n)
            newCapacity <<= 1;
        if (newCapacity > 0xffffffffull)
            return false;
        T* block = static_cast<T*>(AlignedAlloc(static_cast<std::size_t>(newCapacity) * sizeof(T)));
        if (!block)
            return false;
        if (data_ && capacity_)
            std::memcpy(block, data_, capacity_ * sizeof(T));
        AlignedFree(data_);
        data_ = block;
        capacity_ = static_cast<u32>(newCapacity);
        return true;
    }

    T* AppendUnits(const T* units, u32 count)
    {
        if (count == 0)
            return data_;
        const u64 total = static_cast<u64>(length_) + count;
        if (total >= 0xffffffffull)
            return nullptr;
        // The source may live inside this string's own block.
        const bool aliases = data_ && units >= data_ && units < data_ + capacity_;
        const u32 offset = aliases ? static_cast<u32>(units - data_) : 0;
        const u32 old = length_;
        if (!Resize(static_cast<u32>(total)))
            return nullptr;
        std::memmove(data_ + old, aliases ? data_ + offset : units, count * sizeof(T));
        return data_;
    }

    i32 FindUnits(const T* needle, u32 count, u32 from) const
    {
        if (!data_ || length_ == 0 || !needle || count == 0 || from >= length_)
            return -1;
        if (count > length_ - from)
            return -1;
        const u32 last = length_ - count;
        for (u32 i = from; i <= last; ++i)
            if (std::memcmp(data_ + i, needle, count * sizeof(T)) == 0)
                return static_cast<i32>(i);
        return -1;
    }

    bool UnitsEqual(const T* units, u32 count) const
    {
        if (count != length_)
            return false;
        return count == 0 || std::memcmp(data_, units, count * sizeof(T)) == 0;
    }

    T* data_ = nullptr;
    u32 capacity_ = 0;
    u32 length_ = 0;
};

using StringA = String<char>;
using StringW = String<char16_t>;

// True when both sides are non-empty and the range of `other` equals the
// first units of `name` (which may be longer): the model's prefix lookups.
template <typename T>
bool EqualsNameView(const String<T>& name, const String<T>& other, Range range = kWholeRange)
{
    u32 start, count;
    ResolveRange(other.HasBlock(), other.Length(), range, start, count);
    if (name.Empty() || count == 0 || count > name.Length())
        return false;
    return std::memcmp(name.Data(), other.Data() + start, count * sizeof(T)) == 0;
}

} // namespace VELMORA
