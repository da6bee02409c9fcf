// End to end: a headless program with an automation socket, driven only by
// orbweave-ctl as separate processes (tree, type, click, text, snap, key,
// wait), including the answers a script sees when something is wrong.
#include "automation_process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace {

namespace fs = std::filesystem;

const std::string CTL = OW_BINARY_DIR "/bin/orbweave-ctl";
const std::string DEMO = OW_BINARY_DIR "/tests/programs/automation_demo";
constexpr const char* TITLE = "Automation demo";

// A decoded picture, its pixels row after row from the top, `width * height` of them.
struct Png {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB
};

bool LoadPng(const std::string& path, Png& out)
{
    int channels = 0;
    // The last argument asks stb for three bytes a pixel whatever the file holds, so an alpha
    // channel is dropped and `channels` is only the file's own count, not used after. A null
    // result means stb could not read the file.
    stbi_uc* rgb = stbi_load(path.c_str(), &out.width, &out.height, &channels, 3);
    if (!rgb)
        return false;
    // The cast to size_t comes before the multiplication, so the pixel count is worked out in
    // size_t rather than in int.
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = (uint32_t(rgb[i * 3]) << 16) | (uint32_t(rgb[i * 3 + 1]) << 8) | rgb[i * 3 + 2];
    stbi_image_free(rgb);
    return true;
}

class AutomationCtl : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(e2e::IsExecutable(CTL)) << CTL << " is not built";
        ASSERT_TRUE(e2e::IsExecutable(DEMO)) << DEMO << " is not built";
        m_socket = m_dir + "/automation.sock";
        // The namespace carries the test binary's process id, so two test binaries running at once
        // keep their named objects apart. The SDL audio driver is set to dummy so the headless
        // demo needs no sound device.
        m_env = e2e::EnvironmentWith(
            { "ORBWEAVE_DISPLAY=headless", "ORBWEAVE_SCREEN=800x600", "ORBWEAVE_AUTOMATION=" + m_socket,
                std::string("ORBWEAVE_NS=ow-ctl-e2e-").append(std::to_string(getpid())),
                "SDL_AUDIODRIVER=dummy" });
    }

    void TearDown() override { m_demo.Stop(3000); }

    // Runs orbweave-ctl with the socket from the environment.
    e2e::RunResult Ctl(std::vector<std::string> args)
    {
        args.insert(args.begin(), CTL);
        return e2e::Run(args, m_env, 20000);
    }

    // The demo prints "ready" on its output; waiting for that line keeps every orbweave-ctl call
    // after the program is there to answer.
    void StartDemo()
    {
        ASSERT_TRUE(m_demo.Start({ DEMO }, m_env));
        std::string line;
        ASSERT_TRUE(m_demo.WaitForLine("ready", 15000, line)) << m_demo.Errors();
    }

    test_support::TempFolder m_folder { "ow-ctl-e2e" };
    std::string m_dir = m_folder.String();
    std::string m_socket;
    std::vector<std::string> m_env;
    e2e::ChildProcess m_demo;
};

