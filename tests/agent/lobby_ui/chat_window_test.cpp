// The chat window on the headless display: what a line, the input line and
// the two boxes of its picture do, and the transcript's limit.
#include "agent/state/gpd.h"
#include "agent/state/text_table.h"
#include "agent/lobby/chat.h"
#include "protocol/wire/player_records.h"
#include "agent/session/shutdown.h"
#include "agent/resources/chat_dialogs.h"
#include "agent/lobby_ui/chat_window.h"
#include "platform/window/dialog.h"
#include "tests/agent/state/temp_dir_fixture.h"
#include "tests/agent/window/window_fixture.h"

#include "tests/support/poll.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace agent::test {
namespace {

    using namespace platform::window;
    using agent::core::gpd;
    using agent::resources::IDC_CHAT_INPUT;
    using agent::resources::IDC_CHAT_PARTICIPANTS;
    using agent::resources::IDC_CHAT_TRANSCRIPT;

    TEST(ChatTranscript, KeepsItsNewestWholeLines)
    {
        std::string line40 = std::string(38, 'a') + "\r\n"; // 40 characters
        std::string many;
        for (int i = 0; i < 26; ++i)
            many += line40; // 1040 characters
        struct Row {
            const char* name;
            std::string transcript;
            std::string kept;
        };
        const Row rows[] = {
            { "empty", "", "" },
            { "exactly the limit", std::string(1022, 'b') + "\r\n", std::string(1022, 'b') + "\r\n" },
            // The last 1024 characters start 16 characters into the first
            // line; the rest of it goes, and 25 whole lines stay.
            { "past the limit", many, many.substr(40) },
            { "one long line", std::string(2000, 'c'), "" },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(agent::ui::TrimTranscript(row.transcript), row.kept);
        }
    }

    TEST(ChatTranscript, ShowsTheWholeNameOfTheSpeaker)
    {
        EXPECT_EQ(agent::ui::TranscriptLine("FifteenCharName", "hi"), "<FifteenCharName> hi\r\n");
    }

    TEST(ChatInput, LongLinesAreCutAndMarked)
    {
        struct Row {
            const char* name;
            std::string input;
            std::string sent;
        };
        const Row rows[] = {
            { "empty", "", "" },
            { "short", "hello", "hello" },
            { "251 characters", std::string(251, 'x'), std::string(251, 'x') },
            { "252 characters", std::string(252, 'x'), std::string(252, 'x') + "..." },
            { "300 characters", std::string(300, 'x'), std::string(252, 'x') + "..." },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            std::string sent = agent::lobby::ChatLineToSend(row.input);
            EXPECT_EQ(sent, row.sent);
            EXPECT_LE(sent.size(), agent::lobby::CHAT_LINE_MAX);
        }
    }

    class ChatWindowTest : public TempDirTest {
    protected:
        void SetUp() override
        {
            TempDirTest::SetUp();
            EnsureAgentWindowClasses();
            agent::ui::InstallChatWindows();
            std::filesystem::copy_file(OW_SOURCE_DIR "/data/Orbweave.txt", "Orbweave.txt");
            {
                std::lock_guard lock(gpd.m_playerLock);
                agent::lobby::SetFieldText(gpd.m_szLocalName, "Tester");
            }
            ASSERT_EQ(agent::ui::OpenChatWindow(), 0);
            m_chat = agent::core::GetSharedWindow(agent::core::SharedWindow::Chat);
            ASSERT_NE(m_chat, nullptr);
        }

        void TearDown() override
        {
            agent::ui::LeaveChat();
            agent::lobby::SetChatWindowHooks({});
            TempDirTest::TearDown();
        }

        std::string Transcript() { return GetWindowText(GetDlgItem(m_chat, IDC_CHAT_TRANSCRIPT)); }

        Hwnd m_chat = nullptr;
    };

