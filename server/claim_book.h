// Which key owns which screen name on this server, as the session host asks
// it while a player is created or renamed (on the session's loop thread) and
// the lobby changes it (on the server thread): a locked copy of the
// database's claims. A name nobody owns goes to the first key that asks for
// it; a name another key owns is never given: the asker gets a free variant,
// and the lobby tells it so.
#pragma once

#include "server/ban_store.h"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace server {

class ClaimBook {
public:
    // `reserved`: a name no player may have (the server player's).
    ClaimBook(std::vector<ClaimRecord> claims, std::string reserved);

    // The name player `id` of key `keyHex` (empty: no key proven) is recorded
    // under when it asks for `name`: the name itself when it is free or its
    // own, a free variant otherwise (remembered for TakeRenamed). A free name
    // asked for with a key becomes that key's (remembered for TakeNewClaims).
    [[nodiscard]] std::string NameFor(uint32_t id, std::string_view keyHex, const std::string& name);
    // True (once) when NameFor gave player `id` another name than it asked for.
    [[nodiscard]] bool TakeRenamed(uint32_t id);
    // The claims made since the last call, to be stored.
    [[nodiscard]] std::vector<ClaimRecord> TakeNewClaims();

    // The key owning `name` (empty: none).
    [[nodiscard]] std::string Owner(std::string_view name) const;
    // True when `name` is reserved or owned by a key other than `keyHex`.
    [[nodiscard]] bool HeldByOther(std::string_view name, std::string_view keyHex) const;
    // Frees `name`; false when nobody owned it.
    bool Release(std::string_view name);

private:
    [[nodiscard]] bool HeldByOtherLocked(std::string_view name, std::string_view keyHex) const;
    [[nodiscard]] static std::string Folded(std::string_view name);

    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_owners; // folded name -> key hex
    std::string m_reserved;
    std::set<uint32_t> m_renamed;
    std::vector<ClaimRecord> m_new;
};

} // namespace server
