// Dialogs: a modal dialog on a worker thread ended from another thread, the
// owner disabled meanwhile, Enter, Escape and Tab, owner-drawn button states,
// dialog units, and message box answers.
#include "tests/window/window_test_support.h"

#include "platform/window/controls.h"
#include "platform/window/dialog.h"

#include <gtest/gtest.h>

namespace window_test {
namespace {

    // Exercises the dialog layer against the headless backend: a shared log records what
    // TestDialogProc sees, TestTemplate builds one four-control dialog, and each test drives that
    // dialog by modal loop, modeless pump or injected input, then checks the log or the returned
    // answer. The log is written from whichever thread runs the dialog and read from the test
    // thread, so every access holds its mutex. SetUp clears the log before each test, and the
    // table-driven key test calls it again per row. Modal tests need a second thread to type or
    // end the dialog because DialogBoxParam blocks its caller.
    constexpr int ID_DEFAULT = 1001;
    constexpr int ID_OTHER = 1002;
    constexpr int ID_EDIT = 1003;
    constexpr int ID_DRAWN = 1004;

    // State shared between TestDialogProc and the tests; endOnCommand chooses whether a button
    // click ends the dialog or only gets recorded, so tests that inspect a live dialog set it to
    // false.
    struct DialogLog {
        std::mutex mutex;
        std::vector<int> commands;
        std::vector<std::pair<uint32_t, uint32_t>> draws; // action, state
        std::thread::id initThread;
        bool endOnCommand = true;
    };
    DialogLog g_dialog;

    // Records the initialising thread, every BN_CLICKED id and every owner-draw request, and
    // answers 1 for the messages it handles and 0 otherwise so the dialog manager does its default
    // work.
    intptr_t TestDialogProc(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam)
    {
        switch (message) {
        case WM_INITDIALOG: {
            std::lock_guard lock(g_dialog.mutex);
            g_dialog.initThread = std::this_thread::get_id();
            return 1;
        }
        case WM_COMMAND: {
            // Only clicks are logged, so typing in the edit never adds to commands.
            if (HiWord(wParam) != BN_CLICKED) {
                return 0; // edit notifications and the like
            }
            int id = static_cast<int>(LoWord(wParam));
            bool end = false;
            {
                std::lock_guard lock(g_dialog.mutex);
                g_dialog.commands.push_back(id);
                end = g_dialog.endOnCommand;
            }
            // EndDialog is called outside the lock so the log's mutex is not held while the dialog
            // tears down.
            if (end) {
                EndDialog(dialog, id);
            }
            return 1;
        }
        case WM_DRAWITEM: {
            auto* dis = reinterpret_cast<const DrawItemStruct*>(lParam);
            std::lock_guard lock(g_dialog.mutex);
            g_dialog.draws.push_back({ dis->itemAction, dis->itemState });
            return 1;
        }
        default:
            return 0;
        }
    }

    // The controls are laid out in dialog units, and their order is the Tab ring: edit, Other,
    // Default, then the owner-drawn button, all with WS_TABSTOP.
    DialogTemplate TestTemplate()
    {
        DialogTemplate t;
        t.style = WS_POPUP | WS_VISIBLE;
        t.cx = 200;
        t.cy = 100;
        t.caption = "test dialog";
        t.controls = {
            { CLASS_EDIT, ID_EDIT, "", 10, 10, 100, 12,
                WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL },
            { CLASS_BUTTON, ID_OTHER, "Other", 10, 40, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON },
            { CLASS_BUTTON, ID_DEFAULT, "Default", 70, 40, 50, 14,
                WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON },
            { CLASS_BUTTON, ID_DRAWN, "", 130, 40, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW },
        };
        return t;
    }

    class DialogTest : public ::testing::Test {
    protected:
        static void SetUpTestSuite() { EnsureHeadless(); }
        void SetUp() override
        {
            std::lock_guard lock(g_dialog.mutex);
            g_dialog.commands.clear();
            g_dialog.draws.clear();
            g_dialog.endOnCommand = true;
        }
    };

