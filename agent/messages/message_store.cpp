// Message store operations. One mutex serialises every operation of the store
// within the process: the receive thread appends and removes, the main thread
// deletes, compacts and lists, the invitation threads look up and decline, and
// all compactions share one scratch file. The mutex is held across the file
// I/O on purpose: record numbers read by one step must still name the same
// records when the next step writes them.
//
// Crash safety: an append writes the record past the last counted one and
// only then raises the count, so a kill leaves either the old count (the new
// record ignored) or the new one; a compaction writes the scratch file, syncs
// it and renames it over the source, so the source is never missing or half
// written. A file that holds fewer records than its count yields those present.
#include "agent/messages/message_store.h"

#include "agent/state/debug_log.h"
#include "agent/state/text_table.h"
#include "agent/state/net_state.h"
#include "protocol/wire/packet_types.h"
#include "platform/base/byte_io.h"
#include "platform/kernel/file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace agent::messages {

using agent::core::LOG_ERROR;
using agent::core::LOG_PROGRESS;
using agent::core::WriteDebugString;
using platform::kernel::File;
using platform::kernel::FileMode;

namespace {

    constexpr const char* SOURCE_WARDLING = "Wardling";
    constexpr const char* SOURCE_WDLMESSAGE = "WdlMessage";
    constexpr const char* PROGRAM_FOLDER = "OrbWeave";
    // Records read per disk read while scanning.
    constexpr uint32_t SCAN_BATCH_RECORDS = 64;
    // Name column of a list line: the name is padded with blanks to this width.
    constexpr size_t LIST_NAME_WIDTH = 16;

    std::mutex& StoreMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    int DefaultProbePlayer(uint32_t)
    {
        return 1; // no session: nobody can be reached
    }

    int DefaultSendPacket(agent::packet::WdlPacket&, uint32_t)
    {
        return 1;
    }

    std::atomic<ProbePlayerHook> g_probePlayer { &DefaultProbePlayer };
    std::atomic<SendPacketHook> g_sendPacket { &DefaultSendPacket };

    void Log(const char* text, uint32_t level, const char* source, int line)
    {
        WriteDebugString(text, level, source, line);
    }

    void LogWithPath(const char* format, const char* path, uint32_t level, const char* source, int line)
    {
        char text[512];
        std::snprintf(text, sizeof text, format, path);
        WriteDebugString(text, level, source, line);
    }

    uint64_t RecordOffset(uint32_t number)
    {
        return MESSAGE_FILE_HEADER_SIZE + static_cast<uint64_t>(MESSAGE_RECORD_SIZE) * number;
    }

    // The count a file announces and the records it really holds (whole records
    // within the count). A file too short for the count holds no records.
    struct FileHeader {
        uint32_t count = 0;
        uint32_t present = 0;
        bool exact = false; // the file is exactly the header and its counted records
    };

    bool ReadHeader(File& file, FileHeader& header)
    {
        int64_t size = file.Size();
        if (size < 0)
            return false;
        header = FileHeader {};
        uint8_t countBytes[4];
        if (static_cast<uint64_t>(size) < MESSAGE_FILE_HEADER_SIZE || !file.Seek(0)
            || !file.ReadExact(countBytes, 4))
            return true;
        header.count = platform::base::LoadU32(countBytes);
        uint64_t whole = (static_cast<uint64_t>(size) - MESSAGE_FILE_HEADER_SIZE) / MESSAGE_RECORD_SIZE;
        header.present = static_cast<uint32_t>(std::min<uint64_t>(header.count, whole));
        header.exact = static_cast<uint64_t>(size) == RecordOffset(header.count);
        return true;
    }

    // Reads the present records in batches. Positions explicitly for every batch,
    // so callers may write to the file between calls.
    class RecordScanner {
    public:
        RecordScanner(File& file, uint32_t present)
            : m_file(file)
            , m_present(present)
        {
        }

        // The next record's number and its 296 raw bytes; false at the end.
        bool Next(uint32_t& number, std::span<const uint8_t>& raw)
        {
            if (m_cursor == m_loaded) {
                if (!Load())
                    return false;
            }
            number = m_first + m_cursor;
            raw = std::span<const uint8_t>(
                m_buffer.data() + static_cast<size_t>(m_cursor) * MESSAGE_RECORD_SIZE, MESSAGE_RECORD_SIZE);
            ++m_cursor;
            return true;
        }

