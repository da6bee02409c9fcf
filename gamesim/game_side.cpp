// The stand-in's commands against the interface block. It follows the rules
// a real game must: it fills or reads a packet only while holding
// "wdl_InterfaceMutex", changes flag bits with single atomic operations, waits
// for the agent to clear OUTPACKETREADY before the next packet and clears
// INPACKETREADY once it has read one.
#include "gamesim/game_side.h"

#include "protocol/wire/player_records.h"
#include "protocol/wire/packet_types.h"
#include "gamesim/duel_pattern.h"
#include "platform/kernel/file.h"
#include "platform/kernel/named_objects.h"
#include "platform/kernel/threads.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace gamesim {

using namespace agent::core;
using platform::kernel::WaitResult;

namespace {

    // How often the stand-in looks at the flag word while it waits, in ms.
    // The game has no event for the agent's bits, so it polls; 1 ms keeps a
    // packet stream close to the agent's own pace.
    constexpr uint32_t POLL_MS = 1;
    // Longest wait for the interface mutex before a command gives up, in ms.
    // The agent holds it for one pass (or a whole synchronisation).
    constexpr uint32_t MUTEX_WAIT_MS = 10000;

    // Milliseconds from the platform tick count as a 64-bit value; every deadline in this file is
    // Now() plus a time-out in ms.
    uint64_t Now()
    {
        return platform::kernel::TickCountMs();
    }

    // Drops everything up to and including the first space of DescribeFlags' text and keeps the
    // rest; text with no space comes back whole.
    std::string FlagLabel(uint32_t bits)
    {
        std::string text = DescribeFlags(bits);
        size_t space = text.find(' ');
        return space == std::string::npos ? text : text.substr(space + 1);
    }

} // namespace

// The critical section is the Lock's scope, which is why Send, Expect and Sync wrap their locked
// steps in braces: the mutex is let go before logging and before the next wait.
class GameSide::Lock {
public:
    explicit Lock(platform::kernel::NamedMutex& mutex, uint32_t timeoutMs = MUTEX_WAIT_MS)
        : m_mutex(mutex)
    {
        // Wait blocks for up to timeoutMs; any result other than Signalled or Abandoned, such as a
        // time-out, leaves m_owned false, and the destructor then releases nothing.
        WaitResult result = mutex.Wait(timeoutMs);
        // An abandoned mutex (the agent died holding it) is ours now.
        m_owned = result == WaitResult::Signalled || result == WaitResult::Abandoned;
    }
    ~Lock()
    {
        if (m_owned)
            m_mutex.Release();
    }
    // Copies are removed so that each acquisition is released once.
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool Owned() const { return m_owned; }

private:
    platform::kernel::NamedMutex& m_mutex;
    bool m_owned = false;
};

// Objects are made in a fixed order: mutex, block, every interface event, then the version bytes
// under the mutex. On any failure it returns null with `error` set, and the partly built side is
// destroyed by its unique_ptr, dropping what was already opened.
std::unique_ptr<GameSide> GameSide::Open(
    OutputLine output, std::string& error, uint8_t versionMajor, uint8_t versionMinor)
{
    std::unique_ptr<GameSide> side(new GameSide());
    side->m_output = std::move(output);
    side->m_mutex = platform::kernel::NamedMutex::Create(INTERFACE_MUTEX_NAME, false);
    if (!side->m_mutex) {
        error = std::string("cannot create or open the mutex ") + INTERFACE_MUTEX_NAME;
        return nullptr;
    }
    bool existed = false;
    side->m_mapping
        = platform::kernel::SharedMemory::Create(INTERFACE_BLOCK_NAME, sizeof(InterfaceBlock), &existed);
    if (!side->m_mapping) {
        error = std::string("cannot create or open the block ") + INTERFACE_BLOCK_NAME;
        return nullptr;
    }
    // The mapping's bytes are used in place as the block; m_block stays valid only as long as
    // m_mapping, which the side owns.
    side->m_block = reinterpret_cast<InterfaceBlock*>(side->m_mapping->Data());
    // When the block already existed, its flags are left as they were and only logged.
    side->m_createdBlock = !existed;
    for (int i = 0; i < INTERFACE_EVENT_COUNT; ++i) {
        auto event = static_cast<InterfaceEvent>(i);
        // The array index equals the InterfaceEvent value, so m_events[InterfaceEvent::Send] in
        // Send is this loop's Send event; each event gets the reset mode
        // InterfaceEventIsManualReset gives for it.
        side->m_events[static_cast<size_t>(i)] = platform::kernel::NamedEvent::Create(
            InterfaceEventName(event), InterfaceEventIsManualReset(event), false);
        if (!side->m_events[static_cast<size_t>(i)]) {
            error = std::string("cannot create or open the event ") + InterfaceEventName(event);
            return nullptr;
        }
    }
    side->Say(std::string(existed ? "block opened" : "block created") + " flags "
        + DescribeFlags(LoadBlockFlags(*side->m_block)));
    // SetVersion fails only when the mutex was not won within MUTEX_WAIT_MS, hence this message.
    if (side->SetVersion(versionMajor, versionMinor) != GAMESIM_OK) {
        error = "the agent held the interface mutex too long";
        return nullptr;
    }
    return side;
}

