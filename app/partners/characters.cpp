// The practice partners' cast and their temperaments.
#include "app/partners/characters.h"

#include <array>

namespace partners {

namespace {

    // Out of 100: how often an invitation meets a decline or a busy partner,
    // and how often a partner taunts during a duel. Mostly willing, now and
    // then not, so a user meets every answer within a few tries.
    constexpr uint64_t DECLINE_PERCENT = 15;
    // Rolls 0 to 14 decline and 15 to 29 are busy, so 70 of 100 duel invitations are accepted.
    constexpr uint64_t BUSY_PERCENT = 15;
    // Rolls 0 to 9 decline a chat; the other 90 accept.
    constexpr uint64_t CHAT_DECLINE_PERCENT = 10;
    constexpr uint64_t TAUNT_PERCENT = 50;

    // Six entries; CharacterAt reuses them for higher indexes under numbered names.
    const std::array<Character, 6> CAST { {
        { "Mira", "Mira Halloway", "Cards first, questions later.", 1720, 41, 22, 3, Status::Available,
            0xF2C8A0, 0x6B3A1E, 0x2E5A88,
            { "Hi! Got your message. Fancy a duel?", "Thanks for writing - I'm around all evening." },
            { "Hello there! Good to see a new face.", "I'm in the mood for a quick game, are you?" },
            { "Is that the best you've got?", "Watch this one!" } },
        { "Tobias", "Tobias Brandt", "Slow and steady.", 1585, 18, 20, 6, Status::OfferingHelp, 0xE0B090,
            0x2B2B2B, 0x3F7A3A,
            { "Hello! Ask me anything about the game.", "Got it, thanks. Happy to help if you're stuck." },
            { "Hi! New here? Challenge anyone with the register button.", "Good luck out there!" },
            { "Hm, interesting move.", "You're getting better at this!" } },
        { "Kestrel", "Kes Varga", "Never fold on a full moon.", 1840, 77, 31, 9, Status::Available, 0xC68E5E,
            0xD8D0C0, 0x7A2E5A,
            { "Message received. Meet me at the table.", "Ha, bold words. Prove them in a duel!" },
            { "Greetings, challenger.", "Talk is cheap - shall we play?" },
            { "Too slow!", "I saw that coming." } },
        { "Odo", "Odo Pennick", "Here for the fun of it.", 1490, 9, 14, 2, Status::None, 0xF5D5B8, 0xA0522D,
            0x5A5A8A, { "Oh hi! Sure, let's play sometime.", "Thanks! That made my day." },
            { "Hey hey!", "Ready when you are." }, { "Oops, did I do that?", "Lucky draw!" } },
        { "Juniper", "Juniper Quill", "Every card tells a story.", 1655, 33, 27, 5, Status::Available,
            0xEAC2A4, 0x8B1A1A, 0x2A6F6F,
            { "Lovely to hear from you!", "Thanks for the note - see you in the lobby." },
            { "Hello, hello!", "What's your favourite opening?" }, { "Checkmate... I mean, good game!" } },
        { "Rafe", "Rafe Oduya", "Play the player, not the cards.", 1760, 52, 29, 7, Status::None, 0x8D5A3B,
            0x111111, 0x6A4A2A, { "Yo! Read you loud and clear.", "Cool, cool. Duel me when you're ready." },
            { "What's up?", "Let's keep it friendly." }, { "Is that all?", "Nice try!" } },
    } };

} // namespace

size_t CastSize()
{
    return CAST.size();
}

Character CharacterAt(int index)
{
    // For example, with six entries, index 7 gives round 1 and entry 1, "Tobias", renamed
    // "Tobias2"; indexes 0 to 5 keep their names.
    size_t round = static_cast<size_t>(index) / CAST.size();
    Character character = CAST[static_cast<size_t>(index) % CAST.size()];
    if (round > 0)
        character.name += std::to_string(round + 1);
    return character;
}

Temperament::Temperament(uint64_t seed, int index, bool alwaysAccept)
    : m_alwaysAccept(alwaysAccept)
{
    // Each stream is seeded from both halves of the seed, the character's index and the stream
    // number. The same seed therefore replays the same choices, and each character's streams
    // differ from the others'.
    for (int stream = 0; stream < STREAM_COUNT; ++stream) {
        std::seed_seq seq { static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
            static_cast<uint32_t>(index), static_cast<uint32_t>(stream) };
        m_random[stream].seed(seq);
    }
}

uint64_t Temperament::Roll(Stream stream, uint64_t range)
{
    // The range must be nonzero; Pick and PauseMs guard against zero before calling.
    return m_random[stream]() % range;
}

Answer Temperament::DuelAnswer()
{
    // The roll is taken before the alwaysAccept test, so the DUELS stream advances once per call
    // either way.
    uint64_t roll = Roll(DUELS, 100);
    if (m_alwaysAccept)
        return Answer::Accept;
    if (roll < DECLINE_PERCENT)
        return Answer::Decline;
    if (roll < DECLINE_PERCENT + BUSY_PERCENT)
        return Answer::Busy;
    return Answer::Accept;
}

Answer Temperament::ChatAnswer()
{
    uint64_t roll = Roll(CHATS, 100);
    // As with duels, the roll is drawn even when every chat is accepted.
    if (m_alwaysAccept || roll >= CHAT_DECLINE_PERCENT)
        return Answer::Accept;
    return Answer::Decline;
}

bool Temperament::Taunts()
{
    // Taunts and Outcome draw from the same PLAY stream, so the order of their calls changes both
    // results.
    return Roll(PLAY, 100) < TAUNT_PERCENT;
}

uint32_t Temperament::Outcome()
{
    // GC_OUTCOME_WIN 0, _LOSE 1, _DRAW 2: draws are rarer.
    uint64_t roll = Roll(PLAY, 10);
    // Rolls 0 to 4 give 0, 5 to 8 give 1 and 9 gives 2, a split of 5, 4 and 1 in 10.
    return roll < 5 ? 0 : roll < 9 ? 1 : 2;
}

const std::string& Temperament::Pick(const std::vector<std::string>& lines)
{
    // The empty string is static, so the reference returned stays valid after the call.
    static const std::string NOTHING;
    if (lines.empty())
        return NOTHING;
    return lines[Roll(WORDS, lines.size())];
}

int Temperament::PauseMs(int low, int high)
{
    if (high <= low)
        return low;
    // The result runs from low up to high minus one. For example, 200 and 500 give 200 to 499,
    // while equal or reversed bounds give low.
    return low + static_cast<int>(Roll(PAUSES, static_cast<uint64_t>(high - low)));
}

} // namespace partners
