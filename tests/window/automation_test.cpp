// The automation protocol: request checking, the commands acting on real
// windows through the input path, and the socket server (mode, framing,
// malformed and oversized lines, clean removal).
#include "tests/window/window_test_support.h"

#include "platform/window/automation.h"
#include "platform/window/automation_json.h"
#include "platform/window/automation_request.h"
#include "platform/window/controls.h"
#include "platform/window/dialog.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace window_test {
namespace {

    struct ParseRow {
        const char* name;
        const char* line;
        const char* error; // nullptr: accepted
    };

    // Each row goes through ParseAutomationRequest on its own. Together the rows pin down these
    // rules: handles must be positive whole numbers and rows must not be negative. Coordinates
    // come in x and y pairs. A wait may last at most 60000 ms, and a drag takes 1 to 100 steps.
    // Key codes must stay below 255. Numeric fields refuse strings and flags refuse numbers. A
    // field the command does not use is ignored.
    TEST(AutomationRequest, RefusesMalformedRequestsWithAReason)
    {
        // A row whose error is nullptr must parse with rc 0. Any other row must fail with exactly
        // that error text, so a change to a message's wording fails here.
        const ParseRow rows[] = {
            { "list", R"({"cmd":"list"})", nullptr },
            { "not json", R"({"cmd":)", "bad json" },
            { "not an object", R"(["cmd","list"])", "bad json" },
            { "trailing garbage", R"({"cmd":"list"} x)", "bad json" },
            { "no command", R"({"window":3})", "unknown command" },
            { "unknown command", R"({"cmd":"format_disk"})", "unknown command" },
            { "command of wrong type", R"({"cmd":7})", "unknown command" },
            { "handle zero", R"({"cmd":"text","window":0})", "bad field: window" },
            { "handle fraction", R"({"cmd":"text","window":1.5})", "bad field: window" },
            { "negative row", R"({"cmd":"select","control":5,"row":-1})", "bad field: row" },
            { "missing row", R"({"cmd":"select","control":5})", "bad field: row" },
            { "x without y", R"({"cmd":"click","x":5})", "bad field: y" },
            { "bad button", R"({"cmd":"click","control":1,"button":"middle"})", "bad field: button" },
            { "unknown key", R"({"cmd":"key","key":"Hyper"})", "bad field: key" },
            { "key number", R"({"cmd":"key","key":13})", nullptr },
            { "wait too long", R"({"cmd":"wait","for":"window","title":"x","timeout_ms":60001})",
                "bad field: timeout_ms" },
            { "wait for nothing", R"({"cmd":"wait","for":"window"})", "bad field: title" },
            { "wait for what", R"({"cmd":"wait","for":"rain"})", "bad field: for" },
            { "type without text", R"({"cmd":"type"})", "bad field: text" },
            { "huge number", R"({"cmd":"list","seq":1e999})", "bad json" },
            { "drag", R"({"cmd":"drag","control":5,"x":1,"y":2,"to_x":30,"to_y":2})", nullptr },
            { "drag without its end", R"({"cmd":"drag","x":1,"y":2,"to_x":30})", "bad field: to_y" },
            { "drag without its start", R"({"cmd":"drag","to_x":1,"to_y":2})", "bad field: x" },
            { "drag of no steps", R"({"cmd":"drag","x":1,"y":2,"to_x":3,"to_y":4,"steps":0})",
                "bad field: steps" },
            { "drag of too many steps", R"({"cmd":"drag","x":1,"y":2,"to_x":3,"to_y":4,"steps":101})",
                "bad field: steps" },
            { "drag far off", R"({"cmd":"drag","x":1,"y":2,"to_x":300000,"to_y":4})", "bad field: to_x" },
            { "row as text", R"({"cmd":"select","row":"3"})", "bad field: row" },
            { "flag as number", R"({"cmd":"key","key":"A","shift":1})", "bad field: shift" },
            { "key code too high", R"({"cmd":"key","key":255})", "bad field: key" },
            { "seq as text", R"({"cmd":"ping","seq":"1"})", "bad field: seq" },
            { "wait for a notice without its text", R"({"cmd":"wait","for":"notice"})", "bad field: text" },
            { "wait for idle needs no text", R"({"cmd":"wait","for":"idle"})", nullptr },
            { "a field the command does not take", R"({"cmd":"ping","row":"x"})", nullptr },
            { "minimise", R"({"cmd":"minimise","title":"lobby"})", nullptr },
            { "restore", R"({"cmd":"restore","window":7})", nullptr },
        };
        for (const ParseRow& row : rows) {
            // The row's name is attached to every failure inside this iteration, so a failing row
            // can be told apart from the rest of the table.
            SCOPED_TRACE(row.name);
            AutomationRequest r;
            std::string error;
            // A nonzero rc means the request was refused, and only then is error compared. For
            // accepted rows, the error is printed only to explain an unexpected refusal.
            int rc = ParseAutomationRequest(row.line, r, error);
            if (row.error) {
                EXPECT_NE(rc, 0);
                EXPECT_EQ(error, row.error);
            } else {
                EXPECT_EQ(rc, 0) << error;
            }
        }
        // Deep nesting is refused without recursing without bound.
        std::string deep(100000, '[');
        AutomationRequest r;
        std::string error;
        // The input opens a hundred thousand arrays and closes none of them; only the refusal is
        // checked, not which error it reports.
        EXPECT_NE(ParseAutomationRequest(deep, r, error), 0);
    }

