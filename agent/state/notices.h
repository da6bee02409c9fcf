// Short notices for the user, shown by the notice bar: eight slots in gpd,
// read and written only under gpd.m_noticeLock through the functions below.
#pragma once

#include "agent/state/gpd.h"

#include <array>
#include <cstdint>
#include <string>

namespace agent::core {

constexpr uint32_t NOTICE_ALWAYS = 3; // shown whatever the options say
constexpr uint32_t NOTICE_SYSTEM = 4; // shown only while "show system messages" is on

// Queues a notice: string 0 of section `textOrKey` of "Orbweave.txt" when
// `isText` is 0, else the text itself, cut to 1023 characters. It is dropped
// when all eight slots are in use, when it is of kind NOTICE_SYSTEM while
// system messages are off, or when its text is empty (a missing section).
// Returns 0.
int QueueNotice(const char* textOrKey, int isText, uint32_t kind);
// A literal notice of kind NOTICE_ALWAYS (taunts).
int QueueNoticeText(const char* text);

// A copy of the eight slots, taken under the lock.
std::array<NoticeSlot, NOTICE_SLOT_COUNT> SnapshotNotices();

// What one pass of the notice timer found.
struct NoticePass {
    bool expired = false; // a notice ran out in this pass
    int active = 0; // notices still in use after the pass
    std::string line; // their texts joined for the notice bar (at most 1023 characters)
};

// One pass of the notice timer, under the lock: takes `elapsedMs` off every
// notice in use, empties those that run out, packs the rest at the front in
// arrival order and joins their texts with ". ", ending the line with "."
// unless it already ends in ASCII punctuation.
NoticePass AgeNotices(uint32_t elapsedMs);

// Waits until a notice has been queued since the last wait returned, or until
// WakeNoticeWaiter is called, whichever comes first. The notice timer waits
// here while no notice is shown instead of ageing an empty queue four times a
// second; a notice queued after its last pass ends the wait at once.
void WaitForQueuedNotice();
// Ends the current (or the next) WaitForQueuedNotice; shutdown calls it after
// clearing the run flag.
void WakeNoticeWaiter();

// Empties all eight slots (the user clicked the notice bar away).
void ClearNotices();

} // namespace agent::core
