// The agent's key file (see identity_key.h).
#include "agent/transport/identity_key.h"

#include "agent/state/debug_log.h"
#include "agent/state/notices.h"
#include "agent/transport/direct_play_access.h"
#include "platform/kernel/file.h"

#include <atomic>
#include <cstdio>

namespace agent::net {

namespace {

    constexpr agent::core::LogSource Log { "Wardling" };
    // Far above the key's size: a larger file is of the wrong size, not unreadable.
    constexpr size_t READ_LIMIT = 1u << 20;

    // Set while the current trouble has been reported; a good key clears it,
    // so a file that goes bad again is reported again.
    std::atomic<bool> g_reported { false };

    // The text finishes the sentence "The key file Orbweave.key ..." in PrepareIdentity's log
    // line. Loaded and Made fall to the default.
    const char* StatusText(KeyFileStatus status)
    {
        switch (status) {
        case KeyFileStatus::Unreadable:
            return "cannot be read";
        case KeyFileStatus::WrongSize:
            return "is not of a key's size";
        case KeyFileStatus::Corrupt:
            return "is damaged";
        case KeyFileStatus::NotWritten:
            return "could not be written";
        default:
            return "is sound";
        }
    }

} // namespace

KeyFile LoadOrMakeKeyFile(std::string_view programPath)
{
    using platform::dplay::IDENTITY_SECRET_KEY_SIZE;
    KeyFile out;
    // A key is made only when nothing at all is at the path. Anything that is there takes the read
    // path below, so an existing file is never written over.
    if (!platform::kernel::SomethingAt(programPath)) {
        out.identity = platform::dplay::MakeIdentity();
        // When the new key is invalid or cannot be written, its identity is cleared, so a key that
        // was not kept is never returned.
        if (!out.identity.valid
            || !platform::kernel::WritePrivateFileAtomically(programPath, out.identity.secretKey)) {
            out.identity = {};
            out.status = KeyFileStatus::NotWritten;
            return out;
        }
        out.status = KeyFileStatus::Made;
        return out;
    }
    auto bytes = platform::kernel::ReadWholeFile(programPath, READ_LIMIT);
    if (!bytes) {
        out.status = KeyFileStatus::Unreadable;
        return out;
    }
    // Only a file of exactly IDENTITY_SECRET_KEY_SIZE bytes is passed on to be checked as a key.
    if (bytes->size() != IDENTITY_SECRET_KEY_SIZE) {
        out.status = KeyFileStatus::WrongSize;
        return out;
    }
    out.identity = platform::dplay::IdentityFromSecret(
        std::span<const uint8_t, IDENTITY_SECRET_KEY_SIZE>(bytes->data(), IDENTITY_SECRET_KEY_SIZE));
    // An invalid identity from the 64 bytes means Corrupt, and the identity is cleared so the
    // caller gets none.
    out.status = out.identity.valid ? KeyFileStatus::Loaded : KeyFileStatus::Corrupt;
    if (!out.identity.valid)
        out.identity = {};
    return out;
}

bool PrepareIdentity()
{
    KeyFile key = LoadOrMakeKeyFile();
    platform::dplay::DirectPlayOptions options = CurrentDirectPlayOptions();
    // The secret key is cleared from the options, so a key left there by an earlier good attempt
    // is not used for this connection.
    if (key.status != KeyFileStatus::Loaded && key.status != KeyFileStatus::Made) {
        options.identitySecretKey.clear();
        SetDirectPlayOptions(options);
        // exchange returns the previous flag, so only the first failure since the last good key
        // reports; three failing attempts in a row give one log line and one notice.
        if (!g_reported.exchange(true)) {
            char text[160];
            std::snprintf(text, sizeof text, "The key file %s %s; staying offline", KEY_FILE_NAME.data(),
                StatusText(key.status));
            Log(text, agent::core::LOG_ERROR, __LINE__);
            agent::core::QueueNotice("KEYFILE", 0, agent::core::NOTICE_ALWAYS);
        }
        return false;
    }
    // Clearing the flag here means a file that later goes bad is reported again.
    g_reported = false;
    if (key.status == KeyFileStatus::Made)
        Log("Made a new key pair in Orbweave.key", agent::core::LOG_PROGRESS, __LINE__);
    // The secret key is copied into the options, and the session objects are then made with these
    // options.
    options.identitySecretKey.assign(key.identity.secretKey.begin(), key.identity.secretKey.end());
    // A session this agent hosts asks the same proof of its joiners.
    options.requireKeyProof = true;
    SetDirectPlayOptions(options);
    return true;
}

} // namespace agent::net
