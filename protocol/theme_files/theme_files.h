// The theme folder's pictures: their slots and file names. The theme
// generator writes these files and the agent loads them, so both take the
// names from here and can never disagree.
#pragma once

#include <array>

namespace agent::graphics {

// Picture slots, in the order of the file table below.
enum PictureSlot : int {
    PICTURE_LOBBY_BACKGROUND = 0, // lobby window background; source of the palette
    PICTURE_AGENT = 1, // the 66 x 66 agent window
    PICTURE_STRIP_TOP = 2, // alert strips of the agent window, six frames each
    PICTURE_STRIP_RIGHT = 3,
    PICTURE_STRIP_BOTTOM = 4,
    PICTURE_STRIP_LEFT = 5,
    PICTURE_PLAYER_INFO = 6, // player information dialog
    PICTURE_BUTTONS = 7, // owner-drawn buttons of the lobby and filter panel
    PICTURE_DIALOG = 8, // notice box, message and duel dialogs
    PICTURE_DIALOG2 = 9, // preferences dialog
    PICTURE_MESSAGE_BOX = 10, // message reading and writing dialogs
    PICTURE_MESSAGE_BUTTON = 11, // loaded, not drawn
    PICTURE_TAUNT_BAR_640 = 12, // taunt bar
    PICTURE_TAUNT_BAR_800 = 13, // loaded, not drawn
    PICTURE_TAUNT_BUTTON = 14, // taunt bar's send button
    PICTURE_NOTICE_TILE = 15, // notice bar tile
    PICTURE_CHAT = 16, // chat window
    PICTURE_FILTER = 17, // player filter panel
    PICTURE_BADGE_FRIEND = 18, // badge pictures (image and mask side by side)
    PICTURE_BADGE_GUNSLINGER = 19,
    PICTURE_BADGE_QUARNREP = 20,
    PICTURE_BADGE_MASTER = 21,
    PICTURE_BADGE_HVSREP = 22,
    PICTURE_BADGE_VMRKREP = 23,
    PICTURE_BADGE_MUTED = 24,
    PICTURE_BADGE_ZELREP = 25,
};

constexpr int PICTURE_SLOT_COUNT = 26;

// The file of each slot, relative to the theme folder.
constexpr std::array<const char*, PICTURE_SLOT_COUNT> PICTURE_FILES {
    "WardlingBackground.bmp",
    "wdl-q-du.bmp",
    "wdlq-topdu.bmp",
    "wdlq-ritdu.bmp",
    "wdlq-botdu.bmp",
    "wdlq-lefdu.bmp",
    "PlayerInf-8.bmp",
    "WardlingButtons.bmp",
    "DialogBackground.bmp",
    "DialogBackground2.bmp",
    "Messbox.bmp",
    "Messbut.bmp",
    "Tauntbar_640.bmp",
    "Tauntbar_800.bmp",
    "Tauntbut.bmp",
    "Mtile.bmp",
    "chat-8.bmp",
    "FilterBackground.bmp",
    "Badges\\bi_friend.bmp",
    "Badges\\bi_gunslinger.bmp",
    "Badges\\bi_quarnrep.bmp",
    "Badges\\bi_master.bmp",
    "Badges\\bi_hvsrep.bmp",
    "Badges\\bi_vmrkrep.bmp",
    "Badges\\bi_muted.bmp",
    "Badges\\bi_zelrep.bmp",
};

// The theme the agent uses.
constexpr const char* DEFAULT_THEME = "Default";

} // namespace agent::graphics