TEST_F(AutomationCtl, TreeTypeClickTextSnapAndClose)
{
    StartDemo();
    auto waited = Ctl({ "wait", "window", "--title", TITLE, "--timeout", "5000" });
    ASSERT_EQ(waited.exitCode, 0) << waited.err;
    EXPECT_NE(waited.out.find("handle"), std::string::npos) << waited.out;

    auto tree = Ctl({ "tree", "--title", TITLE });
    ASSERT_EQ(tree.exitCode, 0) << tree.err;
    EXPECT_NE(tree.out.find("Edit id=1002"), std::string::npos) << tree.out;
    EXPECT_NE(tree.out.find("Button id=1003"), std::string::npos) << tree.out;
    EXPECT_NE(tree.out.find("\"Echo\""), std::string::npos) << tree.out;

    auto typed = Ctl({ "type", "--title", TITLE, "--control", "1002", "hello" });
    ASSERT_EQ(typed.exitCode, 0) << typed.err;
    auto clicked = Ctl({ "click", "--title", TITLE, "--control-text", "Echo" });
    ASSERT_EQ(clicked.exitCode, 0) << clicked.err;
    // `wait text` polls until control 1004 shows the echo, so the `text` call after it reads a
    // settled value and not one from before the click.
    auto echoed = Ctl({ "wait", "text", "--title", TITLE, "--control", "1004", "--text", "echo: hello" });
    ASSERT_EQ(echoed.exitCode, 0) << echoed.err;
    auto text = Ctl({ "text", "--title", TITLE, "--control", "1004" });
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out, "echo: hello\n");

    // The dialog's snapshot has the window's size and shows more than a fill.
    std::string dialogPng = m_dir + "/dialog.png";
    auto snap = Ctl({ "snap", "--title", TITLE, "--out", dialogPng });
    ASSERT_EQ(snap.exitCode, 0) << snap.err;
    // `--json` goes before the command as an option of orbweave-ctl itself. The first "rect" found
    // is taken as the dialog's own, as [left, top, right, bottom]; for example, [100,50,500,350]
    // means a 400 x 300 snapshot.
    auto json = Ctl({ "--json", "tree", "--title", TITLE });
    ASSERT_EQ(json.exitCode, 0) << json.err;
    int left = 0, top = 0, right = 0, bottom = 0;
    size_t rect = json.out.find("\"rect\":[");
    ASSERT_NE(rect, std::string::npos) << json.out;
    ASSERT_EQ(
        std::sscanf(json.out.c_str() + rect, "\"rect\":[%d,%d,%d,%d]", &left, &top, &right, &bottom), 4);
    Png dialog;
    ASSERT_TRUE(LoadPng(dialogPng, dialog));
    EXPECT_EQ(dialog.width, right - left);
    EXPECT_EQ(dialog.height, bottom - top);
    // After sorting, `std::unique` leaves one entry per colour, so the count is the number of
    // distinct colours. A plain fill with a border would give at most two, so more than two shows
    // drawn content.
    std::vector<uint32_t> colours(dialog.pixels);
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 2);

    // The screen snapshot is the headless screen, with the dialog on it.
    std::string screenPng = m_dir + "/screen.png";
    ASSERT_EQ(Ctl({ "snap", "--screen", "--out", screenPng }).exitCode, 0);
    Png screen;
    ASSERT_TRUE(LoadPng(screenPng, screen));
    EXPECT_EQ(screen.width, 800);
    EXPECT_EQ(screen.height, 600);
    // The pixel compared is at the middle column, two rows above the dialog's bottom edge, and is
    // looked up on the 800-pixel-wide screen at the dialog's offset. With top 50, left 100 and a
    // 400 x 300 dialog, that is cx 200 and cy 298, screen index 348 * 800 + 300.
    int cx = dialog.width / 2;
    int cy = dialog.height - 2;
    EXPECT_EQ(screen.pixels[static_cast<size_t>(top + cy) * 800 + left + cx],
        dialog.pixels[static_cast<size_t>(cy) * dialog.width + cx]);

    // Escape closes the dialog, which ends the program normally. The program
    // may be gone before its answer is written, so only its ending counts.
    (void)Ctl({ "key", "Escape", "--title", TITLE });
    EXPECT_EQ(m_demo.WaitExit(10000), 0) << m_demo.Errors();
    // The socket file goes away with a normal end of the program.
    EXPECT_FALSE(fs::exists(m_socket));
}

TEST_F(AutomationCtl, ScriptsGetClearErrorsAndExitCodes)
{
    StartDemo();
    // One failing call, with the exit code it must give and a piece of text its error output must
    // hold. The table gives code 1 for an unknown window or control, 2 for a bad command line, 3
    // when nothing answers at the socket and 4 when a wait runs out.
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* stderrText;
    };
    const Row rows[] = {
        { "unknown window", { "click", "--title", "No such window" }, 1, "no such window" },
        { "unknown control", { "text", "--title", TITLE, "--control", "4242" }, 1, "no such control" },
        { "wait runs out", { "wait", "window", "--title", "Never", "--timeout", "300" }, 4, "timed out" },
        { "no program at the socket", { "--socket", "/tmp/ow-no-such-socket", "ping" }, 3, "cannot connect" },
        { "bad command line", { "select", "--title", TITLE }, 2, "--row" },
        { "unknown command", { "fly" }, 2, "unknown command" },
    };
    // Every row runs against the same demo process, one after another, so each failure has to
    // leave the program able to answer the next call.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = Ctl(row.args);
        EXPECT_EQ(result.exitCode, row.exitCode) << result.out << result.err;
        EXPECT_NE(result.err.find(row.stderrText), std::string::npos) << result.err;
    }
    // After all that the program still answers.
    auto ping = Ctl({ "ping" });
    EXPECT_EQ(ping.exitCode, 0) << ping.err;
    // `ping` answers "pid " followed by the program's process id, which must be the id of the
    // child this test started.
    EXPECT_EQ(ping.out, std::string("pid ").append(std::to_string(m_demo.Pid())).append("\n"));
}

} // namespace
