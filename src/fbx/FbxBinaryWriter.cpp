#include "fbx/FbxBinaryWriter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

#include <zlib.h>

#include "fbx/FbxWriterFormats.h"
#include "foundation/OutOfMemory.h"
#include "foundation/ThreadSlot.h"
#include "foundation/WorkerPool.h"

namespace VELMORA {

static_assert(std::endian::native == std::endian::little, "the binary writer stores values in host order");

namespace {

constexpr std::size_t kRecordHeaderSize = 13; // three uint32 and the name length
constexpr std::size_t kCompressAbove = 128;   // bytes; smaller arrays stay raw
// The fastest zlib level: files grow by a few percent over the default level
// and are written in about half the time.
constexpr int kCompressionLevel = 1;
constexpr char kHeaderMagic[] = "Kaydara FBX Binary  "; // followed by 0x00 0x1A 0x00
constexpr unsigned char kFooterId[16] = {0xFA, 0xBC, 0xAB, 0x09, 0xD0, 0xC8, 0xD4, 0x66,
                                         0xB1, 0x76, 0xFB, 0x83, 0x1C, 0xF7, 0x26, 0x7E};
constexpr unsigned char kFooterMagic[16] = {0xF8, 0x5A, 0x8C, 0x6A, 0xDE, 0xF5, 0xD9, 0x7E,
                                            0xEC, 0xE9, 0x0C, 0xE3, 0x75, 0x8F, 0x29, 0x0B};

struct ArrayBytes {
    const void* data;
    std::size_t size;
};

ArrayBytes RawArrayBytes(const FbxRecordValue& value)
{
    switch (value.type) {
    case FbxRecordValueType::Float32Array: {
        const auto& v = std::get<std::vector<float>>(value.data);
        return {v.data(), v.size() * sizeof(float)};
    }
    case FbxRecordValueType::Float64Array: {
        const auto& v = std::get<std::vector<double>>(value.data);
        return {v.data(), v.size() * sizeof(double)};
    }
    case FbxRecordValueType::Int64Array: {
        const auto& v = std::get<std::vector<i64>>(value.data);
        return {v.data(), v.size() * sizeof(i64)};
    }
    case FbxRecordValueType::Int32Array: {
        const auto& v = std::get<std::vector<i32>>(value.data);
        return {v.data(), v.size() * sizeof(i32)};
    }
    default: return {nullptr, 0};
    }
}

// The stored form of one array: compressed bytes, or none (the raw elements
// are written straight from the value).
struct Payload {
    const FbxRecordValue* value = nullptr;
    std::unique_ptr<unsigned char[]> compressed;
    std::size_t compressedSize = 0;
    bool useCompressed = false;
};

// One deflate state per thread, reset between arrays: a reset stream
// writes the bytes a fresh one (compress2) would, without allocating and
// clearing its tables for every small array.
class Deflater {
public:
    Deflater()
    {
        const int result = deflateInit(&stream_, kCompressionLevel);
        ready_ = result == Z_OK;
        // Without its state the arrays would go out uncompressed: another file.
        if (result == Z_MEM_ERROR)
            NoteOutOfMemory();
    }
    ~Deflater()
    {
        if (ready_)
            deflateEnd(&stream_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // The compressed size, or 0 when the data did not fit `capacity`.
    std::size_t Compress(const void* data, std::size_t size, unsigned char* out, std::size_t capacity)
    {
        if (!ready_ || size > std::numeric_limits<uInt>::max() || capacity > std::numeric_limits<uInt>::max() ||
            deflateReset(&stream_) != Z_OK)
            return 0;
        stream_.next_in = static_cast<Bytef*>(const_cast<void*>(data));
        stream_.avail_in = static_cast<uInt>(size);
        stream_.next_out = out;
        stream_.avail_out = static_cast<uInt>(capacity);
        if (deflate(&stream_, Z_FINISH) != Z_STREAM_END)
            return 0;
        return static_cast<std::size_t>(stream_.total_out);
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

void Compress(Payload& payload)
{
    const ArrayBytes raw = RawArrayBytes(*payload.value);
    if (raw.size <= kCompressAbove)
        return;
    // The bound is about the raw size: the buffer is never cleared and only
    // the bytes written are used (untouched pages cost no memory).
    const std::size_t bound = compressBound(static_cast<uLong>(raw.size));
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[bound]);
    static ThreadSlot<Deflater> deflaters;
    Deflater* deflater = deflaters.Get();
    if (!deflater)
        return;
    const std::size_t size = deflater->Compress(raw.data, raw.size, buffer.get(), bound);
    if (size == 0 || size >= raw.size)
        return;
    payload.compressed = std::move(buffer);
    payload.compressedSize = size;
    payload.useCompressed = true;
}

struct RecordSize {
    u64 total;  // the whole record with children and null record
    u64 values; // the value list only
};

// Sizes of every record of a batch (in pre-order) and the stored form of
// every array (in value order), computed before anything is written: a
// record starts with its absolute end offset.
class BinaryPlan {
public:
    explicit BinaryPlan(const std::vector<FbxRecord>& records)
    {
        for (const FbxRecord& record : records)
            CollectArrays(record);
        CompressAll();
        for (const FbxRecord& record : records)
            Measure(record);
    }

    RecordSize NextSize() { return sizes_[sizeCursor_++]; }
    const Payload& NextPayload() { return payloads_[payloadCursor_++]; }

private:
    void CollectArrays(const FbxRecord& record)
    {
        for (const FbxRecordValue& value : record.values)
            if (value.IsArray())
                payloads_.push_back(Payload{&value, nullptr, 0, false});
        for (const FbxRecord& child : record.children)
            CollectArrays(child);
    }

    void CompressAll()
    {
        if (payloads_.empty())
            return;
        // Arrays are independent, so they compress in parallel; the bytes do
        // not depend on the schedule. The pool hands each thread a run of
        // consecutive items, and a mesh's big arrays sit side by side, so the
        // arrays are dealt out largest first, one at a time to each thread.
        std::vector<std::size_t> order(payloads_.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return RawArrayBytes(*payloads_[a].value).size > RawArrayBytes(*payloads_[b].value).size;
        });
        WorkerPool& pool = GetWorkerPool();
        const u32 lanes = pool.GetThreadCount() > 0 ? pool.GetThreadCount() : 1;
        pool.Submit(
            [this, &order, lanes](u32 first, u32 count) {
                for (u32 lane = first; lane < first + count; ++lane)
                    for (std::size_t i = lane; i < order.size(); i += lanes)
                        Compress(payloads_[order[i]]);
            },
            lanes);
        pool.WaitAll();
    }

    u64 Measure(const FbxRecord& record)
    {
        const std::size_t slot = sizes_.size();
        sizes_.push_back({0, 0});
        const u64 values = MeasureValues(record);
        u64 total = kRecordHeaderSize + record.name.size() + values;
        for (const FbxRecord& child : record.children)
            total += Measure(child);
        if (record.HasBlock())
            total += kRecordHeaderSize;
        sizes_[slot] = {total, values};
        return total;
    }

    u64 MeasureValues(const FbxRecord& record)
    {
        u64 size = 0;
        for (const FbxRecordValue& value : record.values) {
            switch (value.type) {
            case FbxRecordValueType::Char: size += 2; break;
            case FbxRecordValueType::Int32: size += 5; break;
            case FbxRecordValueType::Int64:
            case FbxRecordValueType::Float64: size += 9; break;
            case FbxRecordValueType::String:
                size += 5 + value.AsString().size() + (value.objectName ? 2 + value.className.size() : 0);
                break;
            case FbxRecordValueType::Raw: size += 5 + value.AsString().size(); break;
            default: {
                const Payload& payload = payloads_[measureCursor_++];
                size += 13 + (payload.useCompressed ? payload.compressedSize : RawArrayBytes(value).size);
                break;
            }
            }
        }
        return size;
    }

    std::vector<Payload> payloads_;
    std::vector<RecordSize> sizes_;
    std::size_t measureCursor_ = 0;
    std::size_t sizeCursor_ = 0;
    std::size_t payloadCursor_ = 0;
};

void Zeros(FbxOutput& out, std::size_t count)
{
    static const char zeros[128] = {};
    while (count > 0) {
        const std::size_t n = count < sizeof(zeros) ? count : sizeof(zeros);
        out.Write(zeros, n);
        count -= n;
    }
}

void U32(FbxOutput& out, u32 v)
{
    out.Write(&v, 4);
}

class BinaryEmitter {
public:
    BinaryEmitter(BinaryPlan& plan, FbxOutput& out) : plan_(plan), out_(out) {}

    bool Record(const FbxRecord& record)
    {
        const RecordSize size = plan_.NextSize();
        const u64 end = out_.Position() + size.total;
        if (end > std::numeric_limits<u32>::max() || !Head(record, static_cast<u32>(end), size.values))
            return false;
        for (const FbxRecord& child : record.children)
            if (!Record(child))
                return false;
        if (record.HasBlock())
            Zeros(out_, kRecordHeaderSize);
        return true;
    }

    // The end offset, the value list's size, the name and the values.
    bool Head(const FbxRecord& record, u32 end, u64 valuesSize)
    {
        if (record.name.size() > 255 || valuesSize > std::numeric_limits<u32>::max())
            return false;
        U32(out_, end);
        U32(out_, static_cast<u32>(record.values.size()));
        U32(out_, static_cast<u32>(valuesSize));
        out_.Put(static_cast<char>(static_cast<u8>(record.name.size())));
        out_.Write(record.name);
        for (const FbxRecordValue& value : record.values)
            Value(value);
        return true;
    }

private:
    void Value(const FbxRecordValue& value)
    {
        out_.Put(static_cast<char>(value.type));
        switch (value.type) {
        case FbxRecordValueType::Char: out_.Put(static_cast<char>(static_cast<u8>(value.AsInteger()))); break;
        case FbxRecordValueType::Int32: {
            const i32 v = static_cast<i32>(value.AsInteger());
            out_.Write(&v, 4);
            break;
        }
        case FbxRecordValueType::Int64: {
            const i64 v = value.AsInteger();
            out_.Write(&v, 8);
            break;
        }
        case FbxRecordValueType::Float64: {
            const double v = value.AsDouble();
            out_.Write(&v, 8);
            break;
        }
        case FbxRecordValueType::String:
        case FbxRecordValueType::Raw: {
            const std::string& text = value.AsString();
            const std::size_t length = text.size() + (value.objectName ? 2 + value.className.size() : 0);
            U32(out_, static_cast<u32>(length));
            out_.Write(text);
            if (value.objectName) {
                out_.Put('\x00');
                out_.Put('\x01');
                out_.Write(value.className);
            }
            break;
        }
        default: {
            const Payload& payload = plan_.NextPayload();
            U32(out_, static_cast<u32>(value.ArrayLength()));
            if (payload.useCompressed) {
                U32(out_, 1);
                U32(out_, static_cast<u32>(payload.compressedSize));
                out_.Write(payload.compressed.get(), payload.compressedSize);
            } else {
                const ArrayBytes raw = RawArrayBytes(value);
                U32(out_, 0);
                U32(out_, static_cast<u32>(raw.size));
                out_.Write(raw.data, raw.size);
            }
            break;
        }
        }
    }

    BinaryPlan& plan_;
    FbxOutput& out_;
};

u64 ArrayBytesOf(const FbxRecord& record)
{
    u64 bytes = 0;
    for (const FbxRecordValue& value : record.values)
        bytes += RawArrayBytes(value).size;
    for (const FbxRecord& child : record.children)
        bytes += ArrayBytesOf(child);
    return bytes;
}

// Records are held back in batches so that the arrays of many records
// compress in parallel; a batch is written when it holds this much array
// data or this many records, and before a record opens or closes.
constexpr u64 kBatchArrayBytes = u64{32} << 20;
constexpr std::size_t kBatchRecords = 4096;

class BinaryRecordWriter final : public FbxRecordWriter {
public:
    explicit BinaryRecordWriter(FbxOutput& out) : out_(out)
    {
        const u32 version = kFbxFileVersion;
        out_.Write(kHeaderMagic, sizeof(kHeaderMagic)); // includes the terminating 0x00
        out_.Put('\x1A');
        out_.Put('\x00');
        out_.Write(&version, 4);
    }

    void Write(FbxRecord record) override
    {
        if (failed_)
            return;
        pendingBytes_ += ArrayBytesOf(record);
        pending_.push_back(std::move(record));
        if (pendingBytes_ >= kBatchArrayBytes || pending_.size() >= kBatchRecords)
            Drain();
    }

    void Open(const FbxRecord& head) override
    {
        Drain();
        // The end offset is patched in when the record closes.
        openRecords_.push_back(out_.Position());
        if (failed_)
            return;
        std::vector<FbxRecord> shell(1);
        shell[0].name = head.name;
        shell[0].values = head.values;
        BinaryPlan plan(shell);
        const RecordSize size = plan.NextSize();
        BinaryEmitter emitter(plan, out_);
        if (!emitter.Head(shell[0], 0, size.values))
            failed_ = true;
    }

    void Close() override
    {
        Drain();
        if (openRecords_.empty()) {
            failed_ = true;
            return;
        }
        const u64 start = openRecords_.back();
        openRecords_.pop_back();
        if (failed_)
            return;
        Zeros(out_, kRecordHeaderSize);
        const u64 end = out_.Position();
        if (end > std::numeric_limits<u32>::max()) {
            failed_ = true;
            return;
        }
        const u32 offset = static_cast<u32>(end);
        out_.Patch(start, &offset, 4);
    }

    bool Finish() override
    {
        Drain();
        if (!openRecords_.empty())
            failed_ = true;
        if (failed_) {
            out_.Flush();
            return false;
        }
        const u32 version = kFbxFileVersion;
        Zeros(out_, kRecordHeaderSize);
        out_.Write(kFooterId, sizeof(kFooterId));
        Zeros(out_, 16 - static_cast<std::size_t>(out_.Position() % 16));
        U32(out_, 0);
        U32(out_, version);
        Zeros(out_, 120);
        out_.Write(kFooterMagic, sizeof(kFooterMagic));
        return out_.Flush();
    }

private:
    void Drain()
    {
        if (pending_.empty())
            return;
        if (!failed_) {
            BinaryPlan plan(pending_);
            BinaryEmitter emitter(plan, out_);
            for (const FbxRecord& record : pending_)
                if (!emitter.Record(record)) {
                    failed_ = true;
                    break;
                }
        }
        pending_.clear();
        pendingBytes_ = 0;
    }

    FbxOutput& out_;
    std::vector<FbxRecord> pending_;
    u64 pendingBytes_ = 0;
    std::vector<u64> openRecords_; // where each open record's end offset goes
    bool failed_ = false;
};

} // namespace

std::unique_ptr<FbxRecordWriter> MakeFbxBinaryWriter(FbxOutput& out)
{
    return std::make_unique<BinaryRecordWriter>(out);
}

bool WriteFbxBinary(const FbxRecord& document, FbxOutput& out)
{
    BinaryRecordWriter writer(out);
    for (const FbxRecord& record : document.children)
        writer.Write(record);
    return writer.Finish();
}

} // namespace VELMORA
