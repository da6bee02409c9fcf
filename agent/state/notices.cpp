// The notice queue: eight slots in gpd that worker threads fill and the notice
// bar's timer ages, packs and joins. Every access holds gpd.m_noticeLock; the
// text files are read before the lock is taken.
#include "agent/state/notices.h"

#include "agent/state/text_table.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>

namespace agent::core {

namespace {

    void EmptySlot(NoticeSlot& slot)
    {
        slot = NoticeSlot {};
    }

    // Copies a C string, cut to what the notice text holds.
    void CopyCut(std::array<char, NOTICE_TEXT_SIZE>& to, const char* from)
    {
        size_t length = strnlen(from, to.size() - 1);
        std::memcpy(to.data(), from, length);
        to[length] = '\0';
    }

    // The ASCII punctuation characters, whatever the locale says.
    bool IsAsciiPunctuation(char c)
    {
        return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`')
            || (c >= '{' && c <= '~');
    }

    void AppendCapped(std::string& line, std::string_view text)
    {
        size_t room = NOTICE_TEXT_SIZE - 1 - line.size();
        line.append(text.substr(0, room));
    }

    // Set when a notice is queued or the waiter is woken; taken by the wait.
    std::mutex s_wakeLock;
    std::condition_variable s_wakeCondition;
    bool s_woken = false;

} // namespace

int QueueNotice(const char* textOrKey, int isText, uint32_t kind)
{
    if (!textOrKey)
        return 0;
    if (kind != NOTICE_ALWAYS && gpd.m_bShowSystemMessages.load() == 0)
        return 0;

    std::array<char, NOTICE_TEXT_SIZE> text {};
    if (isText == 0) {
        TextSection section = LoadText(textOrKey);
        CopyCut(text, section[0]);
    } else {
        CopyCut(text, textOrKey);
    }
    // A notice without text (its section is missing) would hold a slot for
    // eight seconds and show nothing.
    if (text[0] == '\0')
        return 0;

    std::lock_guard lock(gpd.m_noticeLock);
    for (auto& slot : gpd.m_notices) {
        if (slot.inUse != 0)
            continue;
        slot.inUse = 1;
        slot.remainingMs = NOTICE_LIFETIME_MS;
        slot.text = text;
        WakeNoticeWaiter();
        return 0;
    }
    return 0; // all slots in use: the notice is dropped
}

void WaitForQueuedNotice()
{
    std::unique_lock lock(s_wakeLock);
    s_wakeCondition.wait(lock, [] { return s_woken; });
    s_woken = false;
}

void WakeNoticeWaiter()
{
    {
        std::lock_guard lock(s_wakeLock);
        s_woken = true;
    }
    s_wakeCondition.notify_all();
}

int QueueNoticeText(const char* text)
{
    return QueueNotice(text, 1, NOTICE_ALWAYS);
}

std::array<NoticeSlot, NOTICE_SLOT_COUNT> SnapshotNotices()
{
    std::lock_guard lock(gpd.m_noticeLock);
    return gpd.m_notices;
}

NoticePass AgeNotices(uint32_t elapsedMs)
{
    NoticePass pass;
    std::lock_guard lock(gpd.m_noticeLock);
    auto& slots = gpd.m_notices;

    for (auto& slot : slots) {
        if (slot.inUse == 0)
            continue;
        if (slot.remainingMs <= elapsedMs) {
            EmptySlot(slot);
            pass.expired = true;
        } else {
            slot.remainingMs -= elapsedMs;
        }
    }

    // Pack the slots in use at the front, keeping their order, so new notices
    // go behind the ones already shown.
    size_t next = 0;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].inUse == 0)
            continue;
        if (i != next) {
            slots[next] = slots[i];
            EmptySlot(slots[i]);
        }
        ++next;
    }
    pass.active = static_cast<int>(next);

    for (size_t i = 0; i < next; ++i) {
        if (i > 0)
            AppendCapped(pass.line, ". ");
        AppendCapped(pass.line,
            std::string_view(slots[i].text.data(), strnlen(slots[i].text.data(), NOTICE_TEXT_SIZE)));
    }
    if (!pass.line.empty() && !IsAsciiPunctuation(pass.line.back()))
        AppendCapped(pass.line, ".");
    return pass;
}

void ClearNotices()
{
    std::lock_guard lock(gpd.m_noticeLock);
    for (auto& slot : gpd.m_notices)
        EmptySlot(slot);
}

} // namespace agent::core
