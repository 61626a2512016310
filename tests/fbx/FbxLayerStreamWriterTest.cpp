/*
 * Checks that writing a record tree piece by piece gives the same bytes as writing it whole, for
 * both encodings. Document builds a large tree, Stream walks it and opens only the named records,
 * and the result is compared with the one-call writers. The binary form stores end offsets ahead
 * of the content they cover, so a head may have to be patched after its bytes have left the
 * buffer; one test repeats this on a file descriptor. Open and Close must balance before Finish,
 * or Finish reports failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "fbx/FbxAsciiWriter.h"
#include "fbx/FbxBinaryWriter.h"
#include "fbx/FbxRecord.h"
#include "support/FbxReader.h"

namespace VELMORA {
namespace {

using V = FbxRecordValue;
using MakeWriter = std::function<std::unique_ptr<FbxRecordWriter>(FbxOutput&)>;

// A document whose containers are big enough to push their heads out of
// the output buffer (1 MiB) and to fill several batches of records.
FbxRecord Container(const char* name, int children, std::size_t arrayLength)
{
    FbxRecord container(name);
    for (int i = 0; i < children; ++i) {
        FbxRecord child("Child");
        child.Value(V::Long(i)).Value(V::ObjectName("c" + std::to_string(i), "Model"));
        std::vector<double> values(arrayLength);
        // A repeatable pattern between 0 and 249.75 that also depends on the child, so swapped
        // children would show. For k = 1 and i = 0 it is 7919 % 1000 * 0.25 = 229.75.
        for (std::size_t k = 0; k < values.size(); ++k)
            values[k] = static_cast<double>((k * 7919 + static_cast<std::size_t>(i)) % 1000) * 0.25;
        child.Add(FbxLeaf("Values", V::Doubles(std::move(values))));
        container.Add(std::move(child));
    }
    return container;
}

FbxRecord Document()
{
    FbxRecord header("FBXHeaderExtension");
    header.Add(FbxLeaf("FBXVersion", V::Int(7400)));
    FbxRecord fileId = FbxLeaf("FileId", V::Raw("0123456789abcdef"));
    fileId.binaryOnly = true;
    FbxRecord pose("Pose");
    pose.Value(V::Long(9)).Value(V::ObjectName("BindPose", "Pose")).Value(V::String("BindPose"));
    pose.Add(FbxLeaf("NbPoseNodes", V::Int(2))).Add(Container("PoseNode", 2, 16));
    // 5000 children with 40 doubles of 8 bytes hold 1.6 MB before compression, and the three Mesh
    // children add another 2.4 MB.
    FbxRecord objects = Container("Objects", 5000, 40);
    objects.Add(std::move(pose)).Add(Container("Mesh", 3, 100000));
    // The root has no name or values of its own; only its children are written as top-level
    // records.
    FbxRecord document;
    document.Add(std::move(header))
        .Add(std::move(fileId))
        .Add(FbxRecord("References"))
        .Add(std::move(objects))
        .Add(FbxRecord("Connections"))
        .Add(FbxLeaf("Takes", V::String("")));
    return document;
}

// Writes `record`, opening every record listed in `open` and streaming its
// children instead of handing it over whole.
void Stream(FbxRecordWriter& writer, const FbxRecord& record, const std::vector<std::string>& open)
{
    // Names are matched at each level reached. A record is opened only if the records above it
    // were opened too, because Write hands over a whole subtree without coming back here.
    if (std::find(open.begin(), open.end(), record.name) == open.end()) {
        writer.Write(record);
        return;
    }
    // Open gets the full record, children included, but must write only its head and values. The
    // children follow one by one through the recursion.
    writer.Open(record);
    for (const FbxRecord& child : record.children)
        Stream(writer, child, open);
    writer.Close();
}

std::string Streamed(const MakeWriter& make, const FbxRecord& document, const std::vector<std::string>& open)
{
    // Declared before the writer, so the output is still alive when the writer is destroyed.
    FbxMemoryOutput out;
    const std::unique_ptr<FbxRecordWriter> writer = make(out);
    for (const FbxRecord& record : document.children)
        Stream(*writer, record, open);
    EXPECT_TRUE(writer->Finish());
    return out.Bytes();
}

struct Encoding {
    const char* name;
    MakeWriter make;
    bool (*whole)(const FbxRecord&, FbxOutput&);
};

const Encoding kEncodings[] = {
    {"binary", MakeFbxBinaryWriter, WriteFbxBinary},
    {"ascii", MakeFbxAsciiWriter, WriteFbxAscii},
};

TEST(FbxLayerStreamWriter, OpenRecordsWriteTheBytesOfTheWholeTree)
{
    const FbxRecord document = Document();
    for (const Encoding& encoding : kEncodings) {
        SCOPED_TRACE(encoding.name);
        FbxMemoryOutput whole;
        ASSERT_TRUE(encoding.whole(document, whole));
        const std::string expected = whole.Bytes();
        // Empty containers, containers with values, nested ones, and heads
        // that left the output buffer long before they close.
        for (const std::vector<std::string>& open :
             {std::vector<std::string>{"Objects"}, {"Objects", "Pose", "Connections", "References"},
              {"Objects", "Mesh", "PoseNode", "FBXHeaderExtension"}}) {
            const std::string streamed = Streamed(encoding.make, document, open);
            EXPECT_EQ(streamed.size(), expected.size());
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of document;
            // the size check above gives a first hint.
            EXPECT_TRUE(streamed == expected);
        }
        FbxDocument read;
        ASSERT_EQ(ReadFbx(expected, read), "");
        EXPECT_NE(read.Find("Objects"), nullptr);
    }
}

TEST(FbxLayerStreamWriter, AFileGetsTheEndOffsetsPatchedInPlace)
{
    const FbxRecord document = Document();
    FbxMemoryOutput memory;
    ASSERT_TRUE(WriteFbxBinary(document, memory));

    char path[] = "/tmp/velmora-stream-XXXXXX";
    // mkstemp replaces the X characters in place, so the path has to be a writable array.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The stream starts where the descriptor stands.
    ASSERT_EQ(write(fd, "xyz", 3), 3);
    {
        FbxFileOutput out(fd);
        const std::unique_ptr<FbxRecordWriter> writer = MakeFbxBinaryWriter(out);
        for (const FbxRecord& record : document.children)
            Stream(*writer, record, {"Objects", "Mesh"});
        EXPECT_TRUE(writer->Finish());
    }
    std::string bytes(memory.Bytes().size() + 3, '\0');
    // pread takes its own offset, so the descriptor's position after writing does not matter.
    // Apart from the three leading bytes the file must equal the memory output, which means end
    // offsets count from the start of the stream, not of the file.
    EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    close(fd);
    std::remove(path);
    EXPECT_TRUE(bytes == "xyz" + memory.Bytes());
}

TEST(FbxLayerStreamWriter, UnbalancedRecordsFailTheFile)
{
    for (const Encoding& encoding : kEncodings) {
        SCOPED_TRACE(encoding.name);
        {
            FbxMemoryOutput out;
            const std::unique_ptr<FbxRecordWriter> writer = encoding.make(out);
            // Opened and not closed, then in the next block closed without being opened. In both
            // cases the error surfaces in Finish.
            writer->Open(FbxRecord("Objects"));
            EXPECT_FALSE(writer->Finish());
        }
        {
            FbxMemoryOutput out;
            const std::unique_ptr<FbxRecordWriter> writer = encoding.make(out);
            writer->Close();
            EXPECT_FALSE(writer->Finish());
        }
    }
}

} // namespace
} // namespace VELMORA