GameSide::~GameSide() = default;

// Output is optional; with an empty OutputLine every report is dropped.
void GameSide::Say(const std::string& line) const
{
    if (m_output)
        m_output(line);
}

// Polls every POLL_MS until the condition holds or the deadline passes. The condition is tested
// before the deadline, so a time-out of 0 still gets one look: with Now() at 5000 and deadline
// 5000, a true condition returns true and a false one returns false without sleeping.
bool GameSide::WaitUntil(const std::function<bool()>& condition, uint64_t deadline) const
{
    for (;;) {
        if (condition())
            return true;
        if (Now() >= deadline)
            return false;
        platform::kernel::SleepMs(POLL_MS);
    }
}

// Both bytes change within one hold of the interface mutex.
int GameSide::SetVersion(uint8_t major, uint8_t minor)
{
    Lock lock(*m_mutex);
    if (!lock.Owned())
        return GAMESIM_FAILED;
    m_block->m_byVersionMajor = major;
    m_block->m_byVersionMinor = minor;
    Say("version " + std::to_string(major) + " " + std::to_string(minor));
    return GAMESIM_OK;
}

// The face name falls back to the screen name when empty; every other field and all counts are
// fixed, so the same name and face always give the same 1864 bytes.
std::array<uint8_t, 1864> StandInScreenNameRecord(const std::string& name, const std::string& face)
{
    agent::lobby::ScreenNameRecord record;
    agent::lobby::SetFieldText(record.szFaceName, face.empty() ? name : face);
    agent::lobby::SetFieldText(record.szScreenName, name);
    agent::lobby::SetFieldText(record.szRealName, "Stand-in player " + name);
    agent::lobby::SetFieldText(record.szQuote, "Played by the game stand-in.");
    agent::lobby::SetFieldText(record.szEmail, name + "@example.invalid");
    agent::lobby::SetFieldText(record.szDate, "01/01/2004");
    record.wQtlWins = 3;
    record.wQtlLosses = 2;
    record.wQtlDraws = 1;
    record.wQtlRanking = 1600;
    record.wOverallWins = 12;
    record.wOverallLosses = 7;
    record.wOverallDraws = 2;
    record.wConcedeRate = 5;
    record.wDisconnectRate = 1;
    return agent::lobby::SerialiseScreenNameRecord(record);
}

