// The message store's operations on real files in a scratch game folder.
#include "store_fixture.h"

#include "protocol/wire/packet_types.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

using namespace agent::messages;
using namespace storetest;

namespace {

// Records what the list is given.
struct RecordingList : MessageListSink {
    // Counts calls so a test can check that each FillMessageList clears the list exactly once
    // before it adds lines.
    void Clear() override
    {
        lines.clear();
        ++clears;
    }
    // Keeps each line with its item data; the tests below show the item data is the record's
    // one-based place in the file, not the line's place in the list.
    void AddLine(const char* text, uint32_t itemData) override { lines.push_back({ text, itemData }); }
    std::vector<std::pair<std::string, uint32_t>> lines;
    int clears = 0;
};

// Players 100..199 are in the session; everybody else has left.
int ProbeInSession(uint32_t playerId)
{
    // Returns 0 for a sender still in the session and 1 for one who has left. The scan treats the
    // nonzero answer as departed, as the scan test shows with senders 5 and 7.
    return playerId >= 100 && playerId < 200 ? 0 : 1;
}

// Packets handed to RecordSend, kept as (packet ID, destination) pairs. Every read and write in
// this file holds g_sentLock, and the list is global, so the decline test clears it before use.
std::mutex g_sentLock;
std::vector<std::pair<uint32_t, uint32_t>> g_sent; // (type, destination)

// Records each packet the store sends and checks it is an agent packet with no payload; it returns
// 0.
int RecordSend(agent::packet::WdlPacket& packet, uint32_t destination)
{
    std::lock_guard lock(g_sentLock);
    g_sent.push_back({ packet.dwID, destination });
    EXPECT_EQ(packet.AppID, agent::packet::WAPP_AGENT);
    EXPECT_EQ(packet.dwSize, 0u);
    return 0;
}

// "<name>:<pad blanks><tail>", built by appending (GCC 12 misreports the
// same built with operator+ on literals).
std::string Line(const char* name, size_t pad, const std::string& tail)
{
    // For example Line("Ann", 13, "hi...") gives "Ann:", thirteen blanks and "hi..."; the three
    // letters and thirteen blanks add up to sixteen, the width the list gives a name.
    std::string line(name);
    line += ':';
    line.append(pad, ' ');
    line += tail;
    return line;
}

// Gives each writer thread distinct texts, writer 2's message 5 being "w2-5", so the concurrency
// test can count every text exactly once.
std::string WriterText(int writer, int i)
{
    char text[32];
    std::snprintf(text, sizeof text, "w%d-%d", writer, i);
    return text;
}

} // namespace

// The record is 296 bytes. The kind is at 0 and the time's sixteen bytes run from 4 to 19, with
// the low byte of the year first and milliseconds at 18 and 19. The sender number is at 20, a
// 16-byte name at 24 and the text from 40. All numbers are little-endian, so 0xABCD lands as 0xCD
// then 0xAB.
TEST(MessageRecordCodec, FieldsSitAtTheirOffsets)
{
    MessageRecord record = Record(MSG_TEXT, 0x01020304, "Bob", "hello");
    record.stTime.wMilliseconds = 0xABCD;
    std::array<uint8_t, MESSAGE_RECORD_SIZE> bytes {};
    SerialiseMessageRecord(record, bytes);
    EXPECT_EQ(platform::base::LoadU32(&bytes[0]), MSG_TEXT);
    EXPECT_EQ(bytes[4], 2026 & 0xFF);
    EXPECT_EQ(bytes[18], 0xCD);
    EXPECT_EQ(bytes[19], 0xAB);
    EXPECT_EQ(platform::base::LoadU32(&bytes[20]), 0x01020304u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[24])), "Bob");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[40])), "hello");

    // Parsing the bytes back must restore what was written, including the odd milliseconds value.
    MessageRecord back;
    ASSERT_TRUE(ParseMessageRecord(bytes, back));
    EXPECT_EQ(back.stTime.wMilliseconds, 0xABCD);
    EXPECT_EQ(MessageFromName(back), "Bob");
    // Every truncation is refused.
    for (size_t length = 0; length < MESSAGE_RECORD_SIZE; ++length)
        EXPECT_FALSE(ParseMessageRecord(std::span<const uint8_t>(bytes.data(), length), back)) << length;
}

