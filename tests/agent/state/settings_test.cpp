// The settings file "Orbweave.ini" and the AutoStart registry value.
#include "agent/state/settings.h"

#include "agent/state/gpd.h"
#include "platform/kernel/registry.h"
#include "tests/agent/state/temp_dir_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace agent::core;

namespace {

// Each test runs in a fresh folder where "Orbweave.ini" is looked up.
class Settings : public agent::test::TempDirTest { };

// "unset" is put in first so the check shows that the default server is written, not left as it
// was.
TEST_F(Settings, DefaultsWithoutAFile)
{
    ServerSettings settings;
    settings.server = "unset";
    EXPECT_EQ(ReadServerSettings(settings), SETTINGS_JOIN);
    EXPECT_EQ(settings.port, 27500);
    EXPECT_EQ(settings.server, "localhost");
    EXPECT_FALSE(settings.autoHost);
    EXPECT_EQ(settings.modemDevice, "/dev/ttyS0");
}

// 1173 joins and 1172 hosts when auto-connect is on; with it off the result is -1 and the server
// is not written, yet port and modem device still are. A port outside 1 to 65535 falls back to
// 27500. Keys outside the section are ignored.
TEST_F(Settings, ResultAndFieldsByFileAndAutoConnect)
{
    struct Row {
        const char* name;
        const char* ini;
        int32_t autoConnect;
        int32_t result;
        uint16_t port;
        std::string server; // "unset": not read
        std::string modem;
    };
    const Row rows[] = {
        { "join", "[Orbweave]\nServer=lobby.example\nPort=1234\n", 1, 1173, 1234, "lobby.example",
            "/dev/ttyS0" },
        { "host", "[Orbweave]\nAutoHost=1\n", 1, 1172, 27500, "localhost", "/dev/ttyS0" },
        { "auto-connect off ignores AutoHost", "[Orbweave]\nAutoHost=1\nServer=x\nPort=999\n", 0, -1, 999,
            "unset", "/dev/ttyS0" },
        { "modem device", "[Orbweave]\nModemDevice=/dev/ttyUSB0\n", 0, -1, 27500, "unset", "/dev/ttyUSB0" },
        { "section and keys in any case", "[ORBWEAVE]\nport=4000\nserver=h\nautohost=0\n", 1, 1173, 4000, "h",
            "/dev/ttyS0" },
        { "port above 16 bits falls back", "[Orbweave]\nPort=70000\n", 1, 1173, 27500, "localhost",
            "/dev/ttyS0" },
        { "port 0 falls back", "[Orbweave]\nPort=0\n", 1, 1173, 27500, "localhost", "/dev/ttyS0" },
        { "other section", "[Other]\nPort=1\nAutoHost=1\n", 1, 1173, 27500, "localhost", "/dev/ttyS0" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile("Orbweave.ini", row.ini);
        gpd.m_bAutoConnect = row.autoConnect;
        ServerSettings settings;
        settings.server = "unset";
        EXPECT_EQ(ReadServerSettings(settings), row.result);
        EXPECT_EQ(settings.port, row.port);
        EXPECT_EQ(settings.server, row.server);
        EXPECT_EQ(settings.modemDevice, row.modem);
        // ReadModemDevice must agree with the device ReadServerSettings filled in.
        EXPECT_EQ(ReadModemDevice(), row.modem);
    }
}

// A 700-character name is cut to SERVER_NAME_MAX characters.
TEST_F(Settings, LongServerNameIsCut)
{
    WriteFile("Orbweave.ini", "[Orbweave]\nServer=" + std::string(700, 's') + "\n");
    ServerSettings settings;
    ReadServerSettings(settings);
    EXPECT_EQ(settings.server, std::string(SERVER_NAME_MAX, 's'));
}

// Points the registry at the test folder and restores any earlier ORBWEAVE_REGISTRY value
// afterwards, so an outer setting survives the test.
class AutoStart : public agent::test::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        const char* previous = std::getenv("ORBWEAVE_REGISTRY");
        m_hadRegistry = previous != nullptr;
        if (previous)
            m_previousRegistry = previous;
        ::setenv("ORBWEAVE_REGISTRY", (m_dir / "registry").c_str(), 1);
    }
    void TearDown() override
    {
        if (m_hadRegistry)
            ::setenv("ORBWEAVE_REGISTRY", m_previousRegistry.c_str(), 1);
        else
            ::unsetenv("ORBWEAVE_REGISTRY");
        TempDirTest::TearDown();
    }
    // Returns null when the key does not exist, as the missing-key test checks.
    static std::unique_ptr<platform::kernel::RegistryKey> GameKey()
    {
        return platform::kernel::RegistryKey::Open(AUTOSTART_KEY);
    }

private:
    bool m_hadRegistry = false;
    std::string m_previousRegistry;
};

// The key is created by its literal path, and GameKey then opens it through AUTOSTART_KEY. Only
// "on" in any case reads as 1; a trailing space, other words or an empty string read as 0.
TEST_F(AutoStart, StoredTextReadsCaseInsensitively)
{
    ASSERT_TRUE(platform::kernel::RegistryKey::CreateKey("Software\\Halvorsoft\\Quarn: The Conclave"));
    struct Row {
        const char* stored;
        int result;
    };
    const Row rows[]
        = { { "ON", 1 }, { "on", 1 }, { "On", 1 }, { "yes", 0 }, { "off", 0 }, { "on ", 0 }, { "", 0 } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        ASSERT_TRUE(GameKey()->SetString("OrbWeave", row.stored));
        EXPECT_EQ(GetAutoStart(), row.result);
    }
}

// A key without the value reads as off.
TEST_F(AutoStart, MissingValueReadsOff)
{
    ASSERT_TRUE(platform::kernel::RegistryKey::CreateKey(AUTOSTART_KEY));
    EXPECT_EQ(GetAutoStart(), 0);
}

// The sizes 3 and 2 are the bare lengths of "off" and "on", stored with no terminating zero byte.
TEST_F(AutoStart, StoresOnAndOffWithoutTerminator)
{
    ASSERT_TRUE(platform::kernel::RegistryKey::CreateKey(AUTOSTART_KEY));
    SetAutoStart(0);
    EXPECT_EQ(GameKey()->ValueSize("OrbWeave"), 3u);
    EXPECT_EQ(GameKey()->GetString("OrbWeave", 256), "off");
    EXPECT_EQ(GetAutoStart(), 0);
    SetAutoStart(1);
    EXPECT_EQ(GameKey()->ValueSize("OrbWeave"), 2u);
    EXPECT_EQ(GetAutoStart(), 1);
}

// With no key, SetAutoStart creates nothing at all, not even the registry store in the test
// folder.
TEST_F(AutoStart, MissingKeyReadsOffAndStoresNothing)
{
    SetAutoStart(1);
    EXPECT_EQ(GameKey(), nullptr);
    EXPECT_EQ(GetAutoStart(), 0);
    EXPECT_FALSE(Exists((m_dir / "registry").string()));
}

} // namespace
