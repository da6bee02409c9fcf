// The agent window (`WdlWindowProc`): the 66 x 66 topmost tool window that
// shows the agent picture, the network state text and the animated strips
// that point at waiting chats, invitations and messages; dragged with edge
// snapping, double-clicked to open the lobby, right-clicked for the popup menu.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

#include <cstdint>

namespace agent::core {

// Posted to the agent window to repaint it from any thread.
constexpr uint32_t WM_AGENT_REPAINT = platform::window::WM_USER + 300;
// How close to a screen edge, in pixels, a dropped window snaps to it.
constexpr int32_t SNAP_DISTANCE = 32;

platform::window::LResult AgentWindowProc(platform::window::Hwnd hwnd, uint32_t message,
    platform::window::WParam wParam, platform::window::LParam lParam);

// Where a window edge lands after a drag: flush with the far edge when within
// SNAP_DISTANCE of it, 0 when within SNAP_DISTANCE of the near edge.
[[nodiscard]] int32_t SnapCoordinate(int32_t value, int32_t screen, int32_t size);

// The strips, by indicator index (0 left, 1 top, 2 right, 3 bottom).
constexpr int STRIP_COUNT = 4;
// The frame a strip draws on this paint; moves the strip on (0..5 and back).
int32_t AdvanceStripFrame(int strip);
// Puts every strip back to frame 0, moving forward (tests).
void ResetStripFrames();

// Draws the whole agent window (picture, strips, state text) into `dc`.
void PaintAgentPicture(platform::gdi::DeviceContext& dc, int32_t width, int32_t height);

// The state text index of section OW_ICON_STATE for a network state; -1 for
// a state that shows no text.
[[nodiscard]] int StateTextIndex(uint32_t netState);

// The palette messages every window of the program answers alike. True when
// `message` was one of them (`result` then holds the answer).
bool HandleProgramPaletteMessage(platform::window::Hwnd hwnd, uint32_t message,
    platform::window::WParam wParam, platform::window::LResult& result);

// Lets SetNetState repaint the agent window (installs the repaint hook).
void InstallAgentWindowRepaint();

} // namespace agent::core
