// The user list's filter: the filter word the filter panel's toggles set,
// and which rows it lets through (see user_list.h).
#include "agent/lobby_ui/user_list.h"

#include "agent/lobby/badges.h"
#include "agent/lobby_ui/user_rows.h"
#include "agent/state/gpd.h"
#include "agent/state/text_table.h"

#include <atomic>
#include <string>

namespace agent::ui {

using agent::core::gpd;

namespace {

    // The filter word. Kept apart from the local player information record,
    // which every session start empties, so the filters last for the whole run.
    std::atomic<uint32_t> g_filterFlags { 0 };

} // namespace

uint32_t FilterFlags()
{
    return g_filterFlags;
}

void SetFilterFlags(uint32_t flags)
{
    g_filterFlags = flags;
}

// fetch_xor returns the old word, and xor with `bits` again gives the new one. Example: old 0x05
// with bits 0x04 stores 0x01 and returns 0x01.
uint32_t FlipFilterFlags(uint32_t bits)
{
    return g_filterFlags.fetch_xor(bits) ^ bits;
}

// Checked from the top band down: 1900 gives Advanced, 1899 Intermediate, 1699 Beginner.
SkillLevel SkillOfRanking(uint32_t ranking)
{
    if (ranking >= SKILL_ADVANCED_FROM)
        return SkillLevel::Advanced;
    if (ranking >= SKILL_INTERMEDIATE_FROM)
        return SkillLevel::Intermediate;
    return SkillLevel::Beginner;
}

StatusTexts LoadStatusTexts()
{
    agent::core::TextSection section = agent::core::LoadText("USERSTATUSSTRINGS");
    StatusTexts texts;
    // The first four strings of the section fill the four slots in order.
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i] = section[static_cast<int>(i)];
    return texts;
}

PublishedStatus StatusOfText(const char* status, const StatusTexts& texts)
{
    if (status == nullptr || status[0] == '\0')
        return PublishedStatus::None;
    // KINDS pairs with the texts by position: text 0 offering help, 1 do not disturb, 2 in a duel,
    // 3 available.
    constexpr std::array<PublishedStatus, 4> KINDS { PublishedStatus::OfferingHelp,
        PublishedStatus::DoNotDisturb, PublishedStatus::InDuel, PublishedStatus::Available };
    for (size_t i = 0; i < texts.size(); ++i) {
        if (!texts[i].empty() && CompareNoCase(status, texts[i].c_str()) == 0)
            return KINDS[i];
    }
    // Checked only after the four texts: the server's own status text counts as available.
    if (CompareNoCase(status, SERVER_USER_STATUS) == 0)
        return PublishedStatus::Available;
    // Any other non-empty text is taken as an opponent's name.
    return PublishedStatus::Registered;
}

FilterContext CurrentFilterContext()
{
    FilterContext context;
    context.statusTexts = LoadStatusTexts();
    context.localId = gpd.m_dpidLocal;
    return context;
}

bool RowPassesFilter(const UserRow& row, uint32_t filterFlags, uint32_t badge, const FilterContext& context)
{
    // The local row passes every filter. Id 0 is excluded, so an unset local id of 0 does not let
    // rows with id 0 through.
    if (row.dpid != 0 && row.dpid == context.localId)
        return true;
    std::string statusText(FieldView(row.szStatus));
    PublishedStatus status = StatusOfText(statusText.c_str(), context.statusTexts);
    if ((filterFlags & FILTER_SHOW_FRIENDS) != 0 && badge != agent::lobby::BADGE_FRIEND)
        return false;
    if ((filterFlags & FILTER_SHOW_AVAILABLE) != 0 && status != PublishedStatus::Available)
        return false;
    if ((filterFlags & FILTER_HIDE_MUTED) != 0 && badge == agent::lobby::BADGE_MUTED)
        return false;
    if ((filterFlags & FILTER_HIDE_DO_NOT_DISTURB) != 0 && status == PublishedStatus::DoNotDisturb)
        return false;
    // Hiding registered players also hides players in a duel.
    if ((filterFlags & FILTER_HIDE_REGISTERED) != 0
        && (status == PublishedStatus::Registered || status == PublishedStatus::InDuel))
        return false;
    uint32_t skills = filterFlags & FILTER_SKILL_MASK;
    if (skills != 0) {
        // Shifts the beginner bit by the level's enum value: Intermediate (1) gives 0x40 and
        // Advanced (2) gives 0x80. The row passes only if that bit is among the set skill bits.
        uint32_t level = FILTER_SKILL_BEGINNER << static_cast<uint32_t>(SkillOfRanking(row.dwQtlRanking));
        if ((skills & level) == 0)
            return false;
    }
    return true;
}

} // namespace agent::ui