// The 19-letter name keeps 15 characters and the 400-character text keeps 255, one byte of the
// 16-byte name field and of the 256-byte text field being left for the terminator.
TEST(MessageRecordCodec, LongNamesAndTextsAreCutToTheirFields)
{
    std::string longText(400, 't');
    MessageRecord record = MakeMessageRecord(MSG_TEXT, 7, "ABCDEFGHIJKLMNOPQRS", longText.c_str());
    EXPECT_EQ(MessageFromName(record), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(MessageText(record).size(), 255u);
    // MakeMessageRecord stamps the time itself, whereas the fixture's Record fixes the year and
    // month.
    EXPECT_NE(record.stTime.wYear, 0);
}

TEST_F(StoreTest, LoggingCreatesTheFileThenAppendsAtOffset300)
{
    EXPECT_EQ(LogMessage(Record(MSG_TEXT, 101, "Ann", "first"), 0), STORE_OK);
    StoredFile stored = ReadStore(GLOBAL);
    ASSERT_TRUE(stored.exists);
    EXPECT_EQ(stored.count, 1u);
    EXPECT_EQ(ReadBytes(GLOBAL).size(), 300u);

    EXPECT_EQ(LogMessage(Record(MSG_DUEL_INVITE, 102, "Bea"), 0), STORE_OK);
    std::vector<uint8_t> bytes = ReadBytes(GLOBAL);
    // The second append makes 4 + 2 × 296 = 596 bytes. Its kind is at 300, the sender number at
    // 300 + 20 = 320 and the name at 300 + 24 = 324, and the count at offset 0 becomes 2.
    ASSERT_EQ(bytes.size(), 596u);
    EXPECT_EQ(platform::base::LoadU32(&bytes[0]), 2u);
    EXPECT_EQ(platform::base::LoadU32(&bytes[300]), MSG_DUEL_INVITE);
    EXPECT_EQ(platform::base::LoadU32(&bytes[320]), 102u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[324])), "Bea");

    // Both the creating path and the appending path write their steps to the debug log in the
    // working folder.
    std::string log = DebugLog();
    EXPECT_NE(log.find("Wardling, line"), std::string::npos);
    EXPECT_NE(log.find(": * The message file does not exist...creating..."), std::string::npos);
    EXPECT_NE(log.find(": * The message file has been created."), std::string::npos);
    EXPECT_NE(log.find(": * The message file has been located...appending..."), std::string::npos);
    EXPECT_NE(log.find(": * The new message has been appended."), std::string::npos);
}

TEST_F(StoreTest, FileKindsChooseTheFile)
{
    struct Row {
        uint32_t kind;
        const char* path;
        int result;
    };
    // Kind 0 writes the global file, kinds 1 and 2 both write the opponent file, and kind 3 is
    // refused without creating either.
    const Row rows[] = { { 0, GLOBAL, STORE_OK }, { 1, OPPONENT, STORE_OK }, { 2, OPPONENT, STORE_OK },
        { 3, nullptr, STORE_BAD_ARGUMENT } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        // Both files are removed in every row, so their existence shows only what this row's call
        // created.
        std::filesystem::remove(GLOBAL);
        std::filesystem::remove(OPPONENT);
        EXPECT_EQ(LogMessage(Record(MSG_TEXT, 1, "x"), row.kind), row.result);
        // Rows compare pointers to the fixture's constants; the refused row's nullptr matches
        // neither, so both files must be absent.
        EXPECT_EQ(std::filesystem::exists(GLOBAL), row.path == GLOBAL);
        EXPECT_EQ(std::filesystem::exists(OPPONENT), row.path == OPPONENT);
    }
}

TEST_F(StoreTest, LoggingCreatesAMissingProgramFolder)
{
    // Removing the whole folder that SetUp made checks that LogMessage makes it again before it
    // creates the file.
    std::filesystem::remove_all("OrbWeave");
    EXPECT_EQ(LogMessage(Record(MSG_TEXT, 1, "x"), 0), STORE_OK);
    EXPECT_EQ(ReadStore(GLOBAL).count, 1u);
}

