// The player information dialog (134): one player's record with the badge
// the lobby shows for them. For another player the record is asked for over
// the network and a worker thread fills the fields when it comes, or shows
// the time-out text after PLAYER_INFO_TIMEOUT_MS; the local player's own
// record is shown at once.
#pragma once

#include "protocol/wire/player_records.h"
#include "platform/window/window.h"

#include <cstdint>
#include <string>

namespace agent::ui {

// How long the dialog waits for the other agent's record, in ms.
constexpr uint32_t PLAYER_INFO_TIMEOUT_MS = 30000;

// Cleans the text fields in place: a field without a zero byte, or with any
// non-zero byte outside 0x20..0x7E (also after the zero), becomes all zeros.
void SanitisePlayerInfo(agent::lobby::PlayerInfoRecord& record);

// The texts of the value controls for a (sanitised) record.
struct PlayerInfoTexts {
    std::string screenName, realName, email, quote, date;
    std::string qtlRanking, qtlRecord, overallRecord;
    int skillLevel = 0; // index into "SKILLLEVELNAMES"
    std::string concedeRate, disconnectRate;
};
[[nodiscard]] PlayerInfoTexts FormatPlayerInfo(const agent::lobby::PlayerInfoRecord& record);
// "%d/%d/%d %.0f%%" of a record and its percentage of games not lost.
[[nodiscard]] std::string FormatGameRecord(uint32_t wins, uint32_t losses, uint32_t draws);
[[nodiscard]] double GameRecordPercent(uint32_t wins, uint32_t losses, uint32_t draws);
// The skill level of an overall percentage: a tenth of it, 0 to 9.
[[nodiscard]] int SkillLevelOfPercent(double overallPercent);

// Opens a dialog for `playerId`, drawing the badge of user-list image
// `imageIndex`. Returns its handle (null when it could not be made).
platform::window::Hwnd OpenPlayerInfoDialog(uint32_t playerId, int imageIndex);
// Closes every information dialog and ends their waits (program end).
void ClosePlayerInfoDialogs();

} // namespace agent::ui
