// The chat window (dialog 157): a modeless, skinned window with the running
// transcript, the participant list and the input line. It belongs to the
// main thread; the chat's network side (agent/lobby/chat.h) reaches it only
// through the hooks InstallChatWindows puts in place, which send it messages.
#pragma once

#include "platform/window/messages.h"
#include "platform/window/window.h"

#include <array>
#include <string>
#include <string_view>

namespace agent::ui {

// lParam: a const ChatLine*. Appends the line to the transcript.
constexpr uint32_t WM_CHAT_LINE = platform::window::WM_USER + 200;
// Makes the window leave the chat.
constexpr uint32_t WM_CHAT_END = platform::window::WM_USER + 201;

// The line record of WM_CHAT_LINE: the speaker's name, then the line.
struct ChatLine {
    std::array<char, 16> szName {};
    std::array<char, 256> szText {};
};

// The transcript keeps at most this many characters before a line is added.
constexpr size_t CHAT_TRANSCRIPT_MAX = 1024;

// Opens the chat window; 0 when one exists afterwards, 1 when it could not be
// created. With a window open already it does nothing.
[[nodiscard]] int OpenChatWindow();
// Ends this agent's part in the chat: tells the others, destroys the window
// and clears the seats. Main thread.
void LeaveChat();

// The transcript as it is to be kept before another line is appended: past
// CHAT_TRANSCRIPT_MAX characters, its last CHAT_TRANSCRIPT_MAX characters
// less everything up to and including their first line break.
[[nodiscard]] std::string TrimTranscript(std::string_view transcript);
// "<name> text\r\n", as a line is shown.
[[nodiscard]] std::string TranscriptLine(std::string_view speaker, std::string_view text);

// Installs the chat's window hooks, the shutdown's chat closer, the start-up
// closer and the rename service, and registers the templates. Call once at
// start-up, before the message loop.
void InstallChatWindows();

} // namespace agent::ui
