/*
 * Finds a chunk by its tag in a ChunkTableWriter and reads single fields by record and position.
 * The constructor adds up the sizes of the chunks before it to learn where its records start in
 * the shared int, float and byte arrays, and the accessors count on from there. Check Found first,
 * as the other accessors use the chunk index unchecked. The writer is held by reference and must
 * outlive the view.
 */
#pragma once

#include <string>

#include "export/ChunkTableWriter.h"
#include "foundation/Types.h"

namespace VELMORA {

// The records of one chunk of a filled writer, read back from its arrays.
struct ChunkView {
    ChunkView(const ChunkTableWriter& writer, const char* tag) : w(writer)
    {
        const u32 wanted = ChunkTableWriter::Tag(tag);
        u32 ints = w.recordIntBase;
        u32 floats = w.recordFloatBase;
        u32 bytes = w.recordByteBase;
        for (u32 c = 0; c < w.chunkTags.Count(); ++c) {
            // The first chunk with the tag wins; without a match the index stays -1.
            if (w.chunkTags[c] == wanted) {
                chunk = static_cast<i32>(c);
                intStart = ints;
                floatStart = floats;
                byteStart = bytes;
                return;
            }
            // A skipped chunk of 3 records with 5 ints each moves the int start on by 15.
            ints += w.chunkRecordCounts[c] * w.chunkIntsPerRecord[c];
            floats += w.chunkRecordCounts[c] * w.chunkFloatsPerRecord[c];
            bytes += w.chunkRecordCounts[c] * w.chunkBytesPerRecord[c];
        }
    }

    bool Found() const { return chunk >= 0; }
    u32 Records() const { return w.chunkRecordCounts[static_cast<u32>(chunk)]; }
    u32 IntsPerRecord() const { return w.chunkIntsPerRecord[static_cast<u32>(chunk)]; }
    u32 FloatsPerRecord() const { return w.chunkFloatsPerRecord[static_cast<u32>(chunk)]; }
    u32 BytesPerRecord() const { return w.chunkBytesPerRecord[static_cast<u32>(chunk)]; }

    // Own int k of record r (after the three list counts).
    i32 Int(u32 r, u32 k) const { return static_cast<i32>(w.recordInts[intStart + r * IntsPerRecord() + 3 + k]); }
    // The counts lead each record's ints: 0 selects the int list and 1 the float list. With 8 ints
    // per record, Int(2, 1) therefore reads 16 + 3 + 1 = 20 past the chunk's start.
    u32 ListCount(u32 r, u32 which) const { return w.recordInts[intStart + r * IntsPerRecord() + which]; }
    f32 Float(u32 r, u32 k) const { return w.recordFloats[floatStart + r * FloatsPerRecord() + k]; }
    u8 Byte(u32 r, u32 k) const { return w.recordBytes[byteStart + r * BytesPerRecord() + k]; }

    i32 ListInt(u32 r, u32 k) const { return static_cast<i32>(w.listInts[ListStart(r, 0) + k]); }
    f32 ListFloat(u32 r, u32 k) const { return w.listFloats[ListStart(r, 1) + k]; }

    std::string String(u32 r, u32 k) const
    {
        // The record's int is an index into the string table.
        const StringA& s = w.strings[static_cast<u32>(Int(r, k))];
        return std::string(s.CStr(), s.Length());
    }

    u32 ListStart(u32 r, u32 which) const
    {
        // Lists lie end to end in record order, so the start is found by adding the counts of
        // earlier records: after lists of 2 and 3 entries, record 2 starts 5 past the chunk's
        // first.
        const u32 c = static_cast<u32>(chunk);
        u32 start = which == 0 ? w.chunkFirstListInt[c] : w.chunkFirstListFloat[c];
        for (u32 q = 0; q < r; ++q)
            start += ListCount(q, which);
        return start;
    }

    const ChunkTableWriter& w;
    i32 chunk = -1;
    u32 intStart = 0;
    u32 floatStart = 0;
    u32 byteStart = 0;
};

} // namespace VELMORA