int GameSide::WriteRecord(const Command& command)
{
    // An empty path is reported with the folder message, like a folder that cannot be made.
    std::string path = agent::lobby::ScreenNameRecordPath(command.name);
    if (path.empty() || !platform::kernel::CreateFolder(agent::lobby::SCREEN_NAME_FOLDER)) {
        Say("error: cannot make the folder " + std::string(agent::lobby::SCREEN_NAME_FOLDER));
        return GAMESIM_ERROR;
    }
    std::array<uint8_t, 1864> record = StandInScreenNameRecord(command.name, command.face);
    // The active-name file holds the name and a CRLF. The record is written first, so if the
    // second write fails the record file stays in place.
    std::string active = command.name + "\r\n";
    if (!platform::kernel::WriteFileAtomically(path, record)
        || !platform::kernel::WriteFileAtomically(agent::lobby::ACTIVE_NAME_FILE,
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(active.data()), active.size()))) {
        Say("error: cannot write " + path);
        return GAMESIM_ERROR;
    }
    Say("record " + command.name + " written");
    // IDENTITYCHANGED is raised only after both files are written, so anyone reacting to the flag
    // finds the new record; a plain Record command writes the files without raising it.
    if (command.kind == CommandKind::Identity)
        return SetFlag(IDENTITYCHANGED);
    return GAMESIM_OK;
}

int GameSide::WriteFace(const Command& command)
{
    // The face file holds the packet pattern for number 0, so its first four bytes are zero when
    // size is 4 or more; a size of 0 writes an empty file.
    std::string path = std::string(agent::lobby::FACE_PICTURE_FOLDER) + "\\" + command.name + ".pic";
    std::vector<uint8_t> bytes(command.size);
    FillDuelData(0, bytes);
    if (!platform::kernel::CreateFolder(agent::lobby::FACE_PICTURE_FOLDER)
        || !platform::kernel::WriteFileAtomically(path, bytes)) {
        Say("error: cannot write " + path);
        return GAMESIM_ERROR;
    }
    Say("face " + command.name + " written size " + std::to_string(command.size));
    return GAMESIM_OK;
}

// The out area holds one packet, so each packet waits for OUTPACKETREADY to clear before it is
// written.
int GameSide::Send(const Command& command)
{
    std::shared_ptr<platform::kernel::NamedEvent> sendEvent
        = m_events[static_cast<size_t>(InterfaceEvent::Send)];
    for (uint32_t i = 0; i < command.count; ++i) {
        // The number advances only once a packet is written, so a packet that fails goes out under
        // the same number on the next send command.
        uint32_t number = m_nextSend;
        uint64_t deadline = Now() + command.timeoutMs;
        // The flag is polled without the mutex; the lock is taken only for the write below, so the
        // agent is not kept out during the wait.
        if (!WaitUntil([this] { return !TestBlockFlags(*m_block, OUTPACKETREADY); }, deadline)) {
            Say("packet " + std::to_string(number) + " not sent: the agent did not take the previous one");
            return GAMESIM_FAILED;
        }
        {
            Lock lock(*m_mutex);
            if (!lock.Owned()) {
                Say("packet " + std::to_string(number) + " not sent: the interface mutex stayed taken");
                return GAMESIM_FAILED;
            }
            // Header, size and data are all written before OUTPACKETREADY is set and the event is
            // signalled last, all under the mutex, so a packet is complete by the time either is
            // seen.
            m_block->m_dwOutDest = agent::packet::WDEST_OPPONENT;
            m_block->m_dwOutID = GAMESIM_PACKET_TYPE;
            m_block->m_dwOutAppID = agent::packet::WAPP_GAME;
            m_block->m_dwOutSize = static_cast<int32_t>(command.size);
            FillDuelData(number, std::span<uint8_t>(m_block->m_OutData, command.size));
            SetBlockFlags(*m_block, OUTPACKETREADY);
            sendEvent->Set();
        }
        ++m_nextSend;
        Say("packet " + std::to_string(number) + " sent size " + std::to_string(command.size));
    }
    // The command is done once the agent has taken the last packet.
    if (!WaitUntil([this] { return !TestBlockFlags(*m_block, OUTPACKETREADY); }, Now() + command.timeoutMs)) {
        Say("send: the agent did not take packet " + std::to_string(m_nextSend - 1));
        return GAMESIM_FAILED;
    }
    return GAMESIM_OK;
}

