// Names owned by keys (see claim_book.h).
#include "server/claim_book.h"

#include "server/lobby.h"

#include <utility>

namespace server {

// Claims from the store are keyed by their case-folded name, so when two stored names differ only
// in ASCII case, the later one's key replaces the earlier one's.
ClaimBook::ClaimBook(std::vector<ClaimRecord> claims, std::string reserved)
    : m_reserved(std::move(reserved))
{
    for (auto& c : claims)
        m_owners[Folded(c.name)] = std::move(c.key);
}

// Only ASCII A to Z are lowered; every other byte, UTF-8 included, is kept, so "Bob" and "BOB"
// share one entry in m_owners.
std::string ClaimBook::Folded(std::string_view name)
{
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The caller holds m_mutex. The reserved name counts as held whatever the key, even an empty one;
// an owned name is held unless its key equals keyHex exactly.
bool ClaimBook::HeldByOtherLocked(std::string_view name, std::string_view keyHex) const
{
    if (SameName(name, m_reserved))
        return true;
    auto it = m_owners.find(Folded(name));
    return it != m_owners.end() && it->second != keyHex;
}

std::string ClaimBook::NameFor(uint32_t id, std::string_view keyHex, const std::string& name)
{
    std::lock_guard lock(m_mutex);
    std::string given = name;
    if (HeldByOtherLocked(name, keyHex)) {
        given = FreeNameVariant(name, [&](std::string_view n) { return HeldByOtherLocked(n, keyHex); });
        m_renamed.insert(id);
    } else {
        // Clearing the flag when the name is given as asked keeps an earlier renaming of this id
        // from being reported later.
        m_renamed.erase(id);
    }
    // emplace inserts only when the folded name has no owner, so a name already owned by this key
    // queues no second claim. A name given without a key is never claimed; the claim's time stays
    // 0 until it is stored.
    if (!keyHex.empty() && m_owners.emplace(Folded(given), std::string(keyHex)).second)
        m_new.push_back({ given, std::string(keyHex), 0 }); // dated when stored
    return given;
}

bool ClaimBook::TakeRenamed(uint32_t id)
{
    std::lock_guard lock(m_mutex);
    // erase returns how many entries went, so the answer is true once and false after.
    return m_renamed.erase(id) > 0;
}

std::vector<ClaimRecord> ClaimBook::TakeNewClaims()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_new, {});
}

std::string ClaimBook::Owner(std::string_view name) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_owners.find(Folded(name));
    return it == m_owners.end() ? std::string() : it->second;
}

bool ClaimBook::HeldByOther(std::string_view name, std::string_view keyHex) const
{
    std::lock_guard lock(m_mutex);
    return HeldByOtherLocked(name, keyHex);
}

bool ClaimBook::Release(std::string_view name)
{
    std::lock_guard lock(m_mutex);
    return m_owners.erase(Folded(name)) > 0;
}

} // namespace server
