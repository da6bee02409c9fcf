// The player records: the screen-name record file the game writes (and the
// opponent's copy the agent stores), the player information record that
// travels in WPKT_PLAYER_DATA, the 20-byte published player data, and the
// user list's per-row record. Each fixed layout has a Parse that never reads
// past its input and a Serialise that writes exactly its size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace agent::lobby {

constexpr size_t SCREEN_NAME_RECORD_SIZE = 1864;
constexpr size_t PLAYER_INFO_RECORD_SIZE = 1632;
constexpr size_t PLAYER_DATA_SIZE = 20;

// Screen names travel in 16-byte zero-terminated fields, so a name is never
// longer than this; a longer word in the active-name file is refused.
constexpr size_t SCREEN_NAME_MAX_LENGTH = 15;
// The active-name file is a short text; only its start is ever read.
constexpr size_t ACTIVE_NAME_FILE_READ_BYTES = 4096;

constexpr const char* ACTIVE_NAME_FILE = "ScreenNames\\ActiveName.dat";
constexpr const char* SCREEN_NAME_FOLDER = "ScreenNames";
constexpr const char* DEFAULT_SCREEN_NAME_FILE = "ScreenNames\\player.scn";
constexpr const char* OPPONENT_RECORD_FILE = "OrbWeave\\Opponent.scn";
constexpr const char* FACE_PICTURE_FOLDER = "playface";

// Local status flags of the player information record.
constexpr uint32_t STATUS_FLAG_A = 0x2; // button "a"
constexpr uint32_t STATUS_FLAG_DND = 0x4; // Do-Not-Disturb
constexpr uint32_t STATUS_FLAG_H = 0x8; // button "h"
constexpr uint32_t STATUS_FLAG_OPPONENT = 0x10; // an opponent is registered

// The ranking a new player starts with.
constexpr uint32_t NEW_PLAYER_RANKING = 1600;

// Results of the parsers and readers.
enum class RecordResult {
    Ok = 0,
    Short, // fewer bytes than the layout needs
    Missing, // the file does not exist or cannot be opened
    NoName, // the active-name file holds no word
    NameTooLong, // the active name is longer than SCREEN_NAME_MAX_LENGTH
    NameNotPlain, // the name could reach outside its folder
};
[[nodiscard]] const char* RecordResultText(RecordResult result);

// "ScreenNames\<name>.scn", exactly 1864 bytes.
//   0 face picture name [261]     1832 QTL wins, losses, draws, ranking (u16 each)
//   261 screen name [14]          1840 4 x u16 not used
//   275 real name [256]           1848 overall wins, losses, draws (u16 each)
//   531 quote [1024]              1854 concede rate %, 1856 disconnect rate % (u16)
//   1555 e-mail [256]             1858 2 bytes not used, 1860 u32 not used
//   1811 date text [21]
struct ScreenNameRecord {
    std::array<char, 261> szFaceName {};
    std::array<char, 14> szScreenName {};
    std::array<char, 256> szRealName {};
    std::array<char, 1024> szQuote {};
    std::array<char, 256> szEmail {};
    std::array<char, 21> szDate {};
    uint16_t wQtlWins = 0;
    uint16_t wQtlLosses = 0;
    uint16_t wQtlDraws = 0;
    uint16_t wQtlRanking = 0;
    std::array<uint16_t, 4> wUnused {};
    uint16_t wOverallWins = 0;
    uint16_t wOverallLosses = 0;
    uint16_t wOverallDraws = 0;
    uint16_t wConcedeRate = 0;
    uint16_t wDisconnectRate = 0;
    std::array<uint8_t, 2> byUnused {};
    uint32_t dwUnused = 0;
};

