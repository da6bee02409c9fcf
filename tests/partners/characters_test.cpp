// The partners' cast and how they choose: the same seed gives the same
// choices, each kind of choice independent of the others, and every answer
// happens now and then unless every invitation is to be accepted.
#include "app/partners/characters.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using partners::Answer;
using partners::CharacterAt;
using partners::Temperament;

// A run of every kind of choice, as one text.
std::string Choices(Temperament& t, int rounds)
{
    std::string out;
    for (int i = 0; i < rounds; ++i) {
        out += std::to_string(static_cast<int>(t.DuelAnswer()))
            + std::to_string(static_cast<int>(t.ChatAnswer())) + (t.Taunts() ? "t" : "-")
            + std::to_string(t.Outcome()) + t.Pick({ "a", "b", "c" }) + std::to_string(t.PauseMs(0, 1000))
            + " ";
    }
    return out;
}

TEST(PartnerTemperament, TheSameSeedMakesTheSameChoices)
{
    Temperament first(42, 1, false);
    Temperament again(42, 1, false);
    Temperament otherSeed(43, 1, false);
    Temperament otherPartner(42, 2, false);
    std::string choices = Choices(first, 40);
    EXPECT_EQ(Choices(again, 40), choices);
    EXPECT_NE(Choices(otherSeed, 40), choices);
    EXPECT_NE(Choices(otherPartner, 40), choices);
}

// The n-th answer to a duel depends on the seed and n only: pauses, lines
// and chats in between (which depend on how a session went) change nothing.
TEST(PartnerTemperament, DuelAnswersDoNotDependOnOtherChoices)
{
    Temperament quiet(7, 0, false);
    Temperament busy(7, 0, false);
    for (int i = 0; i < 50; ++i) {
        (void)busy.PauseMs(300, 1200);
        (void)busy.Pick({ "x", "y" });
        (void)busy.ChatAnswer();
        (void)busy.Taunts();
        SCOPED_TRACE(i);
        EXPECT_EQ(busy.DuelAnswer(), quiet.DuelAnswer());
    }
}

TEST(PartnerTemperament, SometimesDeclinesOrIsBusyUnlessAlwaysAccepting)
{
    Temperament person(5, 0, false);
    Temperament tester(5, 0, true);
    std::set<Answer> duel, chat, testerAnswers;
    std::set<bool> taunts;
    std::set<uint32_t> outcomes;
    for (int i = 0; i < 300; ++i) {
        duel.insert(person.DuelAnswer());
        chat.insert(person.ChatAnswer());
        taunts.insert(person.Taunts());
        outcomes.insert(person.Outcome());
        testerAnswers.insert(tester.DuelAnswer());
        testerAnswers.insert(tester.ChatAnswer());
    }
    EXPECT_EQ(duel, (std::set<Answer> { Answer::Accept, Answer::Decline, Answer::Busy }));
    EXPECT_EQ(chat, (std::set<Answer> { Answer::Accept, Answer::Decline }));
    EXPECT_EQ(testerAnswers, std::set<Answer> { Answer::Accept });
    EXPECT_EQ(taunts, (std::set<bool> { false, true }));
    EXPECT_EQ(outcomes, (std::set<uint32_t> { 0, 1, 2 })) << "win, lose and draw";
}

TEST(PartnerTemperament, PausesStayInTheirRange)
{
    Temperament t(1, 0, false);
    for (int i = 0; i < 200; ++i) {
        int pause = t.PauseMs(300, 1200);
        EXPECT_GE(pause, 300);
        EXPECT_LT(pause, 1200);
    }
    EXPECT_EQ(t.PauseMs(500, 500), 500);
    EXPECT_EQ(t.Pick({}), "");
}

// Names travel in 16-byte fields and name files: short, plain and distinct,
// also past the end of the cast.
TEST(PartnerCast, NamesAreShortPlainAndDistinct)
{
    std::set<std::string> names;
    for (int i = 0; i < 12; ++i) {
        partners::Character c = CharacterAt(i);
        SCOPED_TRACE(c.name);
        EXPECT_LE(c.name.size(), 15u);
        EXPECT_EQ(c.name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
            std::string::npos);
        EXPECT_FALSE(c.replies.empty());
        EXPECT_FALSE(c.chatLines.empty());
        EXPECT_FALSE(c.taunts.empty());
        EXPECT_GT(c.rating, 0);
        names.insert(c.name);
    }
    EXPECT_EQ(names.size(), 12u);
}

} // namespace