    private:
        bool Load()
        {
            m_first += m_loaded;
            m_cursor = 0;
            m_loaded = 0;
            if (m_first >= m_present)
                return false;
            uint32_t want = std::min(SCAN_BATCH_RECORDS, m_present - m_first);
            if (!m_file.Seek(RecordOffset(m_first)))
                return false;
            size_t got = m_file.Read(m_buffer.data(), static_cast<size_t>(want) * MESSAGE_RECORD_SIZE);
            m_loaded = static_cast<uint32_t>(got / MESSAGE_RECORD_SIZE);
            if (m_loaded < want)
                m_present = m_first + m_loaded; // the file shrank under us: stop after what is whole
            return m_loaded > 0;
        }

        File& m_file;
        uint32_t m_present;
        uint32_t m_first = 0;
        uint32_t m_loaded = 0;
        uint32_t m_cursor = 0;
        std::array<uint8_t, SCAN_BATCH_RECORDS * MESSAGE_RECORD_SIZE> m_buffer {};
    };

    uint32_t KindOf(std::span<const uint8_t> raw)
    {
        return platform::base::LoadU32(raw.data());
    }

    uint32_t SenderOf(std::span<const uint8_t> raw)
    {
        return platform::base::LoadU32(raw.data() + 20);
    }

    bool WriteU32At(File& file, uint64_t offset, uint32_t value)
    {
        uint8_t bytes[4];
        platform::base::StoreU32(bytes, value);
        return file.Seek(offset) && file.Write(bytes, sizeof bytes);
    }

    using DropTest = std::function<bool(std::span<const uint8_t> raw)>;

    // Copies the records `drop` does not want to the scratch file and puts it in
    // the source's place; removes the source when nothing is kept. The raw bytes
    // of kept records are copied unchanged. Senders of dropped records go to
    // `dropped` when given. Caller holds the store mutex.
    int CompactLocked(
        const char* path, const DropTest& drop, std::vector<uint32_t>* dropped, const char* source)
    {
        std::unique_ptr<File> input = File::Open(path, FileMode::Read);
        if (!input)
            return STORE_OK; // a missing file is an empty store
        FileHeader header;
        if (!ReadHeader(*input, header))
            return STORE_CANNOT_OPEN;
        std::unique_ptr<File> scratch = File::Open(MESSAGE_FILE_SCRATCH, FileMode::CreateTruncate);
        if (!scratch)
            return STORE_CANNOT_OPEN;

        auto abandon = [&scratch](int result) {
            scratch.reset();
            platform::kernel::RemoveFile(MESSAGE_FILE_SCRATCH);
            return result;
        };

        uint8_t countBytes[4];
        platform::base::StoreU32(countBytes, header.count);
        if (!scratch->Write(countBytes, sizeof countBytes))
            return abandon(STORE_WRITE_FAILED);
        uint32_t kept = 0;
        std::vector<uint32_t> droppedSenders;
        RecordScanner scanner(*input, header.present);
        uint32_t number = 0;
        std::span<const uint8_t> raw;
        while (scanner.Next(number, raw)) {
            if (drop(raw)) {
                droppedSenders.push_back(SenderOf(raw));
                continue;
            }
            if (!scratch->Write(raw.data(), raw.size()))
                return abandon(STORE_WRITE_FAILED);
            ++kept;
        }
        input.reset();

        // Nothing to drop and nothing damaged to repair: leave the file as it is.
        if (kept > 0 && droppedSenders.empty() && kept == header.count && header.exact)
            return abandon(STORE_OK);

        if (kept == 0) {
            scratch.reset();
            LogWithPath("%s is empty...removing...", path, LOG_PROGRESS, source, __LINE__);
            platform::kernel::RemoveFile(path);
            platform::kernel::RemoveFile(MESSAGE_FILE_SCRATCH);
        } else {
            if (!WriteU32At(*scratch, 0, kept) || !scratch->Sync())
                return abandon(STORE_WRITE_FAILED);
            scratch.reset();
            // The rename replaces the source in one step: a kill before it keeps
            // the old file whole, a kill after it finds the new one whole.
            if (!platform::kernel::RenameFile(MESSAGE_FILE_SCRATCH, path)
                && platform::kernel::FileExists(MESSAGE_FILE_SCRATCH)) {
                platform::kernel::RemoveFile(MESSAGE_FILE_SCRATCH);
                return STORE_WRITE_FAILED;
            }
        }
        if (dropped != nullptr)
            *dropped = std::move(droppedSenders);
        return STORE_OK;
    }