// The player information record, 1632 bytes (also WPKT_PLAYER_DATA's payload).
//   0 zero [16]        16 status flags    20 filter flags
//   24 QTL wins, 28 losses, 32 draws      36 overall wins, 40 losses, 44 draws
//   48 QTL ranking     52 zero [4]        56 concede %, 57 disconnect % (u8)
//   58 screen name [16]  74 real name [256]  330 quote [1024]
//   1354 e-mail [256]    1610 date [22]
struct PlayerInfoRecord {
    std::array<uint8_t, 16> byZero {};
    uint32_t dwStatusFlags = 0;
    uint32_t dwFilterFlags = 0;
    uint32_t dwQtlWins = 0;
    uint32_t dwQtlLosses = 0;
    uint32_t dwQtlDraws = 0;
    uint32_t dwOverallWins = 0;
    uint32_t dwOverallLosses = 0;
    uint32_t dwOverallDraws = 0;
    uint32_t dwQtlRanking = 0;
    std::array<uint8_t, 4> byZero2 {};
    uint8_t byConcedeRate = 0;
    uint8_t byDisconnectRate = 0;
    std::array<char, 16> szScreenName {};
    std::array<char, 256> szRealName {};
    std::array<char, 1024> szQuote {};
    std::array<char, 256> szEmail {};
    std::array<char, 22> szDate {};
};

// The published player data, 20 bytes: status text [16], QTL ranking (u32).
struct PlayerData {
    std::array<char, 16> szStatus {};
    uint32_t dwQtlRanking = 0;
};

// One row of the user list (in memory only).
struct UserRow {
    std::array<char, 24> szScreenName {};
    std::array<char, 64> szStatus {};
    uint32_t dwQtlRanking = 0;
    uint32_t dpid = 0;
};

// Parsers: read the first bytes of `bytes` (longer input is fine, the rest is
// ignored); Short when there are too few. On failure `out` is left unchanged.
[[nodiscard]] RecordResult ParseScreenNameRecord(std::span<const uint8_t> bytes, ScreenNameRecord& out);
[[nodiscard]] RecordResult ParsePlayerInfoRecord(std::span<const uint8_t> bytes, PlayerInfoRecord& out);
[[nodiscard]] RecordResult ParsePlayerData(std::span<const uint8_t> bytes, PlayerData& out);

[[nodiscard]] std::array<uint8_t, SCREEN_NAME_RECORD_SIZE> SerialiseScreenNameRecord(
    const ScreenNameRecord& record);
[[nodiscard]] std::array<uint8_t, PLAYER_INFO_RECORD_SIZE> SerialisePlayerInfoRecord(
    const PlayerInfoRecord& record);
[[nodiscard]] std::array<uint8_t, PLAYER_DATA_SIZE> SerialisePlayerData(const PlayerData& data);

// A text field up to its terminator, or all of it when a writer left none.
template <size_t N> std::string FieldText(const std::array<char, N>& field)
{
    size_t length = 0;
    while (length < N && field[length] != '\0')
        ++length;
    return std::string(field.data(), length);
}
// Copies `text` into a field, cut so a terminator always fits, zero-padded.
template <size_t N> void SetFieldText(std::array<char, N>& field, std::string_view text)
{
    field.fill('\0');
    size_t length = text.size() < N ? text.size() : N - 1;
    for (size_t i = 0; i < length; ++i)
        field[i] = text[i];
}

// Copies what the agent keeps of a screen-name record into the local player
// information record: the six counts and the ranking (widened), the two rates
// (their low 8 bits), the names, quote, e-mail and date. Status and filter
// flags are left as they are.
void ApplyScreenNameRecord(const ScreenNameRecord& record, PlayerInfoRecord& info);

// The first whitespace-delimited word of the active-name file text. NoName,
// NameTooLong or NameNotPlain when there is no usable name.
[[nodiscard]] RecordResult ParseActiveName(std::span<const uint8_t> text, std::string& name);
// Reads "ScreenNames\ActiveName.dat" (Missing when it does not open).
[[nodiscard]] RecordResult ReadActiveName(std::string& name);
// "ScreenNames\<name>.scn"; empty when `name` is not a plain file name or too long.
[[nodiscard]] std::string ScreenNameRecordPath(std::string_view name);
// Reads a screen-name record file: its first 1864 bytes into `raw` and parsed
// into `record`. Missing when it does not open, Short when it is shorter.
[[nodiscard]] RecordResult ReadScreenNameFile(std::string_view programPath, ScreenNameRecord& record,
    std::array<uint8_t, SCREEN_NAME_RECORD_SIZE>& raw);

} // namespace agent::lobby
