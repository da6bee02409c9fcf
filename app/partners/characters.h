// Who the practice partners are and how each one makes up its mind: a fixed
// cast (names, ratings, statuses, faces, the lines they say), and a
// temperament per partner drawn from a seed, so a run with the same seed makes
// the same choices in the same order.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace partners {

// The status a partner shows in the lobby: one of the lobby's status buttons.
enum class Status { None, Available, OfferingHelp };

struct Character {
    std::string name; // screen name, at most 15 characters
    std::string realName;
    std::string quote;
    uint16_t rating = 0;
    uint16_t wins = 0;
    uint16_t losses = 0;
    uint16_t draws = 0;
    Status status = Status::None;
    uint32_t skin = 0; // face picture colours (0xRRGGBB)
    uint32_t hair = 0;
    uint32_t backdrop = 0;
    std::vector<std::string> replies; // answers to a private message
    std::vector<std::string> chatLines; // what they say in a chat
    std::vector<std::string> taunts;
};

// The cast, in the order partners are made; more than there are gives the
// first ones again with a number added to the name.
[[nodiscard]] Character CharacterAt(int index);
[[nodiscard]] size_t CastSize();

// What a partner does with a duel or chat invitation.
enum class Answer { Accept, Decline, Busy };

class Temperament {
public:
    // `seed` and `index` (the partner's place in the cast) fix every choice.
    Temperament(uint64_t seed, int index, bool alwaysAccept);

    [[nodiscard]] Answer DuelAnswer();
    [[nodiscard]] Answer ChatAnswer();
    [[nodiscard]] bool Taunts();
    // GC_OUTCOME_WIN, _LOSE or _DRAW.
    [[nodiscard]] uint32_t Outcome();
    // One of `lines` (empty text when there are none).
    [[nodiscard]] const std::string& Pick(const std::vector<std::string>& lines);
    // A pause a person takes before acting, in ms (from `low` to `high`).
    [[nodiscard]] int PauseMs(int low, int high);

private:
    // Each kind of choice draws from a stream of its own, so the n-th answer
    // to a duel depends only on the seed and n, not on how many pauses or
    // lines came before it.
    enum Stream { DUELS, CHATS, PLAY, WORDS, PAUSES, STREAM_COUNT };
    uint64_t Roll(Stream stream, uint64_t range);

    std::mt19937_64 m_random[STREAM_COUNT];
    bool m_alwaysAccept;
};

} // namespace partners
