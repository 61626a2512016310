#pragma once

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/Memory.h"
#include "foundation/Types.h"

class btVector3;
class btVector4;
class btQuaternion;

namespace VELMORA {

// Element types whose default constructor leaves the value indeterminate:
// the physics library's maths types have empty constructors, so Resize
// writes zeros over each new element itself. Types whose value
// initialisation already zeroes them are listed too.
template <typename T>
inline constexpr bool kZeroFillNewElements = std::is_trivially_default_constructible_v<T>;
template <>
inline constexpr bool kZeroFillNewElements<btVector3> = true;
template <>
inline constexpr bool kZeroFillNewElements<btVector4> = true;
template <>
inline constexpr bool kZeroFillNewElements<btQuaternion> = true;

// The program's growable array {data, count, capacity} over a 16-byte aligned
// block. PushBack grows to the smallest power of two above the count; Reserve
// and Resize allocate exactly what is asked. Elements are constructed and
// destroyed like any C++ container, so records that own strings or arrays
// clean up after themselves.
//
// When growth fails the array releases its block and becomes empty (data
// null, count and capacity 0), and the member returns null.
template <typename T>
class Array {
public:
    Array() = default;

    Array(const Array& other) { CopyFrom(other); }

    Array(Array&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          count_(std::exchange(other.count_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}

    Array& operator=(const Array& other)
    {
        if (this != &other) {
            Release();
            CopyFrom(other);
        }
        return *this;
    }

    Array& operator=(Array&& other) noexcept
    {
        if (this != &other) {
            Release();
            data_ = std::exchange(other.data_, nullptr);
            count_ = std::exchange(other.count_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }

    ~Array() { Release(); }

    T* Data() { return data_; }
    const T* Data() const { return data_; }
    u32 Count() const { return count_; }
    u32 Capacity() const { return capacity_; }
    bool Empty() const { return count_ == 0; }
    T& operator[](u32 i) { return data_[i]; }
    const T& operator[](u32 i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + count_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + count_; }
    T& Back() { return data_[count_ - 1]; }

    // Exact: a block of n elements replaces a smaller one; count is kept.
    T* Reserve(u32 n)
    {
        if (n <= capacity_)
            return data_;
        return Reallocate(n);
    }

    // By value, so that pushing one of the array's own elements survives growth.
    T* PushBack(T value)
    {
        if (count_ == capacity_ && !GrowForPush())
            return nullptr;
        T* slot = new (data_ + count_) T(std::move(value));
        ++count_;
        return slot;
    }

    // n below the count keeps the block; n above reserves exactly and
    // value-initialises the new elements: numbers, pointers and the
    // physics library's maths types become all zero bytes, records get
    // their constructed values.
    T* Resize(u32 n)
    {
        if (n < count_) {
            DestroyRange(n, count_);
            count_ = n;
        } else if (n > count_) {
            if (!Reserve(n))
                return nullptr;
            for (u32 i = count_; i < n; ++i) {
                T* element = new (data_ + i) T();
                if constexpr (kZeroFillNewElements<T>) {
                    static_assert(std::is_trivially_copyable_v<T>, "zero bytes must be a valid value");
                    std::memset(static_cast<void*>(element), 0, sizeof(T));
                }
            }
            count_ = n;
        }
        return n ? data_ : nullptr;
    }

    // Moves the later elements down over index i.
    void EraseAt(u32 i)
    {
        if (i >= count_)
            return;
        for (u32 k = i; k + 1 < count_; ++k)
            data_[k] = std::move(data_[k + 1]);
        --count_;
        data_[count_].~T();
    }

    void Clear()
    {
        DestroyRange(0, count_);
        count_ = 0;
    }

    // Frees the block; all three fields become 0.
    void Release()
    {
        DestroyRange(0, count_);
        AlignedFree(data_);
        data_ = nullptr;
        count_ = 0;
        capacity_ = 0;
    }

private:
    bool GrowForPush()
    {
        u64 n = 1;
        while (n <= count_)
            n <<= 1;
        if (n > 0xffffffffull) {
            Release();
            return false;
        }
        return Reallocate(static_cast<u32>(n)) != nullptr;
    }

    T* Reallocate(u32 n)
    {
        T* block = static_cast<T*>(AlignedAlloc(static_cast<std::size_t>(n) * sizeof(T)));
        if (!block) {
            Release();
            return nullptr;
        }
        for (u32 i = 0; i < count_; ++i) {
            new (block + i) T(std::move(data_[i]));
            data_[i].~T();
        }
        AlignedFree(data_);
        data_ = block;
        capacity_ = n;
        return data_;
    }

    void DestroyRange(u32 from, u32 to)
    {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (u32 i = from; i < to; ++i)
                data_[i].~T();
        }
    }

    void CopyFrom(const Array& other)
    {
        if (other.count_ == 0 || !Reserve(other.count_))
            return;
        for (u32 i = 0; i < other.count_; ++i)
            new (data_ + i) T(other.data_[i]);
        count_ = other.count_;
    }

    T* data_ = nullptr;
    u32 count_ = 0;
    u32 capacity_ = 0;
};

} // namespace VELMORA
