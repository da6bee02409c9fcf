// The debug log: each record is formatted into one 2048-byte buffer and
// appended to "OW_Debug.txt" by its own open, write and close, so a killed
// process leaves a log that is complete up to its last record.
#include "agent/state/debug_log.h"

#include "platform/kernel/file.h"
#include "platform/kernel/threads.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace agent::core {

namespace {

    constexpr const char* LOG_FILE_NAME = "OW_Debug.txt";
    // Each record is formatted into a buffer of this size; longer records are cut.
    constexpr size_t LOG_RECORD_SIZE = 2048;

    // Writers on different threads would otherwise interleave their bytes when a
    // record needs more than one write; one lock keeps every record whole.
    std::mutex s_logLock;

    const char* OrEmpty(const char* text)
    {
        return text ? text : "";
    }

    // snprintf reports the length it wanted; the buffer holds at most size - 1.
    size_t FormattedLength(int wanted, size_t bufferSize)
    {
        if (wanted < 0)
            return 0;
        return std::min(static_cast<size_t>(wanted), bufferSize - 1);
    }

} // namespace

void WriteDebugString(const char* text, uint32_t level, const char* source, int32_t line)
{
    std::array<char, LOG_RECORD_SIZE> record;
    int wanted;
    if (level < LOG_PROGRESS || level > LOG_OTHER) {
        wanted = std::snprintf(record.data(), record.size(),
            "%s / %d :*: Unknown DPARAM passed to WriteDebugString\n", OrEmpty(source),
            static_cast<int>(line));
        if (wanted >= 0)
            platform::kernel::DebuggerOutput(
                std::string_view(record.data(), FormattedLength(wanted, record.size())));
        return;
    }
    if (level == LOG_TRACE)
        wanted = std::snprintf(record.data(), record.size(), ":[f]%s\n", OrEmpty(text));
    else
        wanted = std::snprintf(record.data(), record.size(), "\n%s, line %d\n: * %s\n\n", OrEmpty(source),
            static_cast<int>(line), OrEmpty(text));
    size_t length = FormattedLength(wanted, record.size());
    if (length == 0)
        return;

    std::lock_guard lock(s_logLock);
    auto file = platform::kernel::File::Open(LOG_FILE_NAME, platform::kernel::FileMode::Append);
    if (!file)
        return; // a log that cannot be opened loses the record; callers are never told
    (void)file->Write(record.data(), length);
}

void DeleteDebugLog()
{
    std::lock_guard lock(s_logLock);
    platform::kernel::RemoveFile(LOG_FILE_NAME);
}

} // namespace agent::core
