// The game's side of the interface block, as the stand-in plays it: it
// creates or opens the block, the mutex and the events in the namespace of
// ORBWEAVE_NS (started before the agent it creates them; after, it opens
// them and keeps the agent's flags), and runs commands against them. Every
// wait has a time-out; every event is reported as one line.
#pragma once

#include "protocol/interface_block/block_layout.h"
#include "gamesim/command.h"

#include <array>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>

namespace platform::kernel {
class NamedEvent;
class NamedMutex;
class SharedMemory;
}

namespace gamesim {

// Results of Execute and RunScript.
constexpr int GAMESIM_OK = 0;
constexpr int GAMESIM_FAILED = 1; // a check failed or a wait timed out
constexpr int GAMESIM_ERROR = 2; // a malformed script, or a file or object that could not be made

using OutputLine = std::function<void(const std::string& line)>;

class GameSide {
public:
    // Creates or opens the shared objects and writes the version bytes. Null
    // with a reason in `error` when an object cannot be made.
    [[nodiscard]] static std::unique_ptr<GameSide> Open(OutputLine output, std::string& error,
        uint8_t versionMajor = agent::core::INTERFACE_VERSION_MAJOR,
        uint8_t versionMinor = agent::core::INTERFACE_VERSION_MINOR);
    ~GameSide();
    GameSide(const GameSide&) = delete;
    GameSide& operator=(const GameSide&) = delete;

    // Runs one command: GAMESIM_OK, GAMESIM_FAILED or GAMESIM_ERROR.
    int Execute(const Command& command);
    bool QuitRequested() const { return m_quit; }
    // Whether this process created the block (the agent had not yet).
    bool CreatedBlock() const { return m_createdBlock; }
    agent::core::InterfaceBlock& Block() { return *m_block; }

    // Numbers of the next packet to send and to expect.
    uint32_t NextSendNumber() const { return m_nextSend; }
    uint32_t NextExpectNumber() const { return m_nextExpect; }

private:
    GameSide() = default;

    // Holds the interface mutex for the life of the object; `owned` false when
    // it could not be taken in time.
    class Lock;

    int SetVersion(uint8_t major, uint8_t minor);
    int WriteRecord(const Command& command);
    int WriteFace(const Command& command);
    int Send(const Command& command);
    int Expect(const Command& command);
    int Sync(const Command& command);
    int Outcome(const Command& command);
    int SetFlag(uint32_t bits);
    int ClearFlag(uint32_t bits);
    int WaitFlag(uint32_t bits, bool set, uint32_t timeoutMs, const char* verb);
    int Opponent(const Command& command);
    int Watch(uint32_t durationMs);
    bool WaitUntil(const std::function<bool()>& condition, uint64_t deadline) const;
    void Say(const std::string& line) const;

    OutputLine m_output;
    std::unique_ptr<platform::kernel::SharedMemory> m_mapping;
    agent::core::InterfaceBlock* m_block = nullptr;
    std::shared_ptr<platform::kernel::NamedMutex> m_mutex;
    std::array<std::shared_ptr<platform::kernel::NamedEvent>, agent::core::INTERFACE_EVENT_COUNT> m_events;
    bool m_createdBlock = false;
    bool m_quit = false;
    uint32_t m_nextSend = 0;
    uint32_t m_nextExpect = 0;
};

// Reads commands line by line and runs them until the end, "quit" or the
// first failure. A malformed line stops the script with "error: line N: ...".
// Returns GAMESIM_OK, GAMESIM_FAILED or GAMESIM_ERROR.
int RunScript(std::istream& input, GameSide& side, const OutputLine& output);

// Reads one line of at most COMMAND_LINE_MAX bytes (the rest of a longer
// line is skipped and `tooLong` set). False at the end of the input.
bool ReadBoundedLine(std::istream& input, std::string& line, bool& tooLong);

// Builds the full screen-name record the stand-in writes for `name`.
[[nodiscard]] std::array<uint8_t, 1864> StandInScreenNameRecord(
    const std::string& name, const std::string& face);

} // namespace gamesim