    // A named key gives its virtual-key code. A key that also produces a character carries it:
    // Enter gives '\r', and lowercase "a" with shift gives 'A' in both fields.
    TEST(AutomationRequest, KeysAndTextCarryTheRightCodes)
    {
        AutomationRequest r;
        std::string error;
        ASSERT_EQ(ParseAutomationRequest(R"({"cmd":"key","key":"F6"})", r, error), 0);
        // F6 has a virtual key but produces no character, so character stays 0.
        EXPECT_EQ(r.virtualKey, VK_F6);
        EXPECT_EQ(r.character, 0u);
        ASSERT_EQ(ParseAutomationRequest(R"({"cmd":"key","key":"Enter"})", r, error), 0);
        EXPECT_EQ(r.virtualKey, VK_RETURN);
        EXPECT_EQ(r.character, uint32_t('\r'));
        ASSERT_EQ(ParseAutomationRequest(R"({"cmd":"key","key":"a","shift":true})", r, error), 0);
        EXPECT_EQ(r.virtualKey, uint32_t('A'));
        EXPECT_EQ(r.character, uint32_t('A'));
        // UTF-8 and escapes become the program's single-byte text.
        ASSERT_EQ(ParseAutomationRequest(
                      "{\"cmd\":\"type\",\"text\":\"caf\xc3\xa9 \\u00e9\\ud83d\\ude00\"}", r, error),
            0);
        EXPECT_EQ(r.text, "caf\xe9 \xe9?");
        std::string written;
        // Writing the text back as JSON turns the byte 0xE9 into its two-byte UTF-8 form again.
        // The '?' stays as it is, so the round trip loses the surrogate pair.
        json::AppendString(written, r.text);
        EXPECT_EQ(written, "\"caf\xc3\xa9 \xc3\xa9?\"");
    }

    // These are the panel's control IDs; the JSON requests below name them by the same numbers,
    // 2001 to 2003.
    constexpr int ID_PUSH = 2001;
    constexpr int ID_LIST = 2002;
    constexpr int ID_FIELD = 2003;

    // The counter is atomic because PanelProc bumps it on the loop thread while the test thread
    // reads it.
    std::atomic<int> g_clicks { 0 };

    intptr_t PanelProc(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam)
    {
        // Only BN_CLICKED from the push button counts. This count lets the tests tell a click that
        // reached the dialog as a command from one that was refused.
        if (message == WM_COMMAND && LoWord(wParam) == ID_PUSH && HiWord(wParam) == BN_CLICKED) {
            g_clicks.fetch_add(1);
            return 1;
        }
        return message == WM_INITDIALOG ? 1 : 0;
    }