    // WS_VISIBLE is dropped so the dialog is only measured, never shown. Horizontal units are a
    // quarter of the base width and vertical ones an eighth of the base height: with a base of 8
    // by 16, x = 10 gives 20 pixels, y = 40 gives 80, and cx = 50 gives 100.
    TEST_F(DialogTest, DialogUnitsFollowTheTemplateFont)
    {
        DialogTemplate t = TestTemplate();
        t.style = WS_POPUP;
        Hwnd dialog = CreateDialogParam(t, nullptr, TestDialogProc, 0);
        ASSERT_TRUE(dialog);
        Size bu = DialogBaseUnits(GetWindowFont(dialog).get());
        ASSERT_GT(bu.width, 0);
        Rect r;
        GetWindowRect(GetDlgItem(dialog, ID_OTHER), r);
        Rect dr;
        GetWindowRect(dialog, dr);
        EXPECT_EQ(r.left - dr.left, 10 * bu.width / 4);
        EXPECT_EQ(r.top - dr.top, 40 * bu.height / 8);
        EXPECT_EQ(r.Width(), 50 * bu.width / 4);
        DestroyWindow(dialog);
    }

    TEST_F(DialogTest, ModalDialogOnWorkerEndedFromAnotherThreadReenablesOwner)
    {
        // The owner is created on the test thread, so only this thread's pumping can answer the
        // WM_ENABLE that the worker sends it.
        Hwnd owner = CreateWindowEx(
            0, "ow_test_loop", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, 0, nullptr);
        ASSERT_TRUE(owner);
        // -5 is a sentinel that DialogBoxParam never returns here, so a change shows the modal
        // loop has ended.
        std::atomic<intptr_t> result { -5 };
        std::atomic<Hwnd> dialogSeen { nullptr };
        std::thread worker([&] { result = DialogBoxParam(TestTemplate(), owner, TestDialogProc, 0); });
        // The owner is disabled while the dialog runs (we pump: EnableWindow sends
        // WM_ENABLE to our window from the worker).
        ASSERT_TRUE(PumpUntil([&] {
            dialogSeen = FindWindow(CLASS_DIALOG, "test dialog");
            return dialogSeen.load() && !IsWindowEnabled(owner);
        }));
        // Another thread ends it the way the program's receive side does.
        std::thread ender(
            [&] { SendMessage(dialogSeen.load(), WM_COMMAND, MakeWParam(IDOK, BN_CLICKED), 0); });
        ender.join();
        // The test thread keeps pumping while the dialog closes, so re-enabling the owner can
        // deliver WM_ENABLE here as well.
        ASSERT_TRUE(PumpUntil([&] { return result.load() != -5; }));
        worker.join();
        EXPECT_EQ(result.load(), IDOK);
        EXPECT_FALSE(IsWindow(dialogSeen.load()));
        EXPECT_TRUE(IsWindowEnabled(owner));
        {
            std::lock_guard lock(g_dialog.mutex);
            EXPECT_NE(g_dialog.initThread, std::this_thread::get_id()); // it ran on the worker
        }
        DestroyWindow(owner);
    }