    std::string ListLine(const MessageRecord& record, const char* tail)
    {
        std::string line = MessageFromName(record);
        size_t nameLength = line.size();
        line += ':';
        if (nameLength < LIST_NAME_WIDTH)
            line.append(LIST_NAME_WIDTH - nameLength, ' ');
        line += tail;
        return line;
    }

    std::string TextPreview(const MessageRecord& record)
    {
        // "%.40s..." over the text field, never past it.
        std::string text = MessageText(record);
        if (text.size() > 40)
            text.resize(40);
        return text + "...";
    }

} // namespace

void SetMessageStoreNetwork(ProbePlayerHook probePlayer, SendPacketHook sendPacket)
{
    g_probePlayer = probePlayer != nullptr ? probePlayer : &DefaultProbePlayer;
    g_sendPacket = sendPacket != nullptr ? sendPacket : &DefaultSendPacket;
}

int LogMessage(const MessageRecord& record, uint32_t fileKind)
{
    const char* path = nullptr;
    if (fileKind == MESSAGE_FILE_KIND_GLOBAL)
        path = MESSAGE_FILE_GLOBAL;
    else if (fileKind == 1 || fileKind == 2)
        path = MESSAGE_FILE_OPPONENT;
    else
        return STORE_BAD_ARGUMENT;

    std::array<uint8_t, MESSAGE_RECORD_SIZE> bytes {};
    SerialiseMessageRecord(record, bytes);

    std::lock_guard lock(StoreMutex());
    if (!platform::kernel::FileExists(path)) {
        Log("The message file does not exist...creating...", LOG_PROGRESS, SOURCE_WARDLING, __LINE__);
        std::array<uint8_t, MESSAGE_FILE_HEADER_SIZE + MESSAGE_RECORD_SIZE> image {};
        platform::base::StoreU32(image.data(), 1);
        std::memcpy(image.data() + MESSAGE_FILE_HEADER_SIZE, bytes.data(), bytes.size());
        platform::kernel::CreateFolder(PROGRAM_FOLDER);
        if (!platform::kernel::WriteFileAtomically(path, image))
            return STORE_CANNOT_OPEN;
        Log("The message file has been created.", LOG_PROGRESS, SOURCE_WARDLING, __LINE__);
        return STORE_OK;
    }

    Log("The message file has been located...appending...", LOG_PROGRESS, SOURCE_WARDLING, __LINE__);
    std::unique_ptr<File> file = File::Open(path, FileMode::ReadWrite);
    FileHeader header;
    if (!file || !ReadHeader(*file, header)) {
        Log("Unable to open GlobalMsg.dat for read/write access!", LOG_ERROR, SOURCE_WARDLING, __LINE__);
        return STORE_CANNOT_OPEN;
    }
    if (header.present == UINT32_MAX)
        return STORE_WRITE_FAILED;
    // The record goes right after the last whole counted record (overwriting
    // whatever an interrupted append left there); the count follows it, so the
    // record is either fully committed or not counted at all.
    if (!file->Seek(RecordOffset(header.present)) || !file->Write(bytes.data(), bytes.size())
        || !file->Sync())
        return STORE_WRITE_FAILED;
    if (!WriteU32At(*file, 0, header.present + 1) || !file->Sync())
        return STORE_WRITE_FAILED;
    file.reset();
    Log("The new message has been appended.", LOG_PROGRESS, SOURCE_WARDLING, __LINE__);
    return STORE_OK;
}

namespace {