// Each of command.count packets is read only after INPACKETREADY is set and is checked against the
// next expected number.
int GameSide::Expect(const Command& command)
{
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < command.count; ++i) {
        uint32_t number = m_nextExpect;
        uint64_t deadline = Now() + command.timeoutMs;
        if (!WaitUntil([this] { return TestBlockFlags(*m_block, INPACKETREADY); }, deadline)) {
            Say("packet " + std::to_string(number) + " not received within "
                + std::to_string(command.timeoutMs) + " ms");
            return GAMESIM_FAILED;
        }
        uint32_t id = 0;
        uint32_t appId = 0;
        uint32_t size = 0;
        bool zeroed = false;
        {
            Lock lock(*m_mutex);
            if (!lock.Owned()) {
                Say("packet " + std::to_string(number) + " not read: the interface mutex stayed taken");
                return GAMESIM_FAILED;
            }
            id = m_block->m_dwInID;
            appId = m_block->m_dwInAppID;
            size = m_block->m_dwInSize;
            // The size is the agent's word; never read past the in area.
            size_t readable = std::min<size_t>(size, INTERFACE_DATA_SIZE);
            // At most INTERFACE_DATA_SIZE bytes are copied even when the reported size is larger;
            // that case is rejected below.
            data.assign(m_block->m_InData, m_block->m_InData + readable);
            // A packet without data must leave the whole in area zeroed, so
            // nothing of an earlier packet shows through.
            zeroed = std::all_of(std::begin(m_block->m_InData), std::end(m_block->m_InData),
                [](uint8_t byte) { return byte == 0; });
            // The flag is cleared only after the copy and before the mutex is released, so a
            // following packet is not announced while this one is still being read.
            ClearBlockFlags(*m_block, INPACKETREADY);
        }
        // The expected number moves on even for a packet that fails its checks, so the next expect
        // command starts at the following number.
        ++m_nextExpect;
        std::string head = "packet " + std::to_string(number) + " received size " + std::to_string(size);
        std::string why;
        // Only the first failure is reported, in this order: AppID, type, size bound, requested
        // size (skipped for COMMAND_ANY_SIZE), leftover bytes for an empty packet, then the
        // pattern. A right packet of size 16 when 8 was asked reports "expected size 8".
        // CheckDuelData's result can be ignored because it writes why only on a mismatch and why
        // starts empty.
        if (appId != agent::packet::WAPP_GAME)
            why = "AppID " + std::to_string(appId);
        else if (id != GAMESIM_PACKET_TYPE)
            why = "type " + std::to_string(id);
        else if (size > INTERFACE_DATA_SIZE)
            why = "size beyond the in area";
        else if (command.size != COMMAND_ANY_SIZE && size != command.size)
            why = "expected size " + std::to_string(command.size);
        else if (size == 0 && !zeroed)
            why = "data left in the in area";
        else
            (void)CheckDuelData(number, data, why);
        if (!why.empty()) {
            Say(head + " bad: " + why);
            return GAMESIM_FAILED;
        }
        Say(head + " ok");
    }
    return GAMESIM_OK;
}

// Clearing an earlier SYNCDONE, storing the code and raising SYNCREQUEST happen in one hold of the
// mutex, so a SYNCDONE left from a previous sync is not taken as this one's answer.
int GameSide::Sync(const Command& command)
{
    {
        Lock lock(*m_mutex);
        if (!lock.Owned()) {
            Say("sync: the interface mutex stayed taken");
            return GAMESIM_FAILED;
        }
        ClearBlockFlags(*m_block, SYNCDONE);
        m_block->m_nSyncRequest = command.code;
        SetBlockFlags(*m_block, SYNCREQUEST);
    }
    Say("sync requested code " + std::to_string(command.code));
    // A time-out of 0 only posts the request; a later wait-flag can collect SYNCDONE.
    if (command.timeoutMs == 0)
        return GAMESIM_OK;
    if (!WaitUntil([this] { return TestBlockFlags(*m_block, SYNCDONE); }, Now() + command.timeoutMs)) {
        Say("sync: SYNCDONE not set within " + std::to_string(command.timeoutMs) + " ms");
        return GAMESIM_FAILED;
    }
    int32_t reply = 0;
    {
        Lock lock(*m_mutex);
        if (!lock.Owned()) {
            Say("sync: the interface mutex stayed taken");
            return GAMESIM_FAILED;
        }
        // SYNCDONE is cleared as the reply is read, ready for the next request. A reply that
        // differs from the code is reported as a mismatch, yet the command still returns
        // GAMESIM_OK.
        reply = m_block->m_nSyncReply;
        ClearBlockFlags(*m_block, SYNCDONE);
    }
    Say("flag SYNCDONE set reply " + std::to_string(reply)
        + (reply == command.code ? " match" : " mismatch"));
    return GAMESIM_OK;
}

