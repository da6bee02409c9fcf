// The debug log: each level's exact record bytes, refused levels, the record
// size limit, deleting the log and writers on several threads.
#include "agent/state/debug_log.h"

#include "tests/agent/state/temp_dir_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace agent::core;

namespace {

// Each test relies on starting without a log file: the refused-levels test expects none to exist
// after its writes.
class DebugLog : public agent::test::TempDirTest { };

constexpr const char* LOG_FILE = "OW_Debug.txt";

TEST_F(DebugLog, RecordBytesPerLevel)
{
    struct Row {
        const char* name;
        const char* text;
        uint32_t level;
        const char* source;
        int32_t line;
        std::string record;
    };
    // Levels 100, 101 and 103 write a block record (newline, source and line, ": * " and the text,
    // blank line), while 102 writes a one-line ":[f]" record with no source or line; the last row
    // shows a "%s" in the text comes out as written.
    const Row rows[] = {
        { "100 progress", "Initializing global data", 100, "Wardling", 42,
            "\nWardling, line 42\n: * Initializing global data\n\n" },
        { "101 error", "Could not load the idle cursor", 101, "Wardling", 310,
            "\nWardling, line 310\n: * Could not load the idle cursor\n\n" },
        { "101 empty text", "", 101, "WdlThreads", 7, "\nWdlThreads, line 7\n: * \n\n" },
        { "102 trace", "Network layer startup at 08:10:00", 102, "Wardling", 1,
            ":[f]Network layer startup at 08:10:00\n" },
        { "103 other", "x", 103, "WdlImage", -5, "\nWdlImage, line -5\n: * x\n\n" },
        { "text with a percent sign is not a format", "100%s done", 102, "Wardling", 1, ":[f]100%s done\n" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Deleting first leaves only this row's record in the file.
        DeleteDebugLog();
        WriteDebugString(row.text, row.level, row.source, row.line);
        EXPECT_EQ(ReadFile(LOG_FILE), row.record);
    }
}

TEST_F(DebugLog, RecordsAppendInOrder)
{
    WriteDebugString("one", LOG_TRACE, "Wardling", 1);
    WriteDebugString("two", LOG_PROGRESS, "Wardling", 2);
    // A trace record ":[f]one\n" is followed directly by the progress block, with no separator
    // between records.
    EXPECT_EQ(ReadFile(LOG_FILE), ":[f]one\n\nWardling, line 2\n: * two\n\n");
}

TEST_F(DebugLog, RefusedLevelsGoToDebuggerOutputOnly)
{
    // Only 100 to 103 are accepted; both neighbours and the extremes 0 and the largest value are
    // refused.
    for (uint32_t level : { 0u, 99u, 104u, 0xFFFFFFFFu }) {
        SCOPED_TRACE(level);
        // A refused write prints source, line and a notice to standard error and creates no file.
        testing::internal::CaptureStderr();
        WriteDebugString("not written", level, "Wardling", 42);
        std::string output = testing::internal::GetCapturedStderr();
        EXPECT_EQ(output, "Wardling / 42 :*: Unknown DPARAM passed to WriteDebugString\n");
        EXPECT_FALSE(Exists(LOG_FILE));
    }
}

TEST_F(DebugLog, LongRecordIsCutToItsBuffer)
{
    // 5000 characters overflow the record buffer: the trace record keeps its 4-byte prefix and
    // 2043 of the x's, and loses its newline.
    std::string text(5000, 'x');
    WriteDebugString(text.c_str(), LOG_TRACE, "Wardling", 1);
    std::string record = ReadFile(LOG_FILE);
    // 2048 bytes of buffer hold 2047 characters and the terminator.
    EXPECT_EQ(record, ":[f]" + std::string(2047 - 4, 'x'));

    DeleteDebugLog();
    // The block record is cut at the same 2047 bytes, so its closing lines are lost; only its
    // start is compared.
    WriteDebugString(text.c_str(), LOG_ERROR, "Wardling", 1);
    record = ReadFile(LOG_FILE);
    EXPECT_EQ(record.size(), 2047u);
    EXPECT_EQ(record.substr(0, 23), "\nWardling, line 1\n: * x");
}

TEST_F(DebugLog, NullArgumentsWriteEmptyFields)
{
    // Null text and null source come out as empty fields around the line number.
    WriteDebugString(nullptr, LOG_PROGRESS, nullptr, 3);
    EXPECT_EQ(ReadFile(LOG_FILE), "\n, line 3\n: * \n\n");
}

TEST_F(DebugLog, DeleteStartsAFreshLog)
{
    WriteDebugString("old run", LOG_TRACE, "Wardling", 1);
    DeleteDebugLog();
    EXPECT_FALSE(Exists(LOG_FILE));
    WriteDebugString("new run", LOG_TRACE, "Wardling", 1);
    EXPECT_EQ(ReadFile(LOG_FILE), ":[f]new run\n");
}

TEST_F(DebugLog, RecordsOfManyThreadsStayWhole)
{
    constexpr int THREADS = 4;
    constexpr int RECORDS = 100;
    const std::string text(1500, 'z'); // large enough to need more than one write if unlocked
    std::vector<std::thread> writers;
    for (int t = 0; t < THREADS; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < RECORDS; ++i)
                WriteDebugString(text.c_str(), LOG_TRACE, "WdlThreads", i);
        });
    for (auto& writer : writers)
        writer.join();

    // Each record is the prefix, 1500 z's and a newline, 1505 bytes; 4 threads of 100 records must
    // fill the log exactly, 602000 bytes.
    const std::string record = ":[f]" + text + "\n";
    std::string log = ReadFile(LOG_FILE);
    ASSERT_EQ(log.size(), record.size() * THREADS * RECORDS);
    // Comparing at every record boundary shows no record was split or mixed with another thread's.
    for (size_t pos = 0; pos < log.size(); pos += record.size())
        ASSERT_EQ(log.compare(pos, record.size(), record), 0) << "record at " << pos;
}

} // namespace