    // Opens a message file for DeleteLoggedMessage and its keyed form; null
    // (logged) when it cannot be opened.
    std::unique_ptr<File> OpenForDelete(const char* path, FileHeader& header)
    {
        std::unique_ptr<File> file = File::Open(path, FileMode::ReadWrite);
        if (!file) {
            LogWithPath("Error opening %s for reading in DeleteLoggedMessage()", path, LOG_ERROR,
                SOURCE_WARDLING, __LINE__);
            return nullptr;
        }
        if (!ReadHeader(*file, header))
            return nullptr;
        return file;
    }

    // Writes the deleted record over record `number`. Caller holds the store
    // mutex and has checked that the record is there: writing further would
    // grow the file with a hole of zeros and a record the count does not cover.
    int MarkDeletedLocked(File& file, uint32_t number)
    {
        std::array<uint8_t, MESSAGE_RECORD_SIZE> bytes {};
        platform::base::StoreU32(bytes.data(), MSG_DELETED);
        if (!file.Seek(RecordOffset(number)) || !file.Write(bytes.data(), bytes.size()) || !file.Sync())
            return STORE_WRITE_FAILED;
        return STORE_OK;
    }

} // namespace

int DeleteLoggedMessage(const char* path, uint32_t number)
{
    std::lock_guard lock(StoreMutex());
    FileHeader header;
    std::unique_ptr<File> file = OpenForDelete(path, header);
    if (!file)
        return STORE_CANNOT_OPEN;
    if (number >= header.present)
        return STORE_BAD_ARGUMENT;
    return MarkDeletedLocked(*file, number);
}

int DeleteLoggedMessageRecord(const char* path, uint32_t number, const MessageRecord& record)
{
    std::array<uint8_t, MESSAGE_RECORD_SIZE> wanted {};
    SerialiseMessageRecord(record, wanted);
    auto same = [&wanted](std::span<const uint8_t> raw) { return std::ranges::equal(raw, wanted); };

    std::lock_guard lock(StoreMutex());
    FileHeader header;
    std::unique_ptr<File> file = OpenForDelete(path, header);
    if (!file)
        return STORE_CANNOT_OPEN;
    std::array<uint8_t, MESSAGE_RECORD_SIZE> atNumber {};
    if (number < header.present && file->Seek(RecordOffset(number))
        && file->ReadExact(atNumber.data(), atNumber.size()) && same(atNumber))
        return MarkDeletedLocked(*file, number);
    // A compaction moved the records since the number was taken: look for it.
    RecordScanner scanner(*file, header.present);
    uint32_t found = 0;
    std::span<const uint8_t> raw;
    while (scanner.Next(found, raw)) {
        if (same(raw))
            return MarkDeletedLocked(*file, found);
    }
    return STORE_BAD_ARGUMENT; // removed meanwhile: nothing else is touched
}

int RemoveInvitationsFrom(const char* path, uint32_t playerId)
{
    std::lock_guard lock(StoreMutex());
    return CompactLocked(
        path,
        [playerId](std::span<const uint8_t> raw) {
            return KindOf(raw) == MSG_DUEL_INVITE && SenderOf(raw) == playerId;
        },
        nullptr, SOURCE_WARDLING);
}

int DeclineStoredInvitations()
{
    std::vector<uint32_t> inviters;
    int result;
    {
        std::lock_guard lock(StoreMutex());
        result = CompactLocked(
            MESSAGE_FILE_GLOBAL, [](std::span<const uint8_t> raw) { return KindOf(raw) == MSG_DUEL_INVITE; },
            &inviters, SOURCE_WARDLING);
    }
    // Answered once the invitations are gone from the file, and outside the
    // store's lock: a send must not hold up the receive thread's appends.
    SendPacketHook send = g_sendPacket;
    for (uint32_t inviter : inviters) {
        agent::packet::WdlPacket decline;
        decline.dwID = agent::packet::WPKT_DUEL_DECLINE;
        decline.AppID = agent::packet::WAPP_AGENT;
        send(decline, inviter);
    }
    return result;
}

bool HasInvitationFrom(const char* path, uint32_t playerId)
{
    std::lock_guard lock(StoreMutex());
    std::unique_ptr<File> file = File::Open(path, FileMode::Read);
    FileHeader header;
    if (!file || !ReadHeader(*file, header))
        return false;
    RecordScanner scanner(*file, header.present);
    uint32_t number = 0;
    std::span<const uint8_t> raw;
    while (scanner.Next(number, raw)) {
        if (KindOf(raw) == MSG_DUEL_INVITE && SenderOf(raw) == playerId)
            return true;
    }
    return false;
}

