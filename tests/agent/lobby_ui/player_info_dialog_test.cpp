// The player information dialog: the cleaning of a received record, the
// figures it shows, and the local player's record shown without asking.
#include "agent/lobby_ui/chat_window.h"
#include "agent/lobby_ui/player_info_dialog.h"
#include "agent/resources/chat_dialogs.h"
#include "agent/state/gpd.h"
#include "platform/kernel/threads.h"
#include "platform/window/dialog.h"
#include "protocol/wire/player_records.h"
#include "tests/agent/state/temp_dir_fixture.h"
#include "tests/agent/window/window_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace agent::test {
namespace {

    using namespace platform::window;
    using agent::core::gpd;
    using agent::lobby::FieldText;
    using agent::lobby::PlayerInfoRecord;
    using agent::lobby::SetFieldText;

    // A record whose five text fields each hold a short terminated value. Each sanitiser row
    // spoils one field of a fresh copy.
    PlayerInfoRecord CleanRecord()
    {
        PlayerInfoRecord record;
        SetFieldText(record.szScreenName, "Alice");
        SetFieldText(record.szRealName, "Alice Example");
        SetFieldText(record.szEmail, "alice@example.invalid");
        SetFieldText(record.szQuote, "Cards speak.");
        SetFieldText(record.szDate, "12/13/2026");
        return record;
    }

    TEST(PlayerInfoSanitiser, BadFieldsAreEmptiedAndGoodOnesKept)
    {
        struct Row {
            const char* name;
            std::function<void(PlayerInfoRecord&)> spoil;
            const char* emptied; // the field that must come out empty, or null
        };
        // Each row spoils one field in a different way. A field filled to its end with no
        // terminator, a tab, a byte above 0x7E, or a control byte after the terminator (index 200
        // of the e-mail) all empty that field. So the whole field is checked, not only the text
        // before the terminator.
        const Row rows[] = {
            { "clean", [](PlayerInfoRecord&) {}, nullptr },
            { "screen name of 16 characters without terminator",
                [](PlayerInfoRecord& r) { std::memset(r.szScreenName.data(), 'A', 16); }, "screen name" },
            { "real name with a tab", [](PlayerInfoRecord& r) { r.szRealName[3] = '\t'; }, "real name" },
            { "real name with a byte above 0x7E",
                [](PlayerInfoRecord& r) { r.szRealName[1] = static_cast<char>(0xE9); }, "real name" },
            { "e-mail with a control byte after its terminator",
                [](PlayerInfoRecord& r) { r.szEmail[200] = 0x07; }, "e-mail" },
            { "quote filling its field",
                [](PlayerInfoRecord& r) { std::memset(r.szQuote.data(), 'q', 1024); }, "quote" },
            { "date without a terminator in its first 20 bytes",
                [](PlayerInfoRecord& r) { std::memset(r.szDate.data(), '1', 20); }, "date" },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            PlayerInfoRecord record = CleanRecord();
            row.spoil(record);
            agent::ui::SanitisePlayerInfo(record);
            // The field named by row.emptied must read empty, and every other field must equal the
            // clean copy's text.
            auto expect = [&](const char* field, const std::string& shown, const std::string& clean) {
                bool emptied = row.emptied != nullptr && std::strcmp(row.emptied, field) == 0;
                EXPECT_EQ(shown, emptied ? std::string() : clean) << field;
            };
            PlayerInfoRecord clean = CleanRecord();
            expect("screen name", FieldText(record.szScreenName), FieldText(clean.szScreenName));
            expect("real name", FieldText(record.szRealName), FieldText(clean.szRealName));
            expect("e-mail", FieldText(record.szEmail), FieldText(clean.szEmail));
            expect("quote", FieldText(record.szQuote), FieldText(clean.szQuote));
            expect("date", FieldText(record.szDate), FieldText(clean.szDate));
        }
    }

    TEST(PlayerInfoFigures, RecordsAndSkillLevels)
    {
        struct Row {
            uint32_t wins, losses, draws;
            const char* shown;
        };
        // A record with no games shows 0% rather than dividing by zero.
        const Row records[] = {
            { 3, 1, 0, "3/1/0 75%" },
            { 2, 1, 1, "2/1/1 75%" },
            { 0, 0, 0, "0/0/0 0%" },
            { 0, 5, 0, "0/5/0 0%" },
        };
        for (const Row& row : records) {
            SCOPED_TRACE(row.shown);
            EXPECT_EQ(agent::ui::FormatGameRecord(row.wins, row.losses, row.draws), row.shown);
        }
        struct Level {
            double percent;
            int level;
        };
        // 100 gives level 9, not 10, and 9.9 gives 0.
        const Level levels[]
            = { { 100.0, 9 }, { 99.9, 9 }, { 9.9, 0 }, { 0.0, 0 }, { 75.0, 7 }, { 90.0, 9 } };
        for (const Level& row : levels) {
            SCOPED_TRACE(row.percent);
            EXPECT_EQ(agent::ui::SkillLevelOfPercent(row.percent), row.level);
        }
    }