TEST_F(StoreTest, DeleteKeepsTheCountHidesTheRecordAndCompactionRemovesIt)
{
    SetMessageStoreNetwork(&ProbeInSession, nullptr);
    WriteBytes(GLOBAL,
        FileImage({ Record(MSG_TEXT, 101, "Ann", "one"), Record(MSG_TEXT, 102, "Bea", "two"),
            Record(MSG_TEXT, 103, "Cid", "three") }));
    // The number is zero-based here: 1 is the second record, "two". The mark blanks the record's
    // sender and name, yet the count at offset 0 stays 3.
    EXPECT_EQ(DeleteLoggedMessage("OrbWeave\\GlobalMsg.dat", 1), STORE_OK);

    StoredFile stored = ReadStore(GLOBAL);
    EXPECT_EQ(stored.count, 3u);
    ASSERT_EQ(stored.records.size(), 3u);
    EXPECT_EQ(stored.records[1].dwKind, MSG_DELETED);
    EXPECT_EQ(stored.records[1].dpidFrom, 0u); // the whole record is blanked
    EXPECT_EQ(MessageFromName(stored.records[1]), "");

    RecordingList list;
    FillMessageList(&list);
    // The marked record is skipped in the list, leaving two lines.
    ASSERT_EQ(list.lines.size(), 2u);
    EXPECT_EQ(list.lines[0].second, 1u);
    EXPECT_EQ(list.lines[1].second, 3u); // item data stays the record number

    // Compaction copies unmarked records to the scratch file and renames it over the original. Two
    // records give 4 + 2 × 296 = 596 bytes, "three" moves up to index 1, and no scratch file is
    // left.
    EXPECT_EQ(CompactMessageFile("OrbWeave\\GlobalMsg.dat"), STORE_OK);
    stored = ReadStore(GLOBAL);
    EXPECT_EQ(stored.count, 2u);
    ASSERT_EQ(stored.records.size(), 2u);
    EXPECT_EQ(MessageText(stored.records[1]), "three");
    EXPECT_EQ(ReadBytes(GLOBAL).size(), 4u + 2 * 296);
    EXPECT_FALSE(std::filesystem::exists(SCRATCH));
}

TEST_F(StoreTest, DeletingOutsideTheFileWritesNothing)
{
    // The count claims three records but only one is whole, so index 1 is out of range: deletion
    // is checked against the records actually present, not against the count.
    WriteBytes(GLOBAL, FileImage({ Record(MSG_TEXT, 1, "a") }, 3)); // count says 3, one present
    std::vector<uint8_t> before = ReadBytes(GLOBAL);
    EXPECT_EQ(DeleteLoggedMessage("OrbWeave\\GlobalMsg.dat", 1), STORE_BAD_ARGUMENT);
    EXPECT_EQ(DeleteLoggedMessage("OrbWeave\\GlobalMsg.dat", 0xFFFFFFFF), STORE_BAD_ARGUMENT);
    // Neither refused call may touch the file, checked byte for byte.
    EXPECT_EQ(ReadBytes(GLOBAL), before);

    // A file that cannot be opened gives STORE_CANNOT_OPEN and logs its path with the function's
    // name.
    EXPECT_EQ(DeleteLoggedMessage("OrbWeave\\Missing.dat", 0), STORE_CANNOT_OPEN);
    EXPECT_NE(DebugLog().find(": * Error opening OrbWeave\\Missing.dat for reading in DeleteLoggedMessage()"),
        std::string::npos);
}

// Deleting by the record itself: the number is only where it is looked for
// first. A record that is no longer there deletes nothing else.
TEST_F(StoreTest, DeletingARecordFindsItWhereverItIs)
{
    const MessageRecord ann = Record(MSG_TEXT, 101, "Ann", "one");
    const MessageRecord bea = Record(MSG_TEXT, 102, "Bea", "two");
    const MessageRecord cid = Record(MSG_TEXT, 103, "Cid", "three");
    struct Row {
        const char* name;
        uint32_t number;
        MessageRecord wanted;
        int result;
        const char* deleted; // the text of the record marked, or none
    };
    // A match needs both sender and text: "twoo" from the same sender at the right number deletes
    // nothing. Numbers 2 and 7, one off the record and one past the end, still find it by
    // searching the rest of the file.
    const Row rows[] = {
        { "at its number", 1, bea, STORE_OK, "two" },
        { "moved up", 2, bea, STORE_OK, "two" },
        { "number past the end", 7, cid, STORE_OK, "three" },
        { "same sender, other text", 1, Record(MSG_TEXT, 102, "Bea", "twoo"), STORE_BAD_ARGUMENT, nullptr },
        { "gone", 0, Record(MSG_TEXT, 104, "Dee", "four"), STORE_BAD_ARGUMENT, nullptr },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rewritten for each row so that one row's mark cannot affect the next.
        WriteBytes(GLOBAL, FileImage({ ann, bea, cid }));
        EXPECT_EQ(DeleteLoggedMessageRecord("OrbWeave\\GlobalMsg.dat", row.number, row.wanted), row.result);
        StoredFile stored = ReadStore(GLOBAL);
        // Marking never removes a record, so three remain whatever the row.
        ASSERT_EQ(stored.records.size(), 3u);
        std::vector<std::string> left;
        for (const MessageRecord& record : stored.records)
            if (record.dwKind != MSG_DELETED)
                left.push_back(MessageText(record));
        std::vector<std::string> expected;
        // The expected survivors are the three texts less the one the row deletes, or all three
        // when it deletes none.
        for (const char* text : { "one", "two", "three" })
            if (row.deleted == nullptr || std::string(text) != row.deleted)
                expected.push_back(text);
        EXPECT_EQ(left, expected);
    }
    EXPECT_EQ(DeleteLoggedMessageRecord("OrbWeave\\Missing.dat", 0, ann), STORE_CANNOT_OPEN);
}

