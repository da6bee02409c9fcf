// The player filter panel in the real agent, as a user reaches it: an agent
// hosting a session on loopback opens its lobby, and the lobby's filter
// button opens the panel against the lobby's left edge with the two counts;
// a toggle lights, and Escape closes the panel. Driven with orbweave-ctl.
#include "agent/resources/dialogs.h"
#include "agent_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* LOBBY_TITLE = "OrbWeave Lobby";

// The rectangle and handle of the first visible window of `windowClass` whose
// text is `text`, from a "list --json" answer; handle 0 when none.
struct Shown {
    long handle = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
Shown FindWindow(const std::string& list, const std::string& windowClass, const std::string& text)
{
    Shown shown;
    const std::string marker = "\"class\":\"" + windowClass + "\"";
    for (size_t at = list.find(marker); at != std::string::npos; at = list.find(marker, at + 1)) {
        size_t begin = list.rfind('{', at);
        size_t end = list.find('}', at);
        std::string window = list.substr(begin, end - begin + 1);
        if (window.find("\"text\":\"" + text + "\"") == std::string::npos
            || window.find("\"visible\":true") == std::string::npos)
            continue;
        std::sscanf(window.c_str() + window.find("\"handle\":"), "\"handle\":%ld", &shown.handle);
        std::sscanf(window.c_str() + window.find("\"rect\":["), "\"rect\":[%d,%d,%d,%d]", &shown.left,
            &shown.top, &shown.right, &shown.bottom);
        return shown;
    }
    return shown;
}

TEST(FilterPanelProcess, OpensBesideTheLobbyCountsAndClosesWithEscape)
{
    e2e::LoopbackSocket reserved(false); // the session's port, kept from parallel tests
    ASSERT_NE(reserved.Port(), 0);
    e2e::AgentRun run("filters");
    ASSERT_TRUE(run.Ready());
    run.WriteSettings("AutoHost=1\nPort=" + std::to_string(reserved.Port()) + "\n");
    auto game = run.Game("record Alice\nquit\n");
    ASSERT_EQ(game.exitCode, 0) << game.out << game.err;
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitForLog("Everything worked")) << run.Log();

    ASSERT_EQ(run.Ctl({ "double-click", "--class", "wdl_WindowClass" }).exitCode, 0);
    ASSERT_EQ(run.Ctl({ "wait", "window", "--title", LOBBY_TITLE, "--timeout", "15000" }).exitCode, 0);
    auto click = run.Ctl(
        { "--title", LOBBY_TITLE, "--control", std::to_string(agent::resources::IDC_LOBBY_FILTER), "click" });
    ASSERT_EQ(click.exitCode, 0) << click.err;

    std::string list = run.Ctl({ "list", "--json" }).out;
    Shown lobby = FindWindow(list, "#32770", LOBBY_TITLE);
    Shown panel = FindWindow(list, "#32770", "");
    ASSERT_NE(panel.handle, 0) << list;
    EXPECT_EQ(panel.right, lobby.left);
    EXPECT_EQ(panel.top, lobby.top);
    EXPECT_EQ(panel.right - panel.left, 120);
    EXPECT_EQ(panel.bottom - panel.top, 420);

    const std::string window = std::to_string(panel.handle);
    // Alice alone: one player in the session, her own row in the list.
    EXPECT_EQ(run.Ctl({ "--window", window, "--control", "1153", "text" }).out, "1\n");
    EXPECT_EQ(run.Ctl({ "--window", window, "--control", "1154", "text" }).out, "1\n");
    // Her own row passes every filter, so the list keeps it.
    ASSERT_EQ(run.Ctl({ "--window", window, "--control", "1155", "click" }).exitCode, 0);
    EXPECT_EQ(
        run.Ctl({ "--window", window, "--control", "1154", "wait", "text", "--text", "1" }).exitCode, 0);

    ASSERT_EQ(run.Ctl({ "--window", window, "key", "Escape" }).exitCode, 0);
    EXPECT_EQ(run.Ctl({ "wait", "gone", "--window", window, "--timeout", "10000" }).exitCode, 0);
    EXPECT_NE(FindWindow(run.Ctl({ "list", "--json" }).out, "#32770", LOBBY_TITLE).handle, 0);
}

} // namespace