// The outcome is stored before POSTOUTCOME is raised, both under the mutex, so the value is in
// place once the flag is seen.
int GameSide::Outcome(const Command& command)
{
    Lock lock(*m_mutex);
    if (!lock.Owned()) {
        Say("outcome: the interface mutex stayed taken");
        return GAMESIM_FAILED;
    }
    m_block->m_nDuelOutcome = static_cast<uint32_t>(command.code);
    SetBlockFlags(*m_block, POSTOUTCOME);
    Say("outcome " + std::to_string(static_cast<uint32_t>(command.code)) + " posted");
    return GAMESIM_OK;
}

// Flag commands take no mutex; each is one SetBlockFlags or ClearBlockFlags call, and bits may
// hold several flags when it comes from a set-flag command.
int GameSide::SetFlag(uint32_t bits)
{
    SetBlockFlags(*m_block, bits);
    Say("flag " + FlagLabel(bits) + " set");
    return GAMESIM_OK;
}

int GameSide::ClearFlag(uint32_t bits)
{
    ClearBlockFlags(*m_block, bits);
    Say("flag " + FlagLabel(bits) + " cleared");
    return GAMESIM_OK;
}

int GameSide::WaitFlag(uint32_t bits, bool set, uint32_t timeoutMs, const char* verb)
{
    // With set true the wait ends once all bits are set; with set false it ends once not all are,
    // so for bits A|B a wait-clear ends as soon as either A or B clears.
    bool reached = WaitUntil(
        [this, bits, set] { return ((LoadBlockFlags(*m_block) & bits) == bits) == set; }, Now() + timeoutMs);
    if (!reached) {
        Say(std::string(verb) + ": " + FlagLabel(bits) + (set ? " not set" : " not cleared") + " within "
            + std::to_string(timeoutMs) + " ms");
        return GAMESIM_FAILED;
    }
    // Waiting for SYNCDONE alone also logs the reply; unlike Sync, the flag is left set.
    if (set && bits == SYNCDONE) {
        Lock lock(*m_mutex);
        Say("flag SYNCDONE set reply " + std::to_string(m_block->m_nSyncReply));
    } else {
        Say("flag " + FlagLabel(bits) + (set ? " set" : " clear"));
    }
    return GAMESIM_OK;
}

// Waits for OPPRECORDREADY, reads the record file and reports its screen name, face and ranking;
// the flag is not cleared here.
int GameSide::Opponent(const Command& command)
{
    if (WaitFlag(OPPRECORDREADY, true, command.timeoutMs, "opponent") != GAMESIM_OK)
        return GAMESIM_FAILED;
    agent::lobby::ScreenNameRecord record;
    std::array<uint8_t, agent::lobby::SCREEN_NAME_RECORD_SIZE> raw;
    agent::lobby::RecordResult result
        = agent::lobby::ReadScreenNameFile(agent::lobby::OPPONENT_RECORD_FILE, record, raw);
    if (result != agent::lobby::RecordResult::Ok) {
        Say(std::string("opponent record unreadable: ") + agent::lobby::RecordResultText(result));
        return GAMESIM_FAILED;
    }
    Say("opponent record " + agent::lobby::FieldText(record.szScreenName) + " face "
        + agent::lobby::FieldText(record.szFaceName) + " ranking " + std::to_string(record.wQtlRanking));
    return GAMESIM_OK;
}

// Reports the flag word at the start and then each time a poll finds it different from the last
// report; a change undone within one POLL_MS is not seen. Always returns GAMESIM_OK.
int GameSide::Watch(uint32_t durationMs)
{
    uint32_t last = LoadBlockFlags(*m_block);
    Say("flags " + DescribeFlags(last));
    uint64_t deadline = Now() + durationMs;
    while (Now() < deadline) {
        platform::kernel::SleepMs(POLL_MS);
        uint32_t now = LoadBlockFlags(*m_block);
        if (now != last) {
            Say("flags " + DescribeFlags(now));
            last = now;
        }
    }
    return GAMESIM_OK;
}

