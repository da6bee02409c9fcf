// The preferences dialog in the real agent, as a user reaches it: the agent
// window's popup menu, Preferences, "Options...". Driven with orbweave-ctl
// over the automation socket, headless, with a registry file and badge file
// of the test's own: Apply stores AutoStart in the registry file, a second
// "Options..." while the dialog is open leaves one dialog, and Delete All
// keeps the reputation badges in the badge file.
#include "agent_run.h"
#include "popup_menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int IDM_OPTIONS = 40012;
constexpr const char* REGISTRY_KEY_LINE = "[Software\\Halvorsoft\\Quarn: The Conclave]";

std::string LittleEndian(uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A badge file: the count, then 16-byte names and 32-bit kinds.
std::string BadgeFile(const std::vector<std::pair<std::string, uint32_t>>& entries)
{
    std::string bytes = LittleEndian(static_cast<uint32_t>(entries.size()));
    for (const auto& [name, kind] : entries) {
        std::string field = name;
        field.resize(16, '\0');
        bytes += field + LittleEndian(kind);
    }
    return bytes;
}

class PreferencesDialogProcess : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_run.Ready());
        // Nothing listens on the lobby server's port, should anything connect.
        m_run.WriteSettings("Server=127.0.0.1\nPort=" + std::to_string(m_refusing.Port()) + "\n");
        std::filesystem::create_directories(m_run.Dir() + "/OrbWeave");
        // Options: auto-connect off, system messages and sounds on.
        std::string options = LittleEndian(90) + LittleEndian(0) + LittleEndian(0) + LittleEndian(1)
            + LittleEndian(1) + LittleEndian(292) + LittleEndian(125) + LittleEndian(137) + LittleEndian(58);
        std::ofstream(m_run.Dir() + "/OrbWeave/OrbWeave_Options.dat", std::ios::binary) << options;
        std::ofstream(m_run.Dir() + "/OrbWeave/Badges.dat", std::ios::binary)
            << BadgeFile({ { "Alice", 1 }, { "Gus", 2 }, { "Bob", 7 } });
        std::ofstream(m_run.Dir() + "/registry") << "# OrbWeave registry 1\n"
                                                 << REGISTRY_KEY_LINE << "\nOrbWeave=\"off\"\n";
        ASSERT_TRUE(m_run.Start());
    }

    // "Options..." of the agent window's popup menu.
    void ChooseOptions()
    {
        std::string popup;
        std::string submenu;
        std::string error = e2e::OpenPreferencesMenu(
            [this](std::vector<std::string> args) { return m_run.Ctl(std::move(args)); }, popup, submenu);
        ASSERT_TRUE(error.empty()) << error;
        auto click = m_run.Ctl({ "click", "--window", submenu, "--item", std::to_string(IDM_OPTIONS) });
        ASSERT_EQ(click.exitCode, 0) << click.err;
        auto shown = m_run.Ctl({ "wait", "window", "--class", "#32770", "--timeout", "10000" });
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
    }

    e2e::RunResult Dialog(std::vector<std::string> args)
    {
        args.insert(args.begin(), { "--class", "#32770" });
        return m_run.Ctl(std::move(args));
    }

    // How many visible dialogs the agent shows.
    int VisibleDialogs()
    {
        std::string list = m_run.Ctl({ "list", "--json" }).out;
        int count = 0;
        for (size_t at = list.find("\"class\":\"#32770\""); at != std::string::npos;
             at = list.find("\"class\":\"#32770\"", at + 1)) {
            size_t end = list.find('}', at);
            if (list.substr(at, end - at).find("\"visible\":true") != std::string::npos)
                ++count;
        }
        return count;
    }

    e2e::LoopbackSocket m_refusing { false };
    e2e::AgentRun m_run { "prefs" };
};

TEST_F(PreferencesDialogProcess, ApplyStoresAutoStartInTheRegistryFile)
{
    ChooseOptions();
    EXPECT_EQ(Dialog({ "text", "--control", "1081" }).out, e2e::ShippedText("PREFDLG", 13) + "\n");
    auto box = Dialog({ "tree", "--control", "1081", "--json" });
    EXPECT_NE(box.out.find("\"checked\":0"), std::string::npos) << box.out;
    auto list = Dialog({ "tree", "--control", "1130", "--json" });
    for (const char* name : { "Alice", "Gus", "Bob" })
        EXPECT_NE(list.out.find(std::string("\"text\":\"") + name + "\""), std::string::npos) << list.out;

    ASSERT_EQ(Dialog({ "click", "--control", "1081" }).exitCode, 0);
    ASSERT_EQ(Dialog({ "click", "--control", "1" }).exitCode, 0);
    ASSERT_EQ(m_run.Ctl({ "wait", "gone", "--class", "#32770", "--timeout", "10000" }).exitCode, 0);
    std::string registry = e2e::ReadFile(m_run.Dir() + "/registry");
    EXPECT_NE(registry.find("OrbWeave=\"on\""), std::string::npos) << registry;
}

TEST_F(PreferencesDialogProcess, ASecondOptionsRaisesTheDialogAndDeleteAllKeepsReputationBadges)
{
    ChooseOptions();
    ChooseOptions();
    EXPECT_EQ(VisibleDialogs(), 1);

    ASSERT_EQ(Dialog({ "click", "--control", "1132" }).exitCode, 0);
    auto list = Dialog({ "tree", "--control", "1130", "--json" });
    EXPECT_NE(list.out.find("\"text\":\"Gus\""), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("\"text\":\"Alice\""), std::string::npos) << list.out;
    EXPECT_EQ(e2e::ReadFile(m_run.Dir() + "/OrbWeave/Badges.dat"), BadgeFile({ { "Gus", 2 } }));

    ASSERT_EQ(Dialog({ "key", "Escape" }).exitCode, 0);
    ASSERT_EQ(m_run.Ctl({ "wait", "gone", "--class", "#32770", "--timeout", "10000" }).exitCode, 0);
    // Escape is Cancel: AutoStart stays as it was.
    EXPECT_NE(e2e::ReadFile(m_run.Dir() + "/registry").find("OrbWeave=\"off\""), std::string::npos);
}

} // namespace