    // Each test builds a fresh dialog on its own LoopThread and then drives it only through
    // HandleAutomationRequest from the test thread, as an outside client would.
    class AutomationTest : public ::testing::Test {
    protected:
        static void SetUpTestSuite() { EnsureHeadless(); }
        void SetUp() override
        {
            // g_clicks is global and outlives each test, so it is reset before the new dialog can
            // receive clicks.
            g_clicks = 0;
            m_loop = std::make_unique<LoopThread>();
            // The dialog is created on the loop thread, so that thread handles its messages while
            // requests come from the test thread.
            m_loop->Run([this] {
                DialogTemplate t;
                t.style = WS_POPUP | WS_VISIBLE;
                t.caption = "panel";
                t.cx = 200;
                t.cy = 150;
                t.controls = {
                    { CLASS_BUTTON, ID_PUSH, "Press", 5, 5, 50, 14, WS_VISIBLE | WS_TABSTOP },
                    { CLASS_LISTBOX, ID_LIST, "", 5, 25, 100, 60, WS_VISIBLE | LBS_NOTIFY },
                    { CLASS_EDIT, ID_FIELD, "", 5, 100, 100, 12, WS_VISIBLE | ES_AUTOHSCROLL },
                };
                m_panel = CreateDialogParam(t, nullptr, PanelProc, 0);
                // Three rows are added, so the tree tests expect three rows with "gamma" at index
                // 2.
                for (const char* s : { "alpha", "beta", "gamma" }) {
                    SendDlgItemMessage(m_panel, ID_LIST, LB_ADDSTRING, 0, reinterpret_cast<LParam>(s));
                }
            });
            ASSERT_TRUE(m_panel);
        }
        void TearDown() override
        {
            // The panel is destroyed on the loop thread that created it, before that thread is
            // torn down.
            m_loop->Run([this] { DestroyWindow(m_panel); });
            m_loop.reset();
        }
        // Handles one request line and parses the reply. A reply that is not JSON is recorded as a
        // failure and yields a default Value.
        static json::Value Ask(const std::string& line)
        {
            json::Value v;
            std::string error;
            std::string response = HandleAutomationRequest(line);
            EXPECT_EQ(json::Parse(response, v, error), 0) << response;
            return v;
        }
        static bool Ok(const json::Value& v)
        {
            // A missing "ok" field, or one that is not a boolean, counts as not ok.
            const json::Value* ok = v.Find("ok");
            return ok && ok->type == json::Type::Bool && ok->boolean;
        }
        // Gives the panel's handle as decimal text, ready to splice after "window": in a request.
        std::string Panel() const { return std::to_string(HandleValue(m_panel)); }
        std::unique_ptr<LoopThread> m_loop;
        Hwnd m_panel = nullptr;
    };

    TEST_F(AutomationTest, ListsWindowsAndDescribesControls)
    {
        // The seq field sent with the request comes back unchanged in the reply.
        json::Value list = Ask(R"({"cmd":"list","seq":9})");
        ASSERT_TRUE(Ok(list));
        EXPECT_EQ(list.Find("seq")->number, 9);
        bool found = false;
        // Other windows may be listed too, so the panel is searched for by its caption.
        for (auto& w : list.Find("windows")->array) {
            found = found || w.Find("text")->string == "panel";
        }
        EXPECT_TRUE(found);
        json::Value tree = Ask(R"({"cmd":"tree","title":"panel"})");
        ASSERT_TRUE(Ok(tree));
        const auto& children = tree.Find("window")->Find("children")->array;
        // The children come in the template's order: button, list box, edit.
        ASSERT_EQ(children.size(), 3u);
        EXPECT_EQ(children[0].Find("class")->string, "Button");
        EXPECT_EQ(children[1].Find("rows")->array.size(), 3u);
        EXPECT_EQ(children[1].Find("rows")->array[2].Find("text")->string, "gamma");
        EXPECT_FALSE(Ok(Ask(R"({"cmd":"tree","title":"no such"})")));
        EXPECT_EQ(
            Ask(R"({"cmd":"text","title":"panel","control":999})").Find("error")->string, "no such control");
    }

    TEST_F(AutomationTest, ClickSelectAndTypeGoThroughTheInputPath)
    {
        ASSERT_TRUE(Ok(Ask(R"({"cmd":"click","window":)" + Panel() + R"(,"control":2001})")));
        // The click is counted by PanelProc, which shows it reached the dialog as a WM_COMMAND.
        EXPECT_EQ(g_clicks.load(), 1);
        // Rows are numbered from zero, so row 1 is "beta".
        ASSERT_TRUE(Ok(Ask(R"({"cmd":"select","window":)" + Panel() + R"(,"control":2002,"row":1})")));
        json::Value tree = Ask(R"({"cmd":"tree","window":)" + Panel() + "}");
        const auto& rows = tree.Find("window")->Find("children")->array[1].Find("rows")->array;
        EXPECT_TRUE(rows[1].Find("selected")->boolean);
        EXPECT_FALSE(rows[0].Find("selected")->boolean);
        // Row 7 lies past the three rows.
        EXPECT_EQ(Ask(R"({"cmd":"select","window":)" + Panel() + R"(,"control":2002,"row":7})")
                      .Find("error")
                      ->string,
            "no such row");
        ASSERT_TRUE(
            Ok(Ask(R"({"cmd":"type","window":)" + Panel() + R"(,"control":2003,"text":"Hi there"})")));
        EXPECT_EQ(Ask(R"({"cmd":"text","window":)" + Panel() + R"(,"control":2003})").Find("text")->string,
            "Hi there");
        // A disabled control cannot be clicked, as a user could not.
        m_loop->Run([this] { EnableWindow(GetDlgItem(m_panel, ID_PUSH), false); });
        EXPECT_EQ(Ask(R"({"cmd":"click","window":)" + Panel() + R"(,"control":2001})").Find("error")->string,
            "not clickable");
        // The count stays at 1, so the refused click sent nothing to the dialog.
        EXPECT_EQ(g_clicks.load(), 1);
    }