    TEST_F(ChatWindowTest, OpensOnceWithItsTitleAndTheLocalName)
    {
        EXPECT_EQ(gpd.m_bChatWindow.load(), 1);
        EXPECT_EQ(GetWindowText(m_chat), agent::core::LoadText("CHATTITLEBAR")[0]);
        Rect rect;
        GetWindowRect(m_chat, rect);
        EXPECT_EQ(rect.Width(), 400);
        EXPECT_EQ(rect.Height(), 300);
        Hwnd list = GetDlgItem(m_chat, IDC_CHAT_PARTICIPANTS);
        EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 1);
        // A second open keeps the one window.
        EXPECT_EQ(agent::ui::OpenChatWindow(), 0);
        EXPECT_EQ(agent::core::GetSharedWindow(agent::core::SharedWindow::Chat), m_chat);
    }

    TEST_F(ChatWindowTest, LinesFromTheNetworkAndTheInputLineReachTheTranscript)
    {
        agent::ui::ChatLine line;
        agent::lobby::SetFieldText(line.szName, "Alice");
        agent::lobby::SetFieldText(line.szText, "hello");
        SendMessage(m_chat, agent::ui::WM_CHAT_LINE, 0, reinterpret_cast<LParam>(&line));

        SetDlgItemText(m_chat, IDC_CHAT_INPUT, std::string(300, 'y'));
        SendMessage(m_chat, WM_COMMAND, IDOK, 0);
        SetDlgItemText(m_chat, IDC_CHAT_INPUT, "");
        SendMessage(m_chat, WM_COMMAND, IDOK, 0); // an empty line adds nothing

        EXPECT_EQ(Transcript(), "<Alice> hello\r\n<Tester> " + std::string(252, 'y') + "...\r\n");
        EXPECT_EQ(GetWindowText(GetDlgItem(m_chat, IDC_CHAT_INPUT)), "");
    }

    TEST_F(ChatWindowTest, TheBoxesOfThePictureMinimiseAndLeave)
    {
        SendMessage(m_chat, WM_LBUTTONUP, 0, MakeLParam(345, 18));
        EXPECT_EQ(gpd.m_bChatMinimised.load(), 1);
        EXPECT_TRUE(IsIconic(m_chat));
        ShowWindow(m_chat, SW_RESTORE);

        SendMessage(m_chat, WM_LBUTTONUP, 0, MakeLParam(380, 18));
        EXPECT_EQ(agent::core::GetSharedWindow(agent::core::SharedWindow::Chat), nullptr);
        EXPECT_EQ(gpd.m_bChatWindow.load(), 0);
        EXPECT_EQ(agent::lobby::ChatSeats()[0].dwInUse, 0u);
    }

    TEST_F(ChatWindowTest, RenamingAndShutdownReachTheWindowFromOtherThreads)
    {
        // The interface thread renames the local player.
        std::thread renamer([] { agent::lobby::RenameInChat("Tester", "Renamed", 0); });
        EXPECT_TRUE(PumpUntil([&] {
            char text[32] = {};
            SendDlgItemMessage(m_chat, IDC_CHAT_PARTICIPANTS, LB_GETTEXT, 0, reinterpret_cast<LParam>(text));
            return std::string(text) == "Renamed";
        }));
        renamer.join();
        EXPECT_EQ(SendDlgItemMessage(m_chat, IDC_CHAT_PARTICIPANTS, LB_GETCOUNT, 0, 0), 1);

        // The server ends the session on the receive thread: the window is
        // closed on its own thread, and the chat is over.
        std::thread receiver([] { (void)agent::net::ShutdownNetwork(); });
        EXPECT_TRUE(PumpUntil([] { return gpd.m_bChatWindow.load() == 0; }));
        receiver.join();
        EXPECT_EQ(agent::core::GetSharedWindow(agent::core::SharedWindow::Chat), nullptr);
    }

    // --- What a hook hands the window outlives the hook's wait.

    // Writes over the stack below the caller's frame, where the frames of the
    // calls it has returned from lay.
    [[gnu::noinline]] void ScribbleStack()
    {
        volatile char scribble[64 * 1024];
        for (size_t i = 0; i < sizeof scribble; ++i)
            scribble[i] = 'X';
    }

    // The chat window's own procedure, and what the stand-in in front of it
    // waits for before handing WM_CHAT_LINE on.
    WndProc g_chatProc = nullptr;
    std::atomic<bool> g_lineHandlerStarted { false };
    std::atomic<bool> g_senderGone { false };

    LResult HoldLineProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
    {
        if (message == agent::ui::WM_CHAT_LINE) {
            g_lineHandlerStarted = true;
            EXPECT_TRUE(
                test_support::PollUntil([] { return g_senderGone.load(); }, std::chrono::seconds(30)));
        }
        return CallWindowProc(g_chatProc, hwnd, message, wParam, lParam);
    }

    // The receive thread's line reaches a window that takes longer than the
    // hook waits: the handler has started, the hook gives up and returns, and
    // its thread goes on to other work. The handler then reads the line, which
    // must be the message's own, not the stack the hook has left.
    TEST_F(ChatWindowTest, ALineHandledAfterTheHookGaveUpIsStillWhole)
    {
        g_lineHandlerStarted = false;
        g_senderGone = false;
        g_chatProc = reinterpret_cast<WndProc>(
            SetWindowLongPtr(m_chat, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&HoldLineProc)));
        ASSERT_NE(g_chatProc, nullptr);
        agent::lobby::ChatWindowHooks hooks = agent::lobby::CurrentChatWindowHooks();
        ASSERT_TRUE(hooks.showLine);
        std::thread receiver([&hooks] {
            hooks.showLine("Alice", "hello");
            ScribbleStack();
            g_senderGone = true;
        });
        EXPECT_TRUE(PumpUntil([] { return g_lineHandlerStarted.load(); }));
        receiver.join();
        SetWindowLongPtr(m_chat, GWLP_WNDPROC, reinterpret_cast<intptr_t>(g_chatProc));
        EXPECT_EQ(Transcript(), "<Alice> hello\r\n");
    }

} // namespace
} // namespace agent::test