TEST_F(StoreTest, ACompactionThatKeepsNothingDeletesTheFile)
{
    // With two marked records and nothing else, compaction keeps none, so it removes the file and
    // its scratch file instead of leaving a bare count.
    WriteBytes(GLOBAL, FileImage({ Record(MSG_DELETED, 0, ""), Record(MSG_DELETED, 0, "") }));
    EXPECT_EQ(CompactMessageFile("OrbWeave\\GlobalMsg.dat"), STORE_OK);
    EXPECT_FALSE(std::filesystem::exists(GLOBAL));
    EXPECT_FALSE(std::filesystem::exists(SCRATCH));
    EXPECT_NE(DebugLog().find("WdlMessage, line"), std::string::npos);
    EXPECT_NE(DebugLog().find(": * OrbWeave\\GlobalMsg.dat is empty...removing..."), std::string::npos);

    // A missing file is an empty store: nothing happens.
    EXPECT_EQ(CompactMessageFile("OrbWeave\\GlobalMsg.dat"), STORE_OK);
    EXPECT_FALSE(std::filesystem::exists(GLOBAL));
}

TEST_F(StoreTest, ListLinesPadNamesToSixteenAndShortenTexts)
{
    // Senders 101 and 150 are in the session, so the invitation rows are not marked and do reach
    // the list.
    SetMessageStoreNetwork(&ProbeInSession, nullptr);
    struct Row {
        const char* name;
        MessageRecord record;
        std::string line;
    };
    // SetMessageFrom would keep only 15 characters, so the sixteenth is copied in by hand, filling
    // the name field with no terminator; the list line must stop at the field's end.
    MessageRecord sixteen = Record(MSG_TEXT, 101, "", "0123456789");
    std::memcpy(sixteen.szFrom.data(), "ABCDEFGHIJKLMNOP", 16); // no room for a terminator
    // A text message shows at most 40 characters and always gets "...", even when it is short or
    // empty. Invitations show the system message text from the file SetUp writes, with no dots.
    const Row rows[] = {
        { "ten-character text gets three dots", Record(MSG_TEXT, 101, "Ann", "0123456789"),
            Line("Ann", 13, "0123456789...") },
        { "long text is cut at 40", Record(MSG_TEXT, 101, "Ann", std::string(50, 'z').c_str()),
            Line("Ann", 13, std::string(40, 'z').append("...")) },
        { "empty text", Record(MSG_TEXT, 101, "Ann", ""), Line("Ann", 13, "...") },
        { "15-character name gets one blank", Record(MSG_TEXT, 101, "ABCDEFGHIJKLMNO", "hi"),
            Line("ABCDEFGHIJKLMNO", 1, "hi...") },
        { "16-character name gets no padding", sixteen, "ABCDEFGHIJKLMNOP:0123456789..." },
        { "empty name gets sixteen blanks", Record(MSG_TEXT, 101, "", "hi"), Line("", 16, "hi...") },
        { "chat invitation", Record(MSG_CHAT_INVITE, 150, "Cid"), Line("Cid", 13, "wants to chat") },
        { "duel invitation", Record(MSG_DUEL_INVITE, 150, "Dot"),
            Line("Dot", 13, "challenges you to a duel") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteBytes(GLOBAL, FileImage({ row.record }));
        RecordingList list;
        FillMessageList(&list);
        // Each fill clears the list once and then adds the single record's line, numbered 1.
        EXPECT_EQ(list.clears, 1);
        ASSERT_EQ(list.lines.size(), 1u);
        EXPECT_EQ(list.lines[0].first, row.line);
        EXPECT_EQ(list.lines[0].second, 1u);
    }
}

TEST_F(StoreTest, ScanMarksInvitationsOfDepartedSendersDeletedAndSetsIndicators)
{
    // Senders 5, 6 and 7 lie outside 100..199, so they count as departed; 120 is present.
    SetMessageStoreNetwork(&ProbeInSession, nullptr);
    MessageRecord goneDuel = Record(MSG_DUEL_INVITE, 7, "Gone", "come duel");
    WriteBytes(GLOBAL,
        FileImage({ Record(MSG_CHAT_INVITE, 5, "Left"), goneDuel, Record(MSG_CHAT_INVITE, 120, "Here"),
            Record(MSG_TEXT, 6, "Away", "still shown"), Record(99, 120, "Odd") }));
    agent::core::gpd.m_dwIndicators[1] = 1; // stale: must be cleared by the scan

    RecordingList list;
    // The chat invitation from 5 and the duel invitation from 7 are left out and marked. The one
    // from 120 (record 3) and the text from departed 6 (record 4) are listed, since text messages
    // show whoever sent them. Kind 99 is neither listed nor marked.
    FillMessageList(&list);
    ASSERT_EQ(list.lines.size(), 2u);
    EXPECT_EQ(list.lines[0].second, 3u);
    EXPECT_EQ(list.lines[1].second, 4u);
    EXPECT_EQ(agent::core::gpd.m_dwIndicators[0], 1u); // chat invitation waits
    EXPECT_EQ(agent::core::gpd.m_dwIndicators[1], 0u); // the only duel invitation is gone
    EXPECT_EQ(agent::core::gpd.m_dwIndicators[3], 1u); // a text message waits

    StoredFile stored = ReadStore(GLOBAL);
    ASSERT_EQ(stored.records.size(), 5u);
    // The scan's mark differs from DeleteLoggedMessage, which blanks the sender as well.
    EXPECT_EQ(stored.records[0].dwKind, MSG_DELETED);
    EXPECT_EQ(stored.records[1].dwKind, MSG_DELETED);
    // Only the kind changes: the rest of the record is kept.
    EXPECT_EQ(stored.records[1].dpidFrom, 7u);
    EXPECT_EQ(MessageText(stored.records[1]), "come duel");
    EXPECT_EQ(stored.records[2].dwKind, MSG_CHAT_INVITE);
    // An unknown kind is left untouched on disk.
    EXPECT_EQ(stored.records[4].dwKind, 99u);
}

TEST_F(StoreTest, WithoutASessionEveryInvitationIsMarkedAtStartUp)
{
    // The default network seam: nobody can be reached.
    WriteBytes(GLOBAL,
        FileImage({ Record(MSG_CHAT_INVITE, 120, "A"), Record(MSG_DUEL_INVITE, 130, "B"),
            Record(MSG_TEXT, 140, "C", "kept") }));
    // SetUp cleared the probe, so senders 120 and 130 count as departed even though ProbeInSession
    // would keep them. A null list still runs the scan, marks both invitations and sets the text
    // indicator.
    FillMessageList(nullptr);
    StoredFile stored = ReadStore(GLOBAL);
    EXPECT_EQ(stored.records[0].dwKind, MSG_DELETED);
    EXPECT_EQ(stored.records[1].dwKind, MSG_DELETED);
    EXPECT_EQ(stored.records[2].dwKind, MSG_TEXT);
    EXPECT_EQ(agent::core::gpd.m_dwIndicators[3], 1u);
    // Compaction then leaves only the text record.
    EXPECT_EQ(CompactMessageFile("OrbWeave\\GlobalMsg.dat"), STORE_OK);
    EXPECT_EQ(ReadStore(GLOBAL).count, 1u);
}

TEST_F(StoreTest, AFileShorterThanItsCountYieldsTheRecordsPresent)
{
    // Sender 150 is in the session, so its duel invitation stays unmarked and stays listed.
    SetMessageStoreNetwork(&ProbeInSession, nullptr);
    // Count 5, two whole records and half of a third.
    std::vector<uint8_t> image
        = FileImage({ Record(MSG_TEXT, 101, "A", "a"), Record(MSG_DUEL_INVITE, 150, "B") }, 5);
    // 150 filler bytes, about half of a 296-byte record, form a torn third record.
    image.resize(image.size() + 150, 0x5A);
    WriteBytes(GLOBAL, image);

    RecordingList list;
    FillMessageList(&list);
    // Only the two whole records are read; the count of 5 and the torn bytes are ignored.
    EXPECT_EQ(list.lines.size(), 2u);
    EXPECT_TRUE(HasInvitationFrom("OrbWeave\\GlobalMsg.dat", 150));

    // The next record goes right after the whole ones and the count is mended.
    EXPECT_EQ(LogMessage(Record(MSG_TEXT, 102, "C", "c"), 0), STORE_OK);
    StoredFile stored = ReadStore(GLOBAL);
    // The append lands at 4 + 2 × 296 = 596, over the torn bytes, and the count becomes the
    // records present plus one, 3, not 6.
    EXPECT_EQ(stored.count, 3u);
    ASSERT_EQ(stored.records.size(), 3u);
    EXPECT_EQ(MessageText(stored.records[2]), "c");

    // Compaction repairs a damaged file even when nothing is marked.
    image = FileImage({ Record(MSG_TEXT, 101, "A", "a") }, 4);
    WriteBytes(GLOBAL, image);
    // With count 4 over one record and nothing marked, compaction still rewrites the file as count
    // 1 and 300 bytes.
    EXPECT_EQ(CompactMessageFile("OrbWeave\\GlobalMsg.dat"), STORE_OK);
    stored = ReadStore(GLOBAL);
    EXPECT_EQ(stored.count, 1u);
    EXPECT_EQ(ReadBytes(GLOBAL).size(), 300u);
}

TEST_F(StoreTest, DamagedHeadersAreAnEmptyStore)
{
    // Files of 0, 1 and 3 bytes are too short to hold the 4-byte count, so they read as empty and
    // the next append writes a fresh file with count 1.
    for (size_t length : { 0, 1, 3 }) {
        SCOPED_TRACE(length);
        WriteBytes(GLOBAL, std::vector<uint8_t>(length, 0xFF));
        RecordingList list;
        FillMessageList(&list);
        EXPECT_TRUE(list.lines.empty());
        EXPECT_FALSE(HasInvitationFrom("OrbWeave\\GlobalMsg.dat", 0xFFFFFFFF));
        EXPECT_EQ(LogMessage(Record(MSG_TEXT, 1, "x", "y"), 0), STORE_OK);
        StoredFile stored = ReadStore(GLOBAL);
        EXPECT_EQ(stored.count, 1u);
        ASSERT_EQ(stored.records.size(), 1u);
        EXPECT_EQ(MessageText(stored.records[0]), "y");
    }
}

TEST_F(StoreTest, InvitationLookupAndRemovalMatchKindAndSender)
{
    // Sender 42 has a chat invitation, a duel invitation and a text, so the rows show which kinds
    // lookup and removal look at.
    WriteBytes(GLOBAL,
        FileImage({ Record(MSG_CHAT_INVITE, 42, "Chat"), Record(MSG_DUEL_INVITE, 42, "Duel"),
            Record(MSG_DUEL_INVITE, 43, "Other"), Record(MSG_TEXT, 42, "Text") }));
    struct Row {
        uint32_t id;
        bool expected;
    };
    // 42 and 43 are found through their duel invitations; 44 has none.
    for (Row row : { Row { 42, true }, Row { 43, true }, Row { 44, false } })
        EXPECT_EQ(HasInvitationFrom("OrbWeave\\GlobalMsg.dat", row.id), row.expected) << row.id;
    EXPECT_FALSE(HasInvitationFrom("OrbWeave\\Missing.dat", 42));

    // Removal takes records out of the file rather than marking them: only the duel invitation
    // from 42 goes, and the other records keep their order.
    EXPECT_EQ(RemoveInvitationsFrom("OrbWeave\\GlobalMsg.dat", 42), STORE_OK);
    StoredFile stored = ReadStore(GLOBAL);
    ASSERT_EQ(stored.records.size(), 3u);
    EXPECT_EQ(MessageFromName(stored.records[0]), "Chat");
    EXPECT_EQ(MessageFromName(stored.records[1]), "Other");
    EXPECT_EQ(MessageFromName(stored.records[2]), "Text");
    // The chat invitation from 42 remains, yet the lookup is false, so lookup considers duel
    // invitations alone.
    EXPECT_FALSE(HasInvitationFrom("OrbWeave\\GlobalMsg.dat", 42));
}

TEST_F(StoreTest, DecliningAnswersEveryStoredInvitationAndRemovesThem)
{
    {
        // g_sent is global and may hold sends from an earlier test.
        std::lock_guard lock(g_sentLock);
        g_sent.clear();
    }
    SetMessageStoreNetwork(&ProbeInSession, &RecordSend);
    WriteBytes(GLOBAL,
        FileImage({ Record(MSG_DUEL_INVITE, 11, "A"), Record(MSG_TEXT, 12, "B", "keep"),
            Record(MSG_DUEL_INVITE, 13, "C"), Record(MSG_CHAT_INVITE, 14, "D") }));
    // Each duel invitation is answered with a decline to its sender, in file order, and then
    // removed. The chat invitation is neither answered nor removed, and the text stays.
    EXPECT_EQ(DeclineStoredInvitations(), STORE_OK);
    {
        std::lock_guard lock(g_sentLock);
        ASSERT_EQ(g_sent.size(), 2u);
        EXPECT_EQ(g_sent[0], std::make_pair(agent::packet::WPKT_DUEL_DECLINE, 11u));
        EXPECT_EQ(g_sent[1], std::make_pair(agent::packet::WPKT_DUEL_DECLINE, 13u));
    }
    StoredFile stored = ReadStore(GLOBAL);
    // Two of the four records remain: the text and the chat invitation.
    ASSERT_EQ(stored.records.size(), 2u);
    EXPECT_EQ(stored.records[0].dwKind, MSG_TEXT);
    EXPECT_EQ(stored.records[1].dwKind, MSG_CHAT_INVITE);
}

TEST_F(StoreTest, ConcurrentUseLosesNoMessage)
{
    // Four threads append while others delete, compact, scan and look up, as
    // the receive, main and invitation threads do. Every appended text must
    // end up in the file exactly once.
    SetMessageStoreNetwork(&ProbeInSession, nullptr);
    constexpr int WRITERS = 4;
    constexpr int PER_WRITER = 40;
    // Creates the file with one marked record before the threads start; the final compaction drops
    // it, so it adds nothing to the final count.
    LogMessage(Record(MSG_DELETED, 0, ""), 0);
    std::atomic<int> writersDone { 0 };
    std::vector<std::thread> threads;
    for (int w = 0; w < WRITERS; ++w) {
        threads.emplace_back([w, &writersDone] {
            for (int i = 0; i < PER_WRITER; ++i) {
                std::string text = WriterText(w, i);
                EXPECT_EQ(LogMessage(Record(MSG_TEXT, 150, "W", text.c_str()), 0), STORE_OK);
            }
            ++writersDone;
        });
    }
    // Compacts, removes and looks up until all writers finish. Sender 9999 has no invitation, so
    // these calls only read and rewrite the file alongside the appends.
    threads.emplace_back([&writersDone] {
        while (writersDone < WRITERS) {
            CompactMessageFile("OrbWeave\\GlobalMsg.dat");
            RemoveInvitationsFrom("OrbWeave\\GlobalMsg.dat", 9999);
            (void)HasInvitationFrom("OrbWeave\\GlobalMsg.dat", 9999);
        }
    });
    // Fills the list and appends marked records alongside the writers; the final compaction drops
    // the marked records.
    threads.emplace_back([&writersDone] {
        while (writersDone < WRITERS) {
            RecordingList list;
            FillMessageList(&list);
            LogMessage(Record(MSG_DELETED, 0, ""), 0);
        }
    });
    for (std::thread& thread : threads)
        thread.join();

    // The last compaction drops every marked record, so exactly 4 × 40 = 160 texts must remain,
    // each once.
    EXPECT_EQ(CompactMessageFile("OrbWeave\\GlobalMsg.dat"), STORE_OK);
    StoredFile stored = ReadStore(GLOBAL);
    std::multiset<std::string> texts;
    for (const MessageRecord& record : stored.records)
        texts.insert(MessageText(record));
    EXPECT_EQ(stored.count, static_cast<uint32_t>(WRITERS * PER_WRITER));
    EXPECT_EQ(texts.size(), static_cast<size_t>(WRITERS * PER_WRITER));
    for (int w = 0; w < WRITERS; ++w) {
        for (int i = 0; i < PER_WRITER; ++i)
            EXPECT_EQ(texts.count(WriterText(w, i)), 1u);
    }
}
