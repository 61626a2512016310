#pragma once

#include <string>
#include <unordered_map>

#include "foundation/Array.h"
#include "foundation/ByteStream.h"
#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

// The writer of the side-file container (".model.bytes", ".extra.bytes",
// ".anim.bytes"): a four-character magic, header values, a table of tagged
// chunks of fixed-size records whose variable parts go to shared list
// arrays, and a de-duplicated table of UTF-8 strings. Numbers go to one
// stream per kind (32-bit integers, 32-bit floats, bytes), so a record is
// described by three counts and never by offsets.
//
// File layout, little-endian, no padding:
//   16 u32   magic; header int, float and byte counts; the three record
//            bases; chunk count; record int, float and byte counts; list
//            int, float and byte counts; string count; string byte count
//   36 bytes per chunk: tag, 0, record count, ints, floats and bytes per
//            record, first list int, float and byte of the chunk
//   u32s     header ints, record ints, list ints, string lengths
//   f32s     header floats, record floats, list floats
//   bytes    header bytes, record bytes, list bytes, strings (each + NUL)
// Every record starts with three record ints: the number of list ints,
// floats and bytes it added.
//
// Use: magic and header values; the three bases; then per chunk BeginChunk
// and its records, each BeginRecord, values, EndRecord; strings at any
// time; then Serialize. A writer lives for one file.
class ChunkTableWriter {
public:
    ChunkTableWriter() = default;
    ChunkTableWriter(const ChunkTableWriter&) = delete;
    ChunkTableWriter& operator=(const ChunkTableWriter&) = delete;

    // Four ASCII characters, first in the lowest byte.
    static u32 Tag(const char* fourCharacters);

    void SetMagic(const char* fourCharacters) { magic = Tag(fourCharacters); }
    void PushHeaderInt(i32 value) { Push(headerInts, static_cast<u32>(value)); }
    void PushHeaderFloat(f32 value) { Push(headerFloats, value); }
    // The record bases: the record values added before the first chunk.
    void SetRecordBases();

    void BeginChunk(const char* tag);
    void BeginRecord();
    void EndRecord();

    void PushInt(i32 value) { Push(recordInts, static_cast<u32>(value)); }
    void PushUInt(u32 value) { Push(recordInts, value); }
    void PushFloat(f32 value) { Push(recordFloats, value); }
    void PushFloats(const f32* values, u32 count);
    void PushByte(u8 value) { Push(recordBytes, value); }
    void PushListInt(i32 value) { Push(listInts, static_cast<u32>(value)); }
    void PushListFloat(f32 value) { Push(listFloats, value); }
    void PushListFloats(const f32* values, u32 count);

    // The index of `text` in the string table, added when not present.
    // Equal means the same bytes; there is no folding or normalisation.
    u32 AddString(const String<char>& text);

    // Appends the complete file image to `out`. False, with a log line
    // naming `fileName`, when the image would not fit the container's
    // 32-bit counts or a stream (4 GiB), or when memory ran out while the
    // values were gathered; `out` is then unchanged.
    bool Serialize(ByteStream& out, const StringW& fileName) const;

    u32 magic = 0;
    Array<u32> chunkTags;
    Array<u32> chunkReserved;
    Array<u32> chunkRecordCounts;
    Array<u32> chunkIntsPerRecord;
    Array<u32> chunkFloatsPerRecord;
    Array<u32> chunkBytesPerRecord;
    Array<u32> chunkFirstListInt;
    Array<u32> chunkFirstListFloat;
    Array<u32> chunkFirstListByte;
    Array<u32> headerInts;
    Array<f32> headerFloats;
    Array<u8> headerBytes;
    Array<u32> recordInts;
    Array<f32> recordFloats;
    Array<u8> recordBytes;
    Array<u32> listInts;
    Array<f32> listFloats;
    Array<u8> listBytes;
    Array<u32> stringLengths;
    Array<u8> stringBytes;
    Array<String<char>> strings;
    u32 recordIntBase = 0;
    u32 recordFloatBase = 0;
    u32 recordByteBase = 0;

private:
    std::unordered_map<std::string, u32> stringIndex_; // strings by their bytes

    template <typename T>
    void Push(Array<T>& array, T value)
    {
        // A growth that fails empties the array: the image would be wrong,
        // so Serialize refuses it.
        if (!array.PushBack(value))
            outOfMemory_ = true;
    }

    u32 recordIntMark_ = 0;
    u32 recordFloatMark_ = 0;
    u32 recordByteMark_ = 0;
    u32 listIntCountSlot_ = 0;
    u32 listFloatCountSlot_ = 0;
    u32 listByteCountSlot_ = 0;
    bool recordOpen_ = false;
    bool outOfMemory_ = false;
};

} // namespace VELMORA
