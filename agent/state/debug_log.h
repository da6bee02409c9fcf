// The agent's one diagnostic channel: short records appended to "OW_Debug.txt"
// in the game's folder, opened and closed per record so the log is complete up
// to the last record even if the process is killed.
#pragma once

#include <cstdint>

namespace agent::core {

// Record levels.
constexpr uint32_t LOG_PROGRESS = 100;
constexpr uint32_t LOG_ERROR = 101;
constexpr uint32_t LOG_TRACE = 102;
constexpr uint32_t LOG_OTHER = 103;

// Appends one record. `source` names the calling module ("Wardling",
// "WdlThreads", "WdlMessage", "WdlDialogProc", "WdlImage", "WdlCallbacks",
// "WdlWindowProc"); a level outside 100..103 goes to the debugger output only.
void WriteDebugString(const char* text, uint32_t level, const char* source, int32_t line);

// A module's own log call, bound to its source name once:
// `constexpr LogSource Log { "Wardling" };` then `Log(text, level, __LINE__)`.
struct LogSource {
    const char* name;
    void operator()(const char* text, uint32_t level, int line) const
    {
        WriteDebugString(text, level, name, line);
    }
};

// Deletes the log file (each run starts a fresh log).
void DeleteDebugLog();

} // namespace agent::core