    TEST_F(AutomationTest, WaitsNoticesAndSnapshots)
    {
        // A successful wait reports the handle of the window it matched.
        json::Value w = Ask(R"({"cmd":"wait","for":"window","title":"panel","timeout_ms":1000})");
        ASSERT_TRUE(Ok(w));
        EXPECT_EQ(static_cast<uint32_t>(w.Find("handle")->number), HandleValue(m_panel));
        json::Value late = Ask(R"({"cmd":"wait","for":"window","title":"never","timeout_ms":60})");
        EXPECT_EQ(late.Find("error")->string, "timed out");
        // A timed-out wait reports how long it waited, which is at least the timeout.
        EXPECT_GE(late.Find("waited_ms")->number, 60);

        SetNoticeProvider(nullptr);
        EXPECT_EQ(Ask(R"({"cmd":"notices"})").Find("error")->string, "no notice provider");
        // The notices command only reads whatever the provider returns. Waiting for a notice
        // succeeds once that text contains "Two".
        SetNoticeProvider([] { return std::string("Welcome back. Two messages."); });
        EXPECT_EQ(Ask(R"({"cmd":"notices"})").Find("text")->string, "Welcome back. Two messages.");
        EXPECT_TRUE(Ok(Ask(R"({"cmd":"wait","for":"notice","text":"Two","timeout_ms":100})")));
        // The provider is cleared here so that later tests start without one.
        SetNoticeProvider(nullptr);

        json::Value snap = Ask(R"({"cmd":"snap","window":)" + Panel() + "}");
        ASSERT_TRUE(Ok(snap)) << snap.Find("error")->string;
        Rect r;
        GetWindowRect(m_panel, r);
        EXPECT_EQ(snap.Find("width")->number, r.Width());
        // The reply's width matches the window's own rectangle, and the image data is
        // base64-encoded PNG.
        EXPECT_EQ(snap.Find("png")->string.substr(0, 8), "iVBORw0K"); // the PNG signature in base64
    }

    // A long list in a window of its own, as the lobby has.
    intptr_t LobbyProc(Hwnd, uint32_t message, WParam, LParam)
    {
        // Only WM_INITDIALOG is claimed; the lobby handles no commands.
        return message == WM_INITDIALOG ? 1 : 0;
    }

    // Finds a control in a tree reply by its id, or returns nullptr. The reply must contain
    // "window" and "children", because those lookups are not checked.
    const json::Value* Child(const json::Value& tree, int id)
    {
        for (const json::Value& c : tree.Find("window")->Find("children")->array) {
            if (c.Find("id")->number == id) {
                return &c;
            }
        }
        return nullptr;
    }

    // Finds a window in a list reply by comparing handles as uint32_t, or returns nullptr if it is
    // not there.
    const json::Value* Listed(const json::Value& list, Hwnd hwnd)
    {
        for (const json::Value& w : list.Find("windows")->array) {
            if (static_cast<uint32_t>(w.Find("handle")->number) == HandleValue(hwnd)) {
                return &w;
            }
        }
        return nullptr;
    }