    TEST(PlayerInfoFigures, RatesAreSignedBytes)
    {
        PlayerInfoRecord record = CleanRecord();
        record.byConcedeRate = 12;
        // The rates are read as signed bytes, so 0xFF shows as -1%.
        record.byDisconnectRate = 0xFF;
        record.dwQtlRanking = 1654;
        record.dwOverallWins = 9;
        record.dwOverallLosses = 1;
        agent::ui::PlayerInfoTexts texts = agent::ui::FormatPlayerInfo(record);
        EXPECT_EQ(texts.concedeRate, "12%");
        EXPECT_EQ(texts.disconnectRate, "-1%");
        EXPECT_EQ(texts.qtlRanking, "1654");
        EXPECT_EQ(texts.overallRecord, "9/1/0 90%");
        EXPECT_EQ(texts.skillLevel, 9);
    }

    // Installs the chat windows and copies both text files the dialog reads. Tear-down closes
    // every player-info dialog before the base tear-down.
    class PlayerInfoDialogTest : public TempDirTest {
    protected:
        void SetUp() override
        {
            TempDirTest::SetUp();
            EnsureAgentWindowClasses();
            agent::ui::InstallChatWindows();
            std::filesystem::copy_file(OW_SOURCE_DIR "/data/Orbweave.txt", "Orbweave.txt");
            std::filesystem::copy_file(OW_SOURCE_DIR "/data/MP_UIstrings.txt", "MP_UIstrings.txt");
        }
        void TearDown() override
        {
            agent::ui::ClosePlayerInfoDialogs();
            TempDirTest::TearDown();
        }
    };

    TEST_F(PlayerInfoDialogTest, TheLocalRecordIsShownAtOnce)
    {
        // The requested id equals m_dpidLocal, so the dialog fills from gpd.m_localInfo without
        // asking anyone.
        gpd.m_dpidLocal = 0x4242;
        {
            std::lock_guard lock(gpd.m_playerLock);
            gpd.m_localInfo = CleanRecord();
            gpd.m_localInfo.dwOverallWins = 3;
            gpd.m_localInfo.dwOverallLosses = 1;
            gpd.m_localInfo.byConcedeRate = 4;
            gpd.m_localInfo.byDisconnectRate = 2;
        }
        Hwnd dialog = agent::ui::OpenPlayerInfoDialog(0x4242, 1);
        ASSERT_NE(dialog, nullptr);
        Rect rect;
        GetWindowRect(dialog, rect);
        // The dialog opens at 446 by 320.
        EXPECT_EQ(rect.Width(), 446);
        EXPECT_EQ(rect.Height(), 320);
        // The disconnect rate is the last field filled.
        auto shown = [&](int id) { return GetWindowText(GetDlgItem(dialog, id)); };
        EXPECT_TRUE(PumpUntil([&] { return shown(agent::resources::IDC_INFO_DISCONNECT_RATE) == "2%"; }));
        EXPECT_EQ(shown(agent::resources::IDC_INFO_SKILL), "Master");
        EXPECT_EQ(GetWindowText(GetDlgItem(dialog, agent::resources::IDC_INFO_SCREEN_NAME)), "Alice");
        EXPECT_EQ(GetWindowText(GetDlgItem(dialog, agent::resources::IDC_INFO_OVERALL_RECORD)), "3/1/0 75%");
        EXPECT_EQ(GetWindowText(GetDlgItem(dialog, agent::resources::IDC_INFO_CONCEDE_RATE)), "4%");
        EXPECT_EQ(GetWindowText(GetDlgItem(dialog, 1101)), "Screen Name");

        // Pressing in the close box does not start a drag; releasing there closes.
        SendMessage(dialog, WM_LBUTTONDOWN, 0, MakeLParam(425, 10));
        EXPECT_EQ(GetCapture(), nullptr);
        SendMessage(dialog, WM_LBUTTONUP, 0, MakeLParam(425, 10));
        EXPECT_FALSE(IsWindowVisible(dialog));
    }

    // The fill thread hands its texts to a dialog whose thread does not answer
    // (busy, not pumping): it gives up within its bound and ends, so that the
    // program's end, which waits for such threads, is never held up by it.
    TEST_F(PlayerInfoDialogTest, TheFillThreadEndsWhileTheDialogsThreadIsBusy)
    {
        // Opens the same local-record dialog as the test above, but here the opening thread does
        // not pump messages.
        gpd.m_dpidLocal = 0x4242;
        {
            std::lock_guard lock(gpd.m_playerLock);
            gpd.m_localInfo = CleanRecord();
        }
        Hwnd dialog = agent::ui::OpenPlayerInfoDialog(0x4242, 1);
        ASSERT_NE(dialog, nullptr);
        // This thread does not pump while it waits for the fill thread.
        EXPECT_EQ(platform::kernel::JoinBackgroundThreads(30000), 0);
        // Whatever still waits is let through before the dialog closes.
        Msg msg;
        // Any messages still queued are dispatched, and then the join must again report that no
        // threads remain.
        while (PeekMessage(msg, PM_REMOVE))
            DispatchMessage(msg);
        EXPECT_EQ(platform::kernel::JoinBackgroundThreads(30000), 0);
    }

} // namespace
} // namespace agent::test
