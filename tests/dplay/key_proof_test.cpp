// The key proof of a host that asks for one: a joiner that signs the fresh
// challenge is joined and its key is known to the host; a replayed, wrong or
// malformed proof, a frame before the proof, and a joiner without a key are
// refused; the host names players by their key when asked to.
#include "dplay_test_util.h"

#include "platform/dplay/identity.h"

#include <atomic>
#include <mutex>

using namespace dplay_test;

namespace {

// The host built with these options sends a KeyChallenge right after its Welcome and expects a
// proof before anything else on that connection.
DirectPlayOptions ProvingOptions()
{
    DirectPlayOptions o = FastOptions();
    o.requireKeyProof = true;
    return o;
}

// A raw joiner up to the challenge: the Welcome's instance and the challenge.
struct Challenged {
    GUID instance {};
    Challenge challenge {};
};

// Sends a default Hello and requires a Welcome with DP_OK, then requires the very next frame to be
// a parseable KeyChallenge; any other frame, a refusal or a time-out gives nullopt. The session
// instance is kept because the signature is bound to it as well as to the challenge.
std::optional<Challenged> HelloUntilChallenge(RawClient& c)
{
    std::vector<uint8_t> b;
    EncodeHello(b, HelloMsg {});
    if (!c.SendBytes(b))
        return std::nullopt;
    auto welcomeBody = c.ReadKind(FrameKind::Welcome);
    WelcomeMsg welcome;
    if (!welcomeBody || !ParseWelcome(*welcomeBody, welcome) || welcome.result != DP_OK)
        return std::nullopt;
    auto frame = c.ReadFrame();
    Challenged out;
    out.instance = welcome.session.instance;
    if (!frame || frame->first != static_cast<uint16_t>(FrameKind::KeyChallenge)
        || !ParseKeyChallenge(frame->second, out.challenge))
        return std::nullopt;
    return out;
}

// The encoded body puts the public key right after the frame header, which the other-key case
// below relies on when it overwrites that span.
std::vector<uint8_t> ProofFrame(const Identity& id, const Challenged& c)
{
    KeyProofMsg proof;
    proof.publicKey = id.publicKey;
    proof.signature = SignKeyProof(id, c.challenge, c.instance);
    std::vector<uint8_t> b;
    EncodeKeyProof(b, proof);
    return b;
}

TEST(KeyProof, TheSignedMessageIsTheDocumentedOne)
{
    Challenge challenge;
    // Filling the challenge with 0, 1, 2, … makes any shifted or reordered byte show up in the
    // comparison.
    for (size_t i = 0; i < challenge.size(); ++i)
        challenge[i] = static_cast<uint8_t>(i);
    GUID instance { 1, 2, 3, { 4, 5, 6, 7, 8, 9, 10, 11 } };
    std::vector<uint8_t> expected = { 0x4F, 0x72, 0x62, 0x57, 0x65, 0x61, 0x76, 0x65, 0x20, 0x6B, 0x65, 0x79,
        0x20, 0x70, 0x72, 0x6F, 0x6F, 0x66, 0x20, 0x31 };
    expected.insert(expected.end(), challenge.begin(), challenge.end());
    // The GUID is expected with its first field as four little-endian bytes and the next two as
    // two little-endian bytes each (1 → 1,0,0,0; 2 → 2,0; 3 → 3,0), then the last eight bytes in
    // order.
    for (uint8_t b : { 1, 0, 0, 0, 2, 0, 3, 0, 4, 5, 6, 7, 8, 9, 10, 11 })
        expected.push_back(b);
    EXPECT_EQ(KeyProofMessage(challenge, instance), expected);
}

TEST(KeyProof, AKeyFileSecretMakesItsIdentityAndADamagedOneDoesNot)
{
    Identity made = MakeIdentity();
    ASSERT_TRUE(made.valid);
    Identity again = IdentityFromSecret(made.secretKey);
    EXPECT_TRUE(again.valid);
    EXPECT_EQ(again.publicKey, made.publicKey);
    auto damaged = made.secretKey;
    damaged[40] ^= 1; // in the public half
    EXPECT_FALSE(IdentityFromSecret(damaged).valid);
    // The test expects a fingerprint of length 16.
    EXPECT_EQ(KeyFingerprint(made.publicKey).size(), 16u);
    PublicKey back;
    ASSERT_TRUE(KeyFromHex(KeyHex(made.publicKey), back));
    EXPECT_EQ(back, made.publicKey);
    EXPECT_FALSE(KeyFromHex("zz", back));
}

TEST(KeyProof, AJoinerWithAKeyIsJoinedAndTheHostKnowsItsKey)
{
    Peer host(DPSPGUID_TCPIP, ProvingOptions());
    ASSERT_EQ(host.Host(), DP_OK);
    ASSERT_EQ(host.CreatePlayer("Host"), DP_OK);
    Identity identity = MakeIdentity();
    DirectPlayOptions joinerOptions = FastOptions();
    joinerOptions.identitySecretKey.assign(identity.secretKey.begin(), identity.secretKey.end());
    Peer joiner(DPSPGUID_TCPIP, joinerOptions);
    ASSERT_EQ(joiner.JoinAt(host->GetListenPort()), DP_OK);
    ASSERT_EQ(joiner.CreatePlayer("Alice"), DP_OK);
    ASSERT_TRUE(host.WaitSystem(DPSYS_CREATEPLAYERORGROUP, joiner.Id()));
    std::vector<uint8_t> key;
    ASSERT_EQ(host->GetPlayerKey(joiner.Id(), key), DP_OK);
    EXPECT_EQ(key, std::vector<uint8_t>(identity.publicKey.begin(), identity.publicKey.end()));
    // The host's own player came with no proof, so asking for its key is refused.
    EXPECT_EQ(host->GetPlayerKey(host.Id(), key), DPERR_ACCESSDENIED);

    // A joiner without a key cannot answer: its join fails, nothing hangs.
    DirectPlayOptions keyless = FastOptions();
    keyless.identitySecretKey = { 1, 2, 3 }; // not a key
    // Because this secret is not empty, Peer's constructor keeps it instead of making a fresh
    // identity, so the joiner cannot sign the challenge.
    Peer stranger(DPSPGUID_TCPIP, keyless);
    EXPECT_NE(stranger.JoinAt(host->GetListenPort()), DP_OK);
}

TEST(KeyProof, BadProofsCloseTheConnectionWithTheirReason)
{
    // The refusal callback may run on a thread other than the test's, so the list is guarded.
    std::mutex lock;
    std::vector<std::string> reasons;
    DirectPlayOptions options = ProvingOptions();
    options.onKeyProofRefused = [&](const std::string& peer, const char* reason) {
        std::lock_guard g(lock);
        reasons.push_back(reason);
    };
    Peer host(DPSPGUID_TCPIP, options);
    ASSERT_EQ(host.Host(), DP_OK);
    uint16_t port = host->GetListenPort();
    Identity identity = MakeIdentity();

    // A good proof on one connection...
    RawClient first(port);
    auto c1 = HelloUntilChallenge(first);
    ASSERT_TRUE(c1);
    auto proof = ProofFrame(identity, *c1);
    ASSERT_TRUE(first.SendBytes(proof));
    // This connection proves its key and reaches JoinComplete; it is reused at the end to show
    // that refusing the other connections left it open.
    EXPECT_TRUE(first.ReadKind(FrameKind::JoinComplete).has_value());

    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>(const Challenged&)> frame;
        const char* reason;
    };
    const Case cases[] = {
        { "the first connection's proof replayed", [&](const Challenged&) { return proof; },
            "wrong key proof" },
        { "a signature by another key",
            [&](const Challenged& c) {
                auto b = ProofFrame(MakeIdentity(), c);
                // The signature is made by a fresh key, but the public key field is overwritten
                // with the other identity's key, so signature and key no longer match.
                std::copy(identity.publicKey.begin(), identity.publicKey.end(), b.begin() + WIRE_HEADER_SIZE);
                return b;
            },
            "wrong key proof" },
        { "a proof one byte short",
            [&](const Challenged& c) {
                auto b = ProofFrame(identity, c);
                b.pop_back();
                // Lowering the first header byte by one keeps the header's length in step with the
                // body that lost its last byte, so the frame arrives whole and only the proof
                // inside it is short.
                b[0] = static_cast<uint8_t>(b[0] - 1);
                return b;
            },
            "malformed key proof" },
        { "a player before the proof",
            [&](const Challenged&) {
                std::vector<uint8_t> b;
                PlayerMsg m;
                m.shortName = m.longName = "Mallory";
                EncodeCreatePlayer(b, m);
                return b;
            },
            "frame before key proof" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        RawClient c(port);
        auto challenged = HelloUntilChallenge(c);
        ASSERT_TRUE(challenged);
        EXPECT_NE(challenged->challenge, c1->challenge) << "every connection gets its own challenge";
        ASSERT_TRUE(c.SendBytes(row.frame(*challenged)));
        // The connection must close first; the reason checked below is the newest one recorded.
        EXPECT_TRUE(c.WaitClosed());
        std::lock_guard g(lock);
        ASSERT_FALSE(reasons.empty());
        EXPECT_EQ(reasons.back(), row.reason);
    }
    // The good connection is still served.
    std::vector<uint8_t> keepAlive;
    EncodeEmpty(keepAlive, FrameKind::KeepAlive);
    EXPECT_TRUE(first.SendBytes(keepAlive));
    // A connection that is still open is not closed within the 300 ms wait.
    EXPECT_FALSE(first.WaitClosed(300));
}

TEST(KeyProof, TheHostRecordsAndAnnouncesTheNameItsProgramGives)
{
    std::atomic<int> asked { 0 };
    DirectPlayOptions options = ProvingOptions();
    // Only a 32-byte key with the name "Alice" is renamed to "Alice2"; every other name is
    // returned unchanged, so the later rename to "Bob" passes through as asked.
    options.nameFor = [&](DPID, std::span<const uint8_t> key, const std::string& name) {
        ++asked;
        return key.size() == 32 && name == "Alice" ? std::string("Alice2") : name;
    };
    Peer host(DPSPGUID_TCPIP, options);
    ASSERT_EQ(host.Host(), DP_OK);
    ASSERT_EQ(host.CreatePlayer("Host"), DP_OK);
    // A default Peer makes its own key, so the watcher can answer the host's challenge.
    Peer watcher;
    ASSERT_EQ(watcher.JoinAt(host->GetListenPort()), DP_OK);
    ASSERT_EQ(watcher.CreatePlayer("Watcher"), DP_OK);
    Peer alice;
    ASSERT_EQ(alice.JoinAt(host->GetListenPort()), DP_OK);
    ASSERT_EQ(alice.CreatePlayer("Alice"), DP_OK);
    auto created = watcher.WaitSystem(DPSYS_CREATEPLAYERORGROUP, alice.Id());
    ASSERT_TRUE(created);
    EXPECT_EQ(created->name, "Alice2") << "never announced under the name asked for";
    DPNAME name {};
    name.dwSize = DPNAME_SIZE;
    name.lpszShortNameA = "Bob";
    name.lpszLongNameA = "Bob";
    ASSERT_EQ(alice->SetPlayerName(alice.Id(), &name, DPSET_GUARANTEED), DP_OK);
    auto renamed = watcher.WaitSystem(DPSYS_SETPLAYERORGROUPNAME, alice.Id());
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->name, "Bob");
    // The host's own player "Host" is not counted: the callback ran only for the two joiners'
    // players and the rename.
    EXPECT_EQ(asked.load(), 3) << "the watcher, Alice, and Alice's rename";
}

} // namespace
