// The options file "OrbWeave\\OrbWeave_Options.dat": the agent window's
// position (in whole percent of the screen), the three user options and the
// lobby list's column widths, kept in gpd while the program runs.
//
//   offset  field (32-bit signed, little-endian)
//   0       left edge, % of screen width
//   4       top edge, % of screen height
//   8       auto-connect (0/1)
//   12      show system messages (0/1)
//   16      play sounds (0/1)
//   20      single column width (pixels)
//   24..32  column 1, 2, 3 widths (pixels)
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace agent::core {

constexpr const char* OPTIONS_FILE_NAME = "OrbWeave\\OrbWeave_Options.dat";
constexpr size_t OPTIONS_FIELD_COUNT = 9;
constexpr size_t OPTIONS_FILE_SIZE = OPTIONS_FIELD_COUNT * 4;
// A column wider than this is taken for damage, not for a user's choice.
constexpr int32_t OPTIONS_MAX_COLUMN_WIDTH = 4096;

// The screen size in pixels. The display layer installs the real one once it
// knows it; until then 1024 x 768.
struct ScreenSize {
    int32_t width;
    int32_t height;
};
constexpr ScreenSize DEFAULT_SCREEN_SIZE { 1024, 768 };
[[nodiscard]] ScreenSize GetScreenSize();
// Non-positive sizes are refused (false).
bool SetScreenSize(int32_t width, int32_t height);

// The options file's fields. `present` says which were validly in the file:
// the position needs both percentages; a flag must be 0 or 1; a width must lie
// within 0..OPTIONS_MAX_COLUMN_WIDTH. Fields not present keep the defaults.
struct OptionsRecord {
    int32_t leftPercent = 0;
    int32_t topPercent = 0;
    bool hasPosition = false;
    int32_t autoConnect = 1;
    bool hasAutoConnect = false;
    int32_t showSystemMessages = 1;
    bool hasShowSystemMessages = false;
    int32_t playSounds = 1;
    bool hasPlaySounds = false;
    int32_t singleColumnWidth = 0;
    bool hasSingleColumnWidth = false;
    int32_t columnWidths[3] {};
    bool hasColumnWidth[3] {};
};

// Decodes the file's bytes, reading only the whole fields that are there.
// Returns the number of 4-byte fields the bytes hold (at most 9).
size_t ParseOptions(std::span<const uint8_t> bytes, OptionsRecord& record);
// Encodes all nine fields (36 bytes).
std::vector<uint8_t> SerialiseOptions(const OptionsRecord& record);

// The window position for a stored percentage: truncated toward zero, and
// pulled to `screen - window` when outside 0..screen - window.
int32_t PositionFromPercent(int32_t percent, int32_t screen, int32_t window);

// Puts the options and window values of gpd to their defaults: the agent
// window at the top right corner, the columns 292 / 125, 137, 58 and the three
// options on. Called before LoadOptions.
void SetOptionDefaults();
// Reads the options file into gpd; a missing file leaves the window at the top
// right corner and the options as they are. Returns 0 when the file was read,
// 1 when it was missing or empty.
int LoadOptions();
// Writes gpd's options to the file, crash-safely. Returns 0 on success, 1 when
// nothing could be written.
int SaveOptions();

} // namespace agent::core