    TEST_F(DialogTest, EndDialogFromAnotherThreadEndsTheLoop)
    {
        std::atomic<intptr_t> result { -5 };
        std::thread worker([&] { result = DialogBoxParam(TestTemplate(), nullptr, TestDialogProc, 0); });
        Hwnd dialog = nullptr;
        // Polls for up to 500 rounds of 5 ms without pumping; with no owner, the worker never
        // needs this thread to answer a message.
        for (int i = 0; i < 500 && !dialog; ++i) {
            dialog = FindWindow(CLASS_DIALOG, "test dialog");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(dialog);
        // EndDialog is called on the test thread although the dialog's loop runs on the worker;
        // its value argument becomes DialogBoxParam's result.
        EXPECT_EQ(EndDialog(dialog, 77), WINDOW_OK);
        worker.join();
        EXPECT_EQ(result.load(), 77);
    }

    struct KeyRow {
        const char* name;
        std::vector<uint32_t> keys; // virtual keys pressed in order
        int expected;
    };

    // Each row starts with the focus on the edit. Four Tabs go Other, Default, drawn, then back to
    // the edit, so Enter there presses the default button again.
    TEST_F(DialogTest, EnterEscapeAndTabDriveTheDialog)
    {
        const KeyRow rows[] = {
            { "enter presses the default button", { VK_RETURN }, ID_DEFAULT },
            { "escape cancels", { VK_ESCAPE }, IDCANCEL },
            { "tab to a push button, enter presses it", { VK_TAB, VK_RETURN }, ID_OTHER },
            { "tab round the ring back to the edit", { VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_RETURN },
                ID_DEFAULT },
            { "space presses the focused button", { VK_TAB, VK_SPACE }, ID_OTHER },
        };
        for (const KeyRow& row : rows) {
            SCOPED_TRACE(row.name);
            // Resets the log per row, because TEST_F runs SetUp only once for the whole table.
            SetUp();
            Helper driver([&] {
                // InjectKey sends to the active window, so typing waits until the modal dialog is
                // active; on timeout the driver gives up and the row fails on its result.
                if (!WaitForActiveWindow(CLASS_DIALOG)) {
                    return;
                }
                for (uint32_t key : row.keys) {
                    // Keys other than these four get character 0, so InjectKey sends no Char event
                    // for them.
                    uint32_t ch = key == VK_RETURN ? '\r'
                        : key == VK_ESCAPE         ? 0x1B
                        : key == VK_TAB            ? '\t'
                        : key == VK_SPACE          ? ' '
                                                   : 0;
                    InjectKey(key, ch);
                }
            });
            // Blocks until a key ends the dialog; the answer is the id that TestDialogProc passed
            // to EndDialog.
            intptr_t result = DialogBoxParam(TestTemplate(), nullptr, TestDialogProc, 0);
            EXPECT_EQ(result, row.expected);
        }
    }

    TEST_F(DialogTest, OwnerDrawnButtonIsAskedForEachActionAndState)
    {
        DialogTemplate t = TestTemplate();
        // The full template keeps WS_VISIBLE so the owner-drawn button is painted and can be
        // clicked.
        Hwnd dialog = CreateDialogParam(t, nullptr, TestDialogProc, 0);
        ASSERT_TRUE(dialog);
        {
            std::lock_guard lock(g_dialog.mutex);
            // Set after creation, before the click, so the press is logged without ending the
            // dialog.
            g_dialog.endOnCommand = false;
        }
        Hwnd drawn = GetDlgItem(dialog, ID_DRAWN);
        // Forces the first paint so the ODA_DRAWENTIRE entry comes before any click-driven
        // entries.
        UpdateWindow(dialog);
        InjectClick(drawn);
        // Injected input reaches the dialog only while this thread pumps; the click's BN_CLICKED
        // marks that the press and release have both been drawn.
        ASSERT_TRUE(PumpUntil([&] {
            std::lock_guard lock(g_dialog.mutex);
            return !g_dialog.commands.empty();
        }));
        // Disabling the focused button produces the last two expected draws, which UpdateWindow
        // flushes synchronously.
        EnableWindow(drawn, false);
        UpdateWindow(dialog);
        std::vector<std::pair<uint32_t, uint32_t>> draws;
        std::vector<int> commands;
        {
            std::lock_guard lock(g_dialog.mutex);
            // The vectors are copied under the lock so the comparisons below run without holding
            // it.
            draws = g_dialog.draws;
            commands = g_dialog.commands;
        }
        using P = std::pair<uint32_t, uint32_t>;
        std::vector<P> expected {
            { ODA_DRAWENTIRE, 0 }, // first paint
            { ODA_FOCUS, ODS_FOCUS }, // the press gives it the focus
            { ODA_SELECT, ODS_SELECTED | ODS_FOCUS }, // pressed
            { ODA_SELECT, ODS_FOCUS }, // released, keeps the focus
            { ODA_FOCUS, ODS_DISABLED }, // disabling takes the focus away
            { ODA_DRAWENTIRE, ODS_DISABLED }, // and it is drawn disabled
        };
        EXPECT_EQ(draws, expected);
        // Exactly one click was logged, so the press produced a single BN_CLICKED.
        EXPECT_EQ(commands, std::vector<int> { ID_DRAWN });
        DestroyWindow(dialog);
    }

    TEST_F(DialogTest, ModelessDialogTakesKeysThroughIsDialogMessage)
    {
        // Created without a modal loop, the dialog gets keyboard handling only when the pump below
        // routes messages through IsDialogMessage.
        Hwnd dialog = CreateDialogParam(TestTemplate(), nullptr, TestDialogProc, 0);
        ASSERT_TRUE(dialog);
        {
            std::lock_guard lock(g_dialog.mutex);
            // Escape is expected as a logged IDCANCEL while the dialog stays alive for
            // DestroyWindow.
            g_dialog.endOnCommand = false;
        }
        // InjectKey targets the active window, so the dialog must be active before Escape is
        // injected.
        ASSERT_EQ(GetActiveWindow(), dialog);
        InjectKey(VK_ESCAPE, 0x1B);
        Msg msg;
        ASSERT_TRUE(PumpUntil([&] {
            while (PeekMessage(msg, PM_REMOVE)) {
                // IsDialogMessage consumes the Escape and turns it into WM_COMMAND IDCANCEL; any
                // other message is dispatched normally.
                if (!IsDialogMessage(dialog, msg)) {
                    DispatchMessage(msg);
                }
            }
            std::lock_guard lock(g_dialog.mutex);
            return !g_dialog.commands.empty();
        }));
        std::lock_guard lock(g_dialog.mutex);
        EXPECT_EQ(g_dialog.commands, std::vector<int> { IDCANCEL });
        DestroyWindow(dialog);
    }

    // A key of 0 means no key is injected and the button with clickId is clicked instead.
    struct BoxRow {
        const char* name;
        uint32_t type;
        uint32_t key; // 0: click the button below
        int clickId;
        int expected;
    };

    TEST_F(DialogTest, MessageBoxAnswers)
    {
        // An OK-only box answers IDOK even to Escape, Enter takes the first button unless
        // MB_DEFBUTTON2 moves the default to the second, and a Yes/No/Cancel box answers IDCANCEL
        // to Escape.
        const BoxRow rows[] = {
            { "ok box: enter", MB_OK | MB_ICONERROR, VK_RETURN, 0, IDOK },
            { "ok box: escape answers ok", MB_OK, VK_ESCAPE, 0, IDOK },
            { "yes/no/cancel: escape", MB_YESNOCANCEL | MB_ICONINFORMATION, VK_ESCAPE, 0, IDCANCEL },
            { "yes/no/cancel: click no", MB_YESNOCANCEL, 0, IDNO, IDNO },
            { "yes/no/cancel: enter takes yes", MB_YESNOCANCEL, VK_RETURN, 0, IDYES },
            { "second default", MB_YESNO | MB_DEFBUTTON2, VK_RETURN, 0, IDNO },
        };
        for (const BoxRow& row : rows) {
            SCOPED_TRACE(row.name);
            Helper driver([&] {
                Hwnd box = WaitForActiveWindow(CLASS_DIALOG);
                if (!box) {
                    return;
                }
                if (row.key) {
                    // Rows use only Enter or Escape, so the character is chosen between those two.
                    InjectKey(row.key, row.key == VK_RETURN ? '\r' : 0x1B);
                } else {
                    InjectClick(GetDlgItem(box, row.clickId));
                }
            });
            // MessageBox blocks this thread until the driver answers it; it does not use
            // TestDialogProc, so the log is not involved.
            EXPECT_EQ(MessageBox(nullptr, "Something happened.", "Caption", row.type), row.expected);
        }
    }

} // namespace
} // namespace window_test