int CompactMessageFile(const char* path)
{
    std::lock_guard lock(StoreMutex());
    return CompactLocked(
        path, [](std::span<const uint8_t> raw) { return KindOf(raw) == MSG_DELETED; }, nullptr,
        SOURCE_WDLMESSAGE);
}

void FillMessageList(MessageListSink* listBox)
{
    using agent::lobby::SetIndicator;
    SetIndicator(agent::lobby::INDICATOR_MESSAGE, 0);
    SetIndicator(agent::lobby::INDICATOR_CHAT, 0);
    SetIndicator(agent::lobby::INDICATOR_DUEL, 0);
    if (listBox != nullptr)
        listBox->Clear();

    struct Line {
        std::string text;
        uint32_t itemData;
    };
    std::vector<Line> lines;
    bool chatWaits = false;
    bool duelWaits = false;
    bool textWaits = false;
    {
        std::lock_guard lock(StoreMutex());
        std::unique_ptr<File> file = File::Open(MESSAGE_FILE_GLOBAL, FileMode::ReadWrite);
        FileHeader header;
        if (!file || !ReadHeader(*file, header))
            return;
        agent::core::TextSection strings = agent::core::LoadText("SYSTEM_MESSAGES");
        ProbePlayerHook probe = g_probePlayer;
        RecordScanner scanner(*file, header.present);
        uint32_t number = 0;
        std::span<const uint8_t> raw;
        while (scanner.Next(number, raw)) {
            MessageRecord record;
            if (!ParseMessageRecord(raw, record))
                break;
            switch (record.dwKind) {
            case MSG_CHAT_INVITE:
            case MSG_DUEL_INVITE:
                if (probe(record.dpidFrom) != 0) {
                    // The sender left: the invitation can no longer be taken up.
                    if (!WriteU32At(*file, RecordOffset(number), MSG_DELETED))
                        break;
                    continue;
                }
                if (record.dwKind == MSG_CHAT_INVITE)
                    chatWaits = true;
                else
                    duelWaits = true;
                lines.push_back(
                    { ListLine(record, strings[record.dwKind == MSG_CHAT_INVITE ? 0 : 1]), number + 1 });
                break;
            case MSG_TEXT:
                textWaits = true;
                lines.push_back({ ListLine(record, TextPreview(record).c_str()), number + 1 });
                break;
            default:
                break;
            }
        }
    }
    // Indicators and the list are reached after the store is released: they
    // belong to the window side and must never wait on a file.
    if (chatWaits)
        SetIndicator(agent::lobby::INDICATOR_CHAT, 1);
    if (duelWaits)
        SetIndicator(agent::lobby::INDICATOR_DUEL, 1);
    if (textWaits)
        SetIndicator(agent::lobby::INDICATOR_MESSAGE, 1);
    if (listBox != nullptr) {
        for (const Line& line : lines)
            listBox->AddLine(line.text.c_str(), line.itemData);
    }
}

int ReadLoggedMessage(const char* path, uint32_t number, MessageRecord& record)
{
    record = MessageRecord {};
    std::lock_guard lock(StoreMutex());
    std::unique_ptr<File> file = File::Open(path, FileMode::Read);
    FileHeader header;
    if (!file || !ReadHeader(*file, header))
        return STORE_CANNOT_OPEN;
    if (number == 0 || header.present == 0)
        return STORE_BAD_ARGUMENT;
    uint32_t index = std::min(number, header.present) - 1;
    std::array<uint8_t, MESSAGE_RECORD_SIZE> bytes {};
    if (!file->Seek(RecordOffset(index)) || !file->ReadExact(bytes.data(), bytes.size()))
        return STORE_BAD_ARGUMENT;
    return ParseMessageRecord(bytes, record) ? STORE_OK : STORE_BAD_ARGUMENT;
}

int DeleteMessageFile(const char* path)
{
    std::lock_guard lock(StoreMutex());
    platform::kernel::RemoveFile(path);
    return platform::kernel::FileExists(path) ? STORE_WRITE_FAILED : STORE_OK;
}

} // namespace agent::messages
