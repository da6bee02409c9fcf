// A fresh game folder for each message-store test: a temporary directory made
// the working directory (the store's paths are relative to it), holding the
// "OrbWeave" folder and a text file with the store's section.
#pragma once

#include "agent/state/gpd.h"
#include "agent/messages/message_record.h"
#include "agent/messages/message_store.h"
#include "platform/base/byte_io.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace storetest {

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    // A missing or unreadable file yields an empty vector. The extra parentheses keep the next
    // line from being read as a function declaration.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Replaces any earlier content; the stream closes when the function returns, so the bytes are
    // on disk before the store reads them.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline agent::messages::MessageRecord Record(
    uint32_t kind, uint32_t from, const char* name, const char* text = "")
{
    // Fixes the year and month instead of reading the clock, so the serialised bytes are the same
    // on every run; the name and text go through the store's setters, which cut them to their
    // fields.
    agent::messages::MessageRecord record;
    record.dwKind = kind;
    record.stTime.wYear = 2026;
    record.stTime.wMonth = 12;
    record.dpidFrom = from;
    agent::messages::SetMessageFrom(record, name);
    agent::messages::SetMessageText(record, text);
    return record;
}

// A message file image: the count, then the records.
inline std::vector<uint8_t> FileImage(
    const std::vector<agent::messages::MessageRecord>& records, uint32_t count)
{
    // Room for the header plus n whole records. The count is written separately so a test can give
    // one that disagrees with the records present.
    std::vector<uint8_t> bytes(4 + records.size() * agent::messages::MESSAGE_RECORD_SIZE);
    platform::base::StoreU32(bytes.data(), count);
    for (size_t i = 0; i < records.size(); ++i) {
        agent::messages::SerialiseMessageRecord(records[i],
            std::span<uint8_t, agent::messages::MESSAGE_RECORD_SIZE>(
                bytes.data() + 4 + i * agent::messages::MESSAGE_RECORD_SIZE,
                agent::messages::MESSAGE_RECORD_SIZE));
    }
    return bytes;
}

inline std::vector<uint8_t> FileImage(const std::vector<agent::messages::MessageRecord>& records)
{
    return FileImage(records, static_cast<uint32_t>(records.size()));
}

// The count and the whole records of a message file on disk.
struct StoredFile {
    // exists separates a missing file from a file too short for its count, which reads as count 0
    // with no records.
    bool exists = false;
    uint32_t count = 0;
    std::vector<agent::messages::MessageRecord> records;
};

inline StoredFile ReadStore(const std::string& path)
{
    StoredFile stored;
    if (!std::filesystem::exists(path))
        return stored;
    stored.exists = true;
    std::vector<uint8_t> bytes = ReadBytes(path);
    if (bytes.size() < 4)
        return stored;
    stored.count = platform::base::LoadU32(bytes.data());
    // Stops at the last whole record or once count records are read, whichever comes first: count
    // 5 over two whole records and 150 spare bytes yields two.
    for (size_t offset = 4; offset + agent::messages::MESSAGE_RECORD_SIZE <= bytes.size()
         && stored.records.size() < stored.count;
         offset += agent::messages::MESSAGE_RECORD_SIZE) {
        agent::messages::MessageRecord record;
        EXPECT_TRUE(agent::messages::ParseMessageRecord(
            std::span<const uint8_t>(bytes.data() + offset, agent::messages::MESSAGE_RECORD_SIZE), record));
        stored.records.push_back(record);
    }
    return stored;
}

// Paths as std::filesystem sees them, with forward slashes; the store's functions are called with
// backslashed forms of the same names.
constexpr const char* GLOBAL = "OrbWeave/GlobalMsg.dat";
constexpr const char* OPPONENT = "OrbWeave/OppntMsg.dat";
// Compaction's scratch file, which it renames over the message file.
constexpr const char* SCRATCH = "OrbWeave/TempMsg.dat";

class StoreTest : public ::testing::Test {
protected:
    // The store reads invitation line texts from the section written to the text file, which is
    // closed when SetUp returns. The network seam and the indicators in gpd outlive each test, so
    // they are reset here.
    void SetUp() override
    {
        std::filesystem::create_directory("OrbWeave");
        std::ofstream text("Orbweave.txt");
        text << "@SYSTEM_MESSAGES\n2\nwants to chat\nchallenges you to a duel\n";
        agent::messages::SetMessageStoreNetwork(nullptr, nullptr);
        for (auto& indicator : agent::core::gpd.m_dwIndicators)
            indicator = 0;
    }
    // Clears any probe or sender a test installed, so none reaches the next test.
    void TearDown() override { agent::messages::SetMessageStoreNetwork(nullptr, nullptr); }

    std::string DebugLog() const
    {
        std::vector<uint8_t> bytes = ReadBytes("OW_Debug.txt");
        return std::string(bytes.begin(), bytes.end());
    }

    // Members are built in declaration order, so the temporary folder exists before the working
    // folder is moved into it, and SetUp runs after both, inside it.
    test_support::TempFolder m_dir { "ow-store" };
    test_support::WorkingFolder m_inside { m_dir.Path() };
};

} // namespace storetest