    TEST_F(AutomationTest, DragMinimiseRestoreAndTheStatesListShows)
    {
        constexpr int ID_USERS = 3001;
        // Two hundred rows are far more than the 120-unit-high list can show, so the list gets a
        // scroll bar to drag.
        constexpr int ROWS = 200;
        Hwnd lobby = nullptr;
        Hwnd users = nullptr;
        m_loop->Run([&] {
            DialogTemplate t;
            t.style = WS_POPUP | WS_VISIBLE;
            t.caption = "lobby";
            t.x = 150;
            t.y = 20;
            t.cx = 200;
            t.cy = 150;
            t.controls = { { CLASS_LISTVIEW, ID_USERS, "", 5, 5, 180, 120, WS_VISIBLE | LVS_REPORT } };
            lobby = CreateDialogParam(t, nullptr, LobbyProc, 0);
            users = GetDlgItem(lobby, ID_USERS);
            for (int c = 0; c < 2; ++c) {
                ListViewColumn column;
                column.mask = LVCF_TEXT | LVCF_WIDTH;
                column.text = const_cast<char*>(c == 0 ? "Name" : "Rating");
                column.width = c == 0 ? 120 : 60;
                ListViewInsertColumn(users, c, column);
            }
            for (int i = 0; i < ROWS; ++i) {
                std::string text = "player " + std::to_string(i);
                ListViewItem item;
                item.mask = LVIF_TEXT;
                item.item = i;
                item.text = text.data();
                ListViewInsertItem(users, item);
            }
        });
        ASSERT_TRUE(lobby && users);
        // target names the list view inside the lobby; window names only the lobby.
        const std::string target = R"("window":)" + std::to_string(HandleValue(lobby)) + R"(,"control":3001)";
        const std::string window = R"("window":)" + std::to_string(HandleValue(lobby));
        Rect list;
        GetWindowRect(users, list);
        Rect first;
        m_loop->Run([&] { SendMessage(users, LVM_GETITEMRECT, 0, reinterpret_cast<LParam>(&first)); });
        // The first row's top edge is taken as the height of the header above the rows.
        const int header = first.top;

        // The first column's divider, dragged 40 pixels right.
        const std::string y = std::to_string(header / 2);
        ASSERT_TRUE(Ok(
            Ask(R"({"cmd":"drag",)" + target + R"(,"x":120,"y":)" + y + R"(,"to_x":160,"to_y":)" + y + "}")));
        json::Value tree = Ask(R"({"cmd":"tree",)" + window + "}");
        const json::Value* described = Child(tree, ID_USERS);
        ASSERT_TRUE(described);
        // The new width is checked twice: in the tree reply and directly through
        // LVM_GETCOLUMNWIDTH.
        EXPECT_EQ(described->Find("columns")->array[0].Find("width")->number, 160);
        LResult width = 0;
        m_loop->Run([&] { width = SendMessage(users, LVM_GETCOLUMNWIDTH, 0, 0); });
        EXPECT_EQ(width, 160);

        // The scroll-bar thumb, from the top of its track to below the list.
        const json::Value* scroll = described->Find("scroll");
        ASSERT_TRUE(scroll);
        EXPECT_EQ(scroll->Find("top")->number, 0);
        EXPECT_EQ(scroll->Find("count")->number, ROWS);
        const int visible = static_cast<int>(scroll->Find("visible")->number);
        // A point 5 pixels in from the list's right edge, which falls on the vertical scroll bar.
        const std::string barX = std::to_string(list.Width() - 5);
        // The drag starts 3 pixels into the track, below the header and a 10-pixel arrow, where
        // the thumb rests at top 0. It ends 200 pixels below the list, so the thumb stops at the
        // end.
        ASSERT_TRUE(Ok(Ask(R"({"cmd":"drag",)" + target + R"(,"x":)" + barX + R"(,"y":)"
            + std::to_string(header + 10 + 3) + R"(,"to_x":)" + barX + R"(,"to_y":)"
            + std::to_string(list.Height() + 200) + "}")));
        tree = Ask(R"({"cmd":"tree",)" + window + "}");
        // At the end of the track, the last row shows at the bottom. For example, with 8 visible
        // rows the top row becomes 192.
        EXPECT_EQ(Child(tree, ID_USERS)->Find("scroll")->Find("top")->number, ROWS - visible);

        // Flashing while another window is active.
        m_loop->Run([&] {
            // Activating the panel keeps the lobby inactive, so its flashing is not cleared at
            // once.
            SetActiveWindow(m_panel);
            FlashWindow(lobby, true);
        });
        json::Value listed = Ask(R"({"cmd":"list"})");
        ASSERT_TRUE(Listed(listed, lobby));
        EXPECT_TRUE(Listed(listed, lobby)->Find("flashing")->boolean);
        EXPECT_FALSE(Listed(listed, lobby)->Find("minimised")->boolean);

        // Minimised as from the desktop: out of reach of clicks, back on restore.
        json::Value minimised = Ask(R"({"cmd":"minimise","title":"lobby"})");
        ASSERT_TRUE(Ok(minimised));
        EXPECT_TRUE(minimised.Find("minimised")->boolean);
        listed = Ask(R"({"cmd":"list"})");
        EXPECT_TRUE(Listed(listed, lobby)->Find("minimised")->boolean);
        // The same click target is refused while the lobby is minimised.
        EXPECT_EQ(Ask(R"({"cmd":"click",)" + target + "}").Find("error")->string, "not clickable");
        json::Value restored = Ask(R"({"cmd":"restore","title":"lobby"})");
        ASSERT_TRUE(Ok(restored));
        EXPECT_FALSE(restored.Find("minimised")->boolean);
        listed = Ask(R"({"cmd":"list"})");
        EXPECT_FALSE(Listed(listed, lobby)->Find("minimised")->boolean);
        EXPECT_TRUE(Listed(listed, lobby)->Find("active")->boolean);
        // Restoring makes the lobby active, and an active window no longer reports flashing.
        EXPECT_FALSE(Listed(listed, lobby)->Find("flashing")->boolean) << "restored and active: seen";
        // TearDown destroys only the panel, so the lobby is destroyed here.
        m_loop->Run([&] { DestroyWindow(lobby); });
    }

