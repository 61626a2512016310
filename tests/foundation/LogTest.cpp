/*
 * Checks that each log call reaches the output as one whole line in UTF-8, whether its format is
 * narrow or UTF-16. The fixture installs a sink that collects the pieces in lines_, and the tests
 * compare these with the expected text, including the fallback that writes the format itself when
 * a line is too long or the format is rejected. Further tests write from several threads, hold
 * lines back per thread and release them in groups, and redirect standard output to see what
 * arrives without a sink.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "foundation/Log.h"

namespace VELMORA {
namespace {

// Captures each piece the logger writes, and notices when two writes overlap.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink keeps a pointer to this fixture, so TearDown has to remove it before the
        // fixture is destroyed.
        SetLogSink([this](const char* text, std::size_t length) {
            // fetch_add returns the count before the addition, so anything but 0 means another
            // thread is still inside the sink.
            if (inSink_.fetch_add(1) != 0)
                overlapped_ = true;
            {
                // The lock keeps lines_ intact even if the logger lets two writes overlap. The
                // test then reports the overlap through overlapped_ instead of corrupting the
                // vector.
                std::lock_guard<std::mutex> lock(linesMutex_);
                lines_.emplace_back(text, length);
            }
            inSink_.fetch_sub(1);
        });
    }
    void TearDown() override { SetLogSink({}); }

    std::vector<std::string> lines_;
    std::mutex linesMutex_;
    std::atomic<int> inSink_{0};
    std::atomic<bool> overlapped_{false};
};

TEST_F(LogTest, EachCallWritesOneLine)
{
    LogPrintf(kLogConsole, "%d %s %f", 42, "x", 1.5);
    LogPrintfW(kLogConsole, u"%d %s %f", 42, u"x", 1.5);
    LogPrintf(kLogConsole, "plain");
    // An empty format still gives a line holding just the line end, unlike a null format, which
    // gives nothing.
    LogPrintfW(kLogConsole, u"");
    const std::vector<std::string> expected = {"42 x 1.500000\n", "42 x 1.500000\n", "plain\n", "\n"};
    EXPECT_EQ(lines_, expected);
}

TEST_F(LogTest, WideStringArgumentsPrintAsUtf8)
{
    LogPrintfW(kLogConsole, u"MotionController: Not found bone. %s", u"\u53f3\u8155");
    // U+1F600 is two UTF-16 units but must come out as one sequence of 4 bytes. Converting each
    // surrogate separately would give invalid UTF-8.
    LogPrintfW(kLogConsole, u"\u30E2\u30FC\u30D5 %s %d", u"\U0001F600", 3);
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[0], "MotionController: Not found bone. \xE5\x8F\xB3\xE8\x85\x95\n");
    EXPECT_EQ(lines_[1], "\xE3\x83\xA2\xE3\x83\xBC\xE3\x83\x95 \xF0\x9F\x98\x80 3\n");
}

TEST_F(LogTest, FormatEndingInLineEndIsFollowedByAnEmptyLine)
{
    // The logger adds its line end without looking at the text, so a format that already ends in
    // one produces two.
    LogPrintf(kLogConsole, "CreateAnimation %s\n", "walk");
    LogPrintfW(kLogConsole, u"CreateAnimation %s\n", u"walk");
    const std::vector<std::string> expected = {"CreateAnimation walk\n\n", "CreateAnimation walk\n\n"};
    EXPECT_EQ(lines_, expected);
}

TEST_F(LogTest, NullFormatWritesNothing)
{
    LogPrintf(kLogConsole, nullptr);
    LogPrintfW(kLogConsole, nullptr);
    EXPECT_TRUE(lines_.empty());
}

TEST_F(LogTest, NarrowLineOf2046FitsAnd2047FallsBackToTheFormat)
{
    // The limit applies to the formatted text without the added line end. 2045 letters and "!"
    // make 2046 and fit; one letter more makes 2047, and the format is written with its %s
    // unexpanded.
    LogPrintf(kLogConsole, "%s", std::string(2046, 'a').c_str());
    LogPrintf(kLogConsole, "%s", std::string(2047, 'b').c_str());
    LogPrintf(kLogConsole, "%s!", std::string(2045, 'c').c_str());
    LogPrintf(kLogConsole, "%s!", std::string(2046, 'd').c_str());
    ASSERT_EQ(lines_.size(), 4u);
    EXPECT_EQ(lines_[0], std::string(2046, 'a') + "\n");
    EXPECT_EQ(lines_[1], "%s\n");
    EXPECT_EQ(lines_[2], std::string(2045, 'c') + "!\n");
    EXPECT_EQ(lines_[3], "%s!\n");
}

TEST_F(LogTest, NarrowRawFormatMayBeLongerThanTheBuffer)
{
    // The formatted text would have 3001 characters, too many for a line, so the format is written
    // instead. Its own 3002 characters must arrive uncut, so the limit does not apply to the
    // fallback.
    const std::string format = std::string(3000, 'x') + "%d";
    LogPrintf(kLogConsole, format.c_str(), 1);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], format + "\n");
}

std::string Repeat(const char* utf8, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += utf8;
    return s;
}

TEST_F(LogTest, WideLineLengthCountsUtf16Units)
{
    const std::u16string a2046(2046, u'\u3042');
    const std::u16string a2047(2047, u'\u3042');
    // Each of these characters takes a surrogate pair, so 1023 of them fill the 2046 units
    // exactly.
    std::u16string pairs1023;
    for (int i = 0; i < 1023; ++i)
        pairs1023 += u"\U0001F600";
    LogPrintfW(kLogConsole, u"%s", a2046.c_str());
    LogPrintfW(kLogConsole, u"%s", a2047.c_str());
    LogPrintfW(kLogConsole, u"%s", pairs1023.c_str());           // 2046 units in 1023 characters
    LogPrintfW(kLogConsole, u"%s\u3042", pairs1023.c_str());     // 2047 units
    ASSERT_EQ(lines_.size(), 4u);
    EXPECT_EQ(lines_[0], Repeat("\xE3\x81\x82", 2046) + "\n"); // 6138 bytes: bytes are not what counts
    EXPECT_EQ(lines_[1], "%s\n");
    EXPECT_EQ(lines_[2], Repeat("\xF0\x9F\x98\x80", 1023) + "\n");
    EXPECT_EQ(lines_[3], "%s\xE3\x81\x82\n");
}

TEST_F(LogTest, RejectedFormatsAreWrittenRaw)
{
    // One bad conversion rejects the whole format: the valid %d after it stays unexpanded as well,
    // although an argument was passed. The rest of the format is still converted to UTF-8.
    LogPrintfW(kLogConsole, u"%q \u53f3 %d", 5);
    LogPrintfW(kLogConsole, u"100%");
    const std::vector<std::string> expected = {"%q \xE5\x8F\xB3 %d\n", "100%\n"};
    EXPECT_EQ(lines_, expected);
}

TEST_F(LogTest, LinesFromManyThreadsArriveWhole)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Odd lines go through the narrow function and even ones through the wide one, so this
            // also shows that both keep out of each other's way.
            for (int i = 0; i < kLines; ++i) {
                if (i % 2)
                    LogPrintf(kLogConsole, "thread %d line %d %s", t, i, "narrow-text-payload");
                else
                    LogPrintfW(kLogConsole, u"thread %d line %d %s", t, i, u"wide-text-payload");
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_FALSE(overlapped_.load());
    ASSERT_EQ(lines_.size(), static_cast<std::size_t>(kThreads * kLines));
    // Holds the number of the next line expected from each thread. Threads may interleave freely,
    // but a line that is lost, repeated or out of order within its thread breaks the count.
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : lines_) {
        int t = -1, i = -1;
        char payload[32] = {};
        // %31s leaves room for the terminator in the 32 bytes of payload.
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %31s", &t, &i, payload), 3) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(i, next[t]++) << line; // each thread's lines keep their order
        const std::string body = i % 2 ? "narrow-text-payload" : "wide-text-payload";
        // sscanf ignores whatever follows the payload, so the whole line is compared again to
        // catch text from another line stuck to its end.
        EXPECT_EQ(line, "thread " + std::to_string(t) + " line " + std::to_string(i) + " " + body + "\n");
    }
}

TEST_F(LogTest, HeldLinesAreWrittenAsOneGroupInTheOrderAsked)
{
    // Each thread holds its lines; they come out group by group, in the
    // order the groups are written, whatever order the threads ran in.
    constexpr int kThreads = 4;
    // The vector gets its full size before the threads start, since each thread hands the logger a
    // pointer to its element and growing the vector would move them.
    std::vector<LogLines> groups(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &groups] {
            // Holding affects just the calling thread: the threads hold at the same time, each
            // into its own group. Passing null ends the hold, so the "after" line goes straight to
            // the sink.
            HoldLogLines(&groups[static_cast<std::size_t>(t)]);
            for (int i = 0; i < 3; ++i)
                LogPrintf(kLogConsole, "group %d line %d", t, i);
            HoldLogLines(nullptr);
            LogPrintf(kLogConsole, "after %d", t);
        });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(lines_.size(), static_cast<std::size_t>(kThreads)); // only the lines after the hold
    lines_.clear();

    // Writes groups 3, 2, 1, 0, an order the threads would hardly produce by starting in turn.
    for (int t = kThreads; t-- > 0;)
        WriteLogLines(groups[static_cast<std::size_t>(t)]);
    std::vector<std::string> expected;
    for (int t = kThreads; t-- > 0;)
        for (int i = 0; i < 3; ++i)
            expected.push_back("group " + std::to_string(t) + " line " + std::to_string(i) + "\n");
    EXPECT_EQ(lines_, expected);
    // Writing a group also empties it, so writing it again would not repeat its lines.
    for (const LogLines& group : groups)
        EXPECT_TRUE(group.lines.empty());
}

// Without a sink the text goes to standard output, flushed at once.
TEST(LogStdout, WritesToStandardOutput)
{
    // Text still buffered from earlier output has to leave before the descriptor is switched, or
    // it would end up in the capture file.
    std::fflush(stdout);
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_GE(dup2(fileno(capture), STDOUT_FILENO), 0);

    LogPrintf(kLogConsole, "narrow %d", 1);
    LogPrintfW(kLogConsole, u"wide %s", u"\u53f3");

    // Standard output is restored before the check, so that a failure message reaches the real
    // output and not the capture.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // The duplicated descriptor shares its file offset with capture, so after the log writes the
    // offset stands at the end.
    std::rewind(capture);
    char text[64] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, capture);
    std::fclose(capture);
    EXPECT_EQ(std::string(text, n), "narrow 1\nwide \xE5\x8F\xB3\n");
}

} // namespace
} // namespace VELMORA
