// Reading and writing the options file, and the screen size the window
// position is measured against.
#include "agent/state/options.h"

#include "agent/state/gpd.h"

#include "platform/base/byte_io.h"
#include "platform/kernel/file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace agent::core {

namespace {

    // Both halves in one atomic, so a reader never sees the width of one size and
    // the height of another.
    std::atomic<uint64_t> s_screenSize { (uint64_t { static_cast<uint32_t>(DEFAULT_SCREEN_SIZE.width) } << 32)
        | static_cast<uint32_t>(DEFAULT_SCREEN_SIZE.height) };

    // The folder the options file lives in (created on save when missing).
    constexpr const char* OPTIONS_FOLDER = "OrbWeave";

    // Only 0 or 1 counts as a flag, so any other stored value leaves the gpd setting as it was.
    bool IsFlag(int32_t v)
    {
        return v == 0 || v == 1;
    }
    bool IsColumnWidth(int32_t v)
    {
        return v >= 0 && v <= OPTIONS_MAX_COLUMN_WIDTH;
    }

    // Stored position in whole percent, truncated toward zero. A window outside
    // the screen still gives a value that fits 32 bits.
    int32_t PercentFromPosition(int32_t position, int32_t screen)
    {
        // Example: a window at x 960 on a 1920-wide screen stores 50; one at x -10 gives -0.52,
        // which truncates to 0.
        double percent = std::trunc(static_cast<double>(position) / screen * 100.0);
        return static_cast<int32_t>(std::clamp(percent, double { INT32_MIN }, double { INT32_MAX }));
    }

    // The record's bytes: the file's first 36 bytes (a longer file keeps its
    // record at the front), fewer when the file is short, none when missing.
    std::vector<uint8_t> ReadOptionsBytes()
    {
        // The buffer starts at the record size, and the loop keeps reading because one Read may
        // return fewer bytes than asked; a file that fails to open, or returns 0 at once, leaves
        // the vector empty.
        std::vector<uint8_t> bytes(OPTIONS_FILE_SIZE);
        auto file = platform::kernel::File::Open(OPTIONS_FILE_NAME, platform::kernel::FileMode::Read);
        size_t have = 0;
        while (file && have < bytes.size()) {
            size_t got = file->Read(bytes.data() + have, bytes.size() - have);
            if (got == 0)
                break;
            have += got;
        }
        bytes.resize(have);
        return bytes;
    }

} // namespace

ScreenSize GetScreenSize()
{
    uint64_t packed = s_screenSize.load();
    // Width sits in the high 32 bits and height in the low 32, both from one load, so the pair
    // always matches.
    return { static_cast<int32_t>(packed >> 32), static_cast<int32_t>(packed & 0xFFFFFFFFu) };
}

bool SetScreenSize(int32_t width, int32_t height)
{
    // Refusing sizes of zero or less keeps the divisor in PercentFromPosition above zero once a
    // size has been set.
    if (width <= 0 || height <= 0)
        return false;
    s_screenSize = (uint64_t { static_cast<uint32_t>(width) } << 32) | static_cast<uint32_t>(height);
    return true;
}

size_t ParseOptions(std::span<const uint8_t> bytes, OptionsRecord& record)
{
    int32_t field[OPTIONS_FIELD_COUNT] {};
    // Only whole 4-byte fields count: a 10-byte file gives 2 fields, the last 2 bytes are ignored,
    // and only the position is read.
    size_t count = std::min(bytes.size() / 4, OPTIONS_FIELD_COUNT);
    platform::base::ByteReader reader(bytes);
    for (size_t i = 0; i < count; ++i)
        field[i] = static_cast<int32_t>(reader.U32());

    // The position needs both fields and is not range-checked here; PositionFromPercent limits it
    // when it is applied.
    if (count >= 2) {
        record.leftPercent = field[0];
        record.topPercent = field[1];
        record.hasPosition = true;
    }
    // A field is taken only when it is present and passes its check; otherwise its has-flag stays
    // false and LoadOptions leaves that gpd value alone.
    auto takeIf = [&](size_t index, bool (*valid)(int32_t), int32_t& value, bool& has) {
        if (index < count && valid(field[index])) {
            value = field[index];
            has = true;
        }
    };
    takeIf(2, IsFlag, record.autoConnect, record.hasAutoConnect);
    takeIf(3, IsFlag, record.showSystemMessages, record.hasShowSystemMessages);
    takeIf(4, IsFlag, record.playSounds, record.hasPlaySounds);
    takeIf(5, IsColumnWidth, record.singleColumnWidth, record.hasSingleColumnWidth);
    for (size_t i = 0; i < 3; ++i)
        takeIf(6 + i, IsColumnWidth, record.columnWidths[i], record.hasColumnWidth[i]);
    return count;
}