    // Reads one response line (bounded in time).
    std::string ReadLine(int fd)
    {
        std::string line;
        char c;
        // A 5-second receive timeout stops a missing reply from hanging the test. On timeout or
        // close, whatever was read so far is returned.
        timeval tv { 5, 0 };
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // Reading one byte at a time leaves anything after the newline in the socket for the next
        // call. The newline itself is not kept.
        while (::recv(fd, &c, 1, 0) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }

    TEST_F(AutomationTest, ServerSpeaksLinesOnAPrivateSocketAndCleansUp)
    {
        // The process id keeps the path apart from other test runs.
        std::string path = "/tmp/ow-window-test-" + std::to_string(::getpid()) + ".sock";
        ASSERT_EQ(StartAutomation(path), 0);
        EXPECT_NE(StartAutomation(path), 0); // one server at a time
        struct stat info { };
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        // The mode bits show only the owner may read or write the socket.
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // Copying at most size minus one bytes leaves the zeroed last byte as the terminator.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Two requests in one write, the second split in halves: one answer each, in order.
        std::string requests = "{\"cmd\":\"ping\",\"seq\":1}\n{\"cmd\":\"nonsense\"}\n{\"cmd\":\"pi";
        ASSERT_EQ(::send(fd, requests.data(), requests.size(), 0), static_cast<ssize_t>(requests.size()));
        EXPECT_NE(ReadLine(fd).find("\"seq\":1"), std::string::npos);
        EXPECT_NE(ReadLine(fd).find("unknown command"), std::string::npos);
        // The rest of the line ends in "\r\n", and it is still read as a complete ping.
        ASSERT_EQ(::send(fd, "ng\"}\r\n", 6, 0), 6);
        EXPECT_NE(ReadLine(fd).find("\"ok\":true"), std::string::npos);
        // An oversized line is refused once and skipped; the connection lives on.
        std::string huge(json::JSON_MAX_INPUT + 10, 'x');
        huge += "\n{\"cmd\":\"ping\"}\n";
        size_t sent = 0;
        // send may write only part of a large buffer, so it is repeated until every byte has gone.
        while (sent < huge.size()) {
            ssize_t n = ::send(fd, huge.data() + sent, huge.size() - sent, 0);
            ASSERT_GT(n, 0);
            sent += static_cast<size_t>(n);
        }
        // The long line gets exactly one error reply, and the next line read is the ping's answer.
        EXPECT_NE(ReadLine(fd).find("request too long"), std::string::npos);
        EXPECT_NE(ReadLine(fd).find("\"ok\":true"), std::string::npos);

        // Stopping ends the open connection and removes the socket file.
        StopAutomation();
        char c;
        // After the stop, recv sees the connection closed or fails; either way, no byte arrives.
        EXPECT_LE(::recv(fd, &c, 1, 0), 0);
        ::close(fd);
        EXPECT_NE(::access(path.c_str(), F_OK), 0);
        // A stale socket file left behind is replaced; a regular file is not.
        {
            // Binding creates a socket file at the path with no server listening on it, which is a
            // stale socket.
            int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::close(stale);
        }
        EXPECT_EQ(StartAutomation(path), 0);
        StopAutomation();
        // A regular file at the path makes the start fail and is left in place, so the test
        // removes it afterwards.
        FILE* f = std::fopen(path.c_str(), "w");
        std::fclose(f);
        EXPECT_NE(StartAutomation(path), 0);
        ::unlink(path.c_str());
    }

} // namespace
} // namespace window_test