int GameSide::Execute(const Command& command)
{
    switch (command.kind) {
    case CommandKind::None:
        return GAMESIM_OK;
    case CommandKind::Version:
        // count is used as the major and size as the minor, each cut to 8 bits: a count of 258
        // becomes 2.
        return SetVersion(static_cast<uint8_t>(command.count), static_cast<uint8_t>(command.size));
    case CommandKind::Record:
    case CommandKind::Identity:
        return WriteRecord(command);
    case CommandKind::Face:
        return WriteFace(command);
    case CommandKind::Send:
        return Send(command);
    case CommandKind::Expect:
        return Expect(command);
    case CommandKind::Sync:
        return Sync(command);
    case CommandKind::Duel:
        return command.on ? SetFlag(ISDUELACTIVE) : ClearFlag(ISDUELACTIVE);
    case CommandKind::Outcome:
        return Outcome(command);
    case CommandKind::Drop:
        return SetFlag(DUELDROPREQUEST);
    case CommandKind::Taunt:
        return SetFlag(TAUNTREQUEST);
    case CommandKind::AutoConcede:
        return SetFlag(AUTOCONCEDEREQUEST);
    case CommandKind::Reset:
        return SetFlag(RESETLISTS);
    case CommandKind::SetFlag:
        // SetFlag, ClearFlag, WaitFlag and WaitClear take their bit mask from count.
        return SetFlag(command.count);
    case CommandKind::ClearFlag:
        return ClearFlag(command.count);
    case CommandKind::Flags:
        Say("flags " + DescribeFlags(LoadBlockFlags(*m_block)));
        return GAMESIM_OK;
    case CommandKind::WaitFlag:
        return WaitFlag(command.count, true, command.timeoutMs, "wait-flag");
    case CommandKind::WaitClear:
        return WaitFlag(command.count, false, command.timeoutMs, "wait-clear");
    case CommandKind::Opponent:
        return Opponent(command);
    case CommandKind::Watch:
        return Watch(command.timeoutMs);
    case CommandKind::Sleep:
        platform::kernel::SleepMs(command.timeoutMs);
        return GAMESIM_OK;
    case CommandKind::Quit:
        m_quit = true;
        return GAMESIM_OK;
    }
    // A kind not handled by the switch returns GAMESIM_ERROR.
    return GAMESIM_ERROR;
}

// Reads byte by byte up to '\n', which is consumed and not stored. Bytes past the limit are read
// and dropped, so the next call starts at the following line. A last line without '\n' still
// returns true; false comes only when no byte was read.
bool ReadBoundedLine(std::istream& input, std::string& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    bool any = false;
    char c = 0;
    while (input.get(c)) {
        any = true;
        if (c == '\n')
            return true;
        if (line.size() <= COMMAND_LINE_MAX)
            line.push_back(c);
        else
            tooLong = true;
    }
    return any;
}

int RunScript(std::istream& input, GameSide& side, const OutputLine& output)
{
    std::string line;
    bool tooLong = false;
    // Line numbers in error messages count from 1 and include every line read.
    for (size_t number = 1; ReadBoundedLine(input, line, tooLong); ++number) {
        Command command;
        std::string error;
        if (tooLong)
            error = "line longer than " + std::to_string(COMMAND_LINE_MAX) + " bytes";
        // A too-long line is reported without calling ParseCommand on its cut text.
        if (tooLong || !ParseCommand(line, command, error)) {
            output("error: line " + std::to_string(number) + ": " + error);
            return GAMESIM_ERROR;
        }
        // The first result other than GAMESIM_OK ends the script and is returned unchanged; quit
        // is checked after its command has run.
        int result = side.Execute(command);
        if (result != GAMESIM_OK)
            return result;
        if (side.QuitRequested())
            break;
    }
    return GAMESIM_OK;
}

} // namespace gamesim
