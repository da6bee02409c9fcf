// How work on the user list reaches the list's own thread. The list view
// belongs to the lobby's thread. Work on it is written as plain code for that
// thread and handed to it whole: run directly when the caller is that thread,
// otherwise through a hidden helper window (a child of the list, made with
// the badge images) whose procedure runs the work. A compound step such as
// "release every record, then delete every row" therefore runs without a
// sort or a command slipping in between, and no record is ever freed while a
// row still points at it.
#pragma once

#include "platform/window/window.h"

#include <functional>

namespace agent::ui {

using platform::window::Hwnd;

// Gives `list` its helper window, once (later calls do nothing). On the
// list's own thread.
void CreateListHelper(Hwnd list);

// Runs `work` on the thread that owns `list`. False when it did not run:
// no list, the list is gone, or it has no helper to carry the work.
bool RunOnListThread(Hwnd list, const std::function<void()>& work);

} // namespace agent::ui