std::vector<uint8_t> SerialiseOptions(const OptionsRecord& record)
{
    std::vector<uint8_t> out;
    out.reserve(OPTIONS_FILE_SIZE);
    platform::base::ByteWriter writer(out);
    // Writes the fields in the same order ParseOptions reads them, so a saved record reads back
    // field for field.
    for (int32_t value : { record.leftPercent, record.topPercent, record.autoConnect,
             record.showSystemMessages, record.playSounds, record.singleColumnWidth })
        writer.U32(static_cast<uint32_t>(value));
    for (int32_t width : record.columnWidths)
        writer.U32(static_cast<uint32_t>(width));
    return out;
}

// Example: 50 percent of 1920 is 960, which is kept for a 200-wide window (limit 1720); 95 percent
// gives 1824, past the limit, so 1720 is returned. A negative result also returns the limit,
// placing the window at the right or bottom edge.
int32_t PositionFromPercent(int32_t percent, int32_t screen, int32_t window)
{
    // In floating point and clamped there: a wild percentage must not overflow
    // the conversion back to an integer.
    double position = std::trunc(percent / 100.0 * screen);
    int32_t limit = screen - window;
    if (position < 0 || position > limit)
        return limit;
    return static_cast<int32_t>(position);
}

void SetOptionDefaults()
{
    ScreenSize screen = GetScreenSize();
    // The default position is the top-right corner, measured with the current window width.
    gpd.m_nLeft = screen.width - gpd.m_nWidth.load();
    gpd.m_nTop = 0;
    gpd.m_nSingleColumnWidth = DEFAULT_SINGLE_COLUMN_WIDTH;
    for (size_t i = 0; i < gpd.m_nColumnWidths.size(); ++i)
        gpd.m_nColumnWidths[i] = DEFAULT_COLUMN_WIDTHS[i];
    gpd.m_bAutoConnect = 1;
    gpd.m_bShowSystemMessages = 1;
    gpd.m_bPlaySounds = 1;
}

int LoadOptions()
{
    ScreenSize screen = GetScreenSize();
    OptionsRecord record;
    // A count of 0 means a missing file or fewer than 4 bytes: only the position is reset, the
    // other gpd values keep what they held, and 1 is returned.
    if (ParseOptions(ReadOptionsBytes(), record) == 0) {
        gpd.m_nLeft = screen.width - AGENT_WINDOW_SIZE;
        gpd.m_nTop = 0;
        return 1;
    }

    if (record.hasPosition) {
        gpd.m_nLeft = PositionFromPercent(record.leftPercent, screen.width, AGENT_WINDOW_SIZE);
        gpd.m_nTop = PositionFromPercent(record.topPercent, screen.height, AGENT_WINDOW_SIZE);
    } else {
        gpd.m_nLeft = screen.width - AGENT_WINDOW_SIZE;
        gpd.m_nTop = 0;
    }
    // Each field missing from the file or failing its check keeps its current gpd value, for
    // example one set by SetOptionDefaults.
    if (record.hasAutoConnect)
        gpd.m_bAutoConnect = record.autoConnect;
    if (record.hasShowSystemMessages)
        gpd.m_bShowSystemMessages = record.showSystemMessages;
    if (record.hasPlaySounds)
        gpd.m_bPlaySounds = record.playSounds;
    if (record.hasSingleColumnWidth)
        gpd.m_nSingleColumnWidth = record.singleColumnWidth;
    for (size_t i = 0; i < 3; ++i) {
        if (record.hasColumnWidth[i])
            gpd.m_nColumnWidths[i] = record.columnWidths[i];
    }
    return 0;
}

int SaveOptions()
{
    ScreenSize screen = GetScreenSize();
    OptionsRecord record;
    // The position is stored as a share of the current screen, so a later run on a different
    // screen places the window in proportion.
    record.leftPercent = PercentFromPosition(gpd.m_nLeft.load(), screen.width);
    record.topPercent = PercentFromPosition(gpd.m_nTop.load(), screen.height);
    record.autoConnect = gpd.m_bAutoConnect.load();
    record.showSystemMessages = gpd.m_bShowSystemMessages.load();
    record.playSounds = gpd.m_bPlaySounds.load();
    record.singleColumnWidth = gpd.m_nSingleColumnWidth.load();
    for (size_t i = 0; i < 3; ++i)
        record.columnWidths[i] = gpd.m_nColumnWidths[i].load();

    std::vector<uint8_t> bytes = SerialiseOptions(record);
    platform::kernel::CreateFolder(OPTIONS_FOLDER);
    // The result of CreateFolder is not checked; only the write decides the result, which is 0 on
    // success and 1 on failure.
    return platform::kernel::WriteFileAtomically(OPTIONS_FILE_NAME, bytes) ? 0 : 1;
}

} // namespace agent::core
