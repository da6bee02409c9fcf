// What the interface threads need from the rest of the agent: reliable
// delivery, the duel link, the player's identity and a few windows. Those
// modules install their functions here at start-up; the threads call them
// through this table, so the block's threads can run (and be tested) before
// the network or the windows exist. The transport and delivery, which sit
// below the lobby, reach the duel link through it too. A service not
// installed behaves as if the network were down or the window absent:
// nothing is sent or shown.
#pragma once

#include "protocol/wire/packet.h"

#include <cstdint>
#include <functional>
#include <string>

namespace agent::core {

struct InterfaceServices {
    // --- Reliable delivery.
    // Takes game packet `number` out of wdl_RecvList into `packet`; 0 when
    // delivered, 4 otherwise (it may send a resend request or drop the duel).
    std::function<int(agent::packet::WdlPacket& packet, uint32_t number)> takeNextInOrder;
    // Sends a packet (numbering game packets); 0 when handed to the session.
    std::function<int(agent::packet::WdlPacket& packet, uint32_t destination)> sendPacket;
    // Sends `code` to the opponent, waits for its code, stores it in the
    // block's m_nSyncReply and sets SYNCDONE. Must return when the opponent
    // leaves, the session ends or the run counter drops to 0.
    std::function<int(int32_t code)> synchronizeWithOpponent;

    // --- Duel link.
    // The registered opponent's player id, 0 when none is registered.
    std::function<uint32_t()> registeredOpponent;
    std::function<void(int notify)> unregisterOpponent;
    std::function<uint32_t(uint32_t outcome, uint32_t playerId)> postOutcome;

    // --- Identity.
    // The local screen name as currently known.
    std::function<std::string()> localScreenName;
    // Re-reads the active screen name and record; 1 when read.
    std::function<int()> readActiveRecord;
    std::function<void()> setPlayerData;

    // --- Windows.
    // A modal notice box on the calling thread; returns when it is closed.
    std::function<void(const char* text)> showNoticeBox;
    // Starts the taunt prompt thread.
    std::function<void()> startTaunt;
    // Shows the taunt bar modally on the calling thread; true when it ended
    // with "send", the typed text (at most 255 characters) then in `text`.
    std::function<bool(std::string& text)> runTauntBar;
    // Brings the open taunt bar to the top.
    std::function<void()> raiseTauntBar;
    // Runs the auto-concede count-down dialog modally; returns when it closes.
    std::function<void()> runAutoConcedeDialog;
    // The player was renamed: replace the name in the chat window's user list
    // and tell the chat partners (WPKT_CHAT_RENAME). Called only while the
    // network is up; does nothing when no chat window is open.
    std::function<void(const std::string& oldName, const std::string& newName)> renameInChat;
    // Invalidates (with erase) and refreshes the lobby window if it exists.
    std::function<void()> refreshLobby;
};

// Lets a module install or replace its own members, under a lock:
//   UpdateInterfaceServices([](InterfaceServices& s) { s.sendPacket = ...; });
void UpdateInterfaceServices(const std::function<void(InterfaceServices&)>& update);
// A copy of the table as it is now (the threads take one per pass).
[[nodiscard]] InterfaceServices CurrentInterfaceServices();
// Removes every service (tests).
void ClearInterfaceServices();

} // namespace agent::core
