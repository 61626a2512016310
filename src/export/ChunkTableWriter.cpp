/*
 * Collects chunks of records in flat arrays and writes them out as one little-endian block. After
 * BeginChunk, each record is built between BeginRecord and EndRecord: its fixed part goes to the
 * record arrays, its variable part to the list arrays, and EndRecord turns the starting marks into
 * counts. Strings are stored once and referred to by index. Running out of memory is remembered in
 * outOfMemory_ and makes Serialize refuse the image. Serialize computes the exact size first, then
 * appends header, chunk rows and arrays in a fixed order.
 */
#include "export/ChunkTableWriter.h"

#include <cassert>
#include <cstring>

#include "foundation/Log.h"

namespace VELMORA {

namespace {

// The image is copied value by value in host order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the side files are little-endian");

// These two must match what Serialize writes: 16 header words, and 9 words of 4 bytes for each
// chunk row.
constexpr u64 kHeaderWords = 16;
constexpr u64 kChunkRowBytes = 36;
constexpr u64 kMaxCount = 0xFFFFFFFFull;

template <typename T>
u8* Copy(u8* cursor, const Array<T>& values)
{
    // An empty array may have no storage, and memcpy must not be given a null pointer.
    if (!values.Empty())
        std::memcpy(cursor, values.Data(), static_cast<std::size_t>(values.Count()) * sizeof(T));
    return cursor + static_cast<std::size_t>(values.Count()) * sizeof(T);
}

u8* CopyWord(u8* cursor, u32 value)
{
    // memcpy rather than a u32 store, because the stream may already hold a number of bytes that
    // leaves the cursor unaligned.
    std::memcpy(cursor, &value, sizeof value);
    return cursor + sizeof value;
}

} // namespace

u32 ChunkTableWriter::Tag(const char* fourCharacters)
{
    // The first character takes the lowest byte, so the tag reads in order in the little-endian
    // file: "ABCD" gives 0x44434241. The text must have at least four characters.
    return static_cast<u32>(static_cast<u8>(fourCharacters[0])) |
           (static_cast<u32>(static_cast<u8>(fourCharacters[1])) << 8) |
           (static_cast<u32>(static_cast<u8>(fourCharacters[2])) << 16) |
           (static_cast<u32>(static_cast<u8>(fourCharacters[3])) << 24);
}

void ChunkTableWriter::SetRecordBases()
{
    // Values pushed to the record arrays before this call lie below the bases, which go into the
    // header.
    recordIntBase = recordInts.Count();
    recordFloatBase = recordFloats.Count();
    recordByteBase = recordBytes.Count();
}

void ChunkTableWriter::BeginChunk(const char* tag)
{
    assert(!recordOpen_ && "a record is still open");
    // One entry goes to every chunk array, which keeps them parallel and lets EndRecord reach the
    // current chunk through Back().
    Push(chunkTags, Tag(tag));
    Push(chunkReserved, 0u);
    Push(chunkRecordCounts, 0u);
    Push(chunkIntsPerRecord, 0u);
    Push(chunkFloatsPerRecord, 0u);
    Push(chunkBytesPerRecord, 0u);
    // Remembers where this chunk's list values start, since all chunks share the same list arrays.
    Push(chunkFirstListInt, listInts.Count());
    Push(chunkFirstListFloat, listFloats.Count());
    Push(chunkFirstListByte, listBytes.Count());
}

void ChunkTableWriter::BeginRecord()
{
    assert(!chunkTags.Empty() && "records belong to a chunk");
    assert(!recordOpen_ && "the previous record is still open");
    recordOpen_ = true;
    // The marks are taken before the three count slots are pushed, so the slots belong to the
    // record's width: a record with 5 ints of its own is 8 ints wide.
    recordIntMark_ = recordInts.Count();
    recordFloatMark_ = recordFloats.Count();
    recordByteMark_ = recordBytes.Count();
    // Each slot holds the list count at the record's start until EndRecord
    // turns it into the number of values the record added.
    listIntCountSlot_ = recordInts.Count();
    Push(recordInts, listInts.Count());
    listFloatCountSlot_ = recordInts.Count();
    Push(recordInts, listFloats.Count());
    listByteCountSlot_ = recordInts.Count();
    Push(recordInts, listBytes.Count());
}

void ChunkTableWriter::EndRecord()
{
    assert(recordOpen_ && "no record is open");
    recordOpen_ = false;
    // Without memory the slots may not have been stored, so they must not be indexed. The record
    // is closed first, which keeps the next BeginRecord's assert quiet.
    if (outOfMemory_)
        return;
    // If listInts held 10 values at the start and holds 14 now, the slot changes from 10 to 4.
    recordInts[listIntCountSlot_] = listInts.Count() - recordInts[listIntCountSlot_];
    recordInts[listFloatCountSlot_] = listFloats.Count() - recordInts[listFloatCountSlot_];
    recordInts[listByteCountSlot_] = listBytes.Count() - recordInts[listByteCountSlot_];
    u32& records = chunkRecordCounts.Back();
    // The first record fixes the widths for the whole chunk. Later records must push the same
    // number of ints, floats and bytes; anything of varying length belongs in the lists.
    if (records == 0) {
        chunkIntsPerRecord.Back() = recordInts.Count() - recordIntMark_;
        chunkFloatsPerRecord.Back() = recordFloats.Count() - recordFloatMark_;
        chunkBytesPerRecord.Back() = recordBytes.Count() - recordByteMark_;
    }
    ++records;
}

void ChunkTableWriter::PushFloats(const f32* values, u32 count)
{
    for (u32 i = 0; i < count; ++i)
        Push(recordFloats, values[i]);
}

void ChunkTableWriter::PushListFloats(const f32* values, u32 count)
{
    for (u32 i = 0; i < count; ++i)
        Push(listFloats, values[i]);
}

u32 ChunkTableWriter::AddString(const String<char>& text)
{
    // The next free index is offered along with the text, and a known text keeps its old one:
    // adding "ab", "c", "ab" returns 0, 1, 0.
    const auto [found, added] =
        stringIndex_.try_emplace(std::string(text.Length() > 0 ? text.CStr() : "", text.Length()), strings.Count());
    if (!added)
        return found->second;
    const u32 index = strings.Count();
    Push(strings, text);
    // The length leaves out the closing 0 byte that stringBytes gets, so "ab" counts 2 but takes 3
    // bytes.
    Push(stringLengths, text.Length());
    for (u32 i = 0; i < text.Length(); ++i)
        Push(stringBytes, static_cast<u8>(text[i]));
    Push(stringBytes, u8{0});
    return index;
}

bool ChunkTableWriter::Serialize(ByteStream& out, const StringW& fileName) const
{
    if (outOfMemory_) {
        LogPrintfW(kLogConsole, u"[Error] Out of memory while building %s.", fileName.CStr());
        return false;
    }
    // Summed in 64 bits so that large counts cannot wrap before the limit is checked.
    const u64 words = static_cast<u64>(headerInts.Count()) + recordInts.Count() + listInts.Count() +
                      stringLengths.Count() + headerFloats.Count() + recordFloats.Count() + listFloats.Count();
    const u64 bytes = static_cast<u64>(headerBytes.Count()) + recordBytes.Count() + listBytes.Count() +
                      stringBytes.Count();
    const u64 size = kHeaderWords * 4 + kChunkRowBytes * chunkTags.Count() + 4 * words + bytes;
    // Every count of the header is a u32 already (the arrays count in u32);
    // the image itself must fit a stream.
    if (size > kMaxCount - out.bytes.Count()) {
        LogPrintfW(kLogConsole, u"[Error] %s would take %llu bytes; side files are limited to 4 GiB.",
                   fileName.CStr(), static_cast<unsigned long long>(size));
        return false;
    }

    const u32 start = out.bytes.Count();
    if (!out.bytes.Resize(start + static_cast<u32>(size)) && size > 0) {
        LogPrintfW(kLogConsole, u"[Error] Out of memory while building %s.", fileName.CStr());
        return false;
    }
    u8* cursor = out.bytes.Data() + start;
    // Only counts are written, no offsets: the position of each array follows from the sizes of
    // those before it, so the order here and in the copies below is part of the format.
    const u32 header[kHeaderWords] = {
        magic,
        headerInts.Count(),
        headerFloats.Count(),
        headerBytes.Count(),
        recordIntBase,
        recordFloatBase,
        recordByteBase,
        chunkTags.Count(),
        recordInts.Count(),
        recordFloats.Count(),
        recordBytes.Count(),
        listInts.Count(),
        listFloats.Count(),
        listBytes.Count(),
        stringLengths.Count(),
        stringBytes.Count(),
    };
    for (const u32 word : header)
        cursor = CopyWord(cursor, word);
    for (u32 c = 0; c < chunkTags.Count(); ++c) {
        cursor = CopyWord(cursor, chunkTags[c]);
        cursor = CopyWord(cursor, chunkReserved[c]);
        cursor = CopyWord(cursor, chunkRecordCounts[c]);
        cursor = CopyWord(cursor, chunkIntsPerRecord[c]);
        cursor = CopyWord(cursor, chunkFloatsPerRecord[c]);
        cursor = CopyWord(cursor, chunkBytesPerRecord[c]);
        cursor = CopyWord(cursor, chunkFirstListInt[c]);
        cursor = CopyWord(cursor, chunkFirstListFloat[c]);
        cursor = CopyWord(cursor, chunkFirstListByte[c]);
    }
    // Arrays of 4-byte values come before the byte arrays, which keeps them at multiples of four
    // from the image's start without padding.
    cursor = Copy(cursor, headerInts);
    cursor = Copy(cursor, recordInts);
    cursor = Copy(cursor, listInts);
    cursor = Copy(cursor, stringLengths);
    cursor = Copy(cursor, headerFloats);
    cursor = Copy(cursor, recordFloats);
    cursor = Copy(cursor, listFloats);
    cursor = Copy(cursor, headerBytes);
    cursor = Copy(cursor, recordBytes);
    cursor = Copy(cursor, listBytes);
    cursor = Copy(cursor, stringBytes);
    // The size formula and the copies must agree. A new array needs a term in words or bytes as
    // well as its Copy.
    assert(cursor == out.bytes.Data() + start + size);
    (void)cursor;
    return true;
}

} // namespace VELMORA
