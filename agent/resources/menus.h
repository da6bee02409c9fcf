// The program's menu resources in the window system's template format. Menu
// 120 is the agent window's popup menu; its item texts here are placeholders
// that the window replaces with the texts of section POPUP_MENU before showing.
#pragma once

#include <cstdint>

namespace agent::resources {

constexpr int MENU_AGENT_POPUP = 120;

// Command ids of menu 120.
constexpr uint32_t IDM_OPEN = 40003;
constexpr uint32_t IDM_EXIT = 40005;
constexpr uint32_t IDM_SHOW_MESSAGES = 40006;
constexpr uint32_t IDM_PLAY_SOUNDS = 40007;
constexpr uint32_t IDM_DO_NOT_DISTURB = 40008;
constexpr uint32_t IDM_OPTIONS = 40012;

// Registers every menu resource with the window system (idempotent).
void RegisterMenuResources();

} // namespace agent::resources
