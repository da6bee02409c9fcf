// orbweave-gamesim: a stand-in for the game beside the agent. It creates or
// opens the interface block and its named objects (namespace ORBWEAVE_NS),
// then runs commands from a script file or standard input, one per line, and
// prints one line per event. See gamesim/command.h for the commands.
//
//   orbweave-gamesim [--dir FOLDER] [--script FILE] [--version MAJOR MINOR]
//
// Exit code: 0 every command succeeded, 1 a check failed or a wait timed out,
// 2 a malformed script or arguments, or the shared objects could not be made.
#include "gamesim/command.h"
#include "gamesim/game_side.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

namespace {

void PrintLine(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    // A test or script reads the lines as they come.
    std::fflush(stdout);
}

int Usage(const char* reason)
{
    std::fprintf(stderr,
        "orbweave-gamesim: %s\nusage: orbweave-gamesim [--dir FOLDER] [--script FILE] "
        "[--version MAJOR MINOR]\n",
        reason);
    return gamesim::GAMESIM_ERROR;
}

bool ParseByte(const char* text, uint8_t& value)
{
    char* end = nullptr;
    unsigned long number = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || number > 255)
        return false;
    value = static_cast<uint8_t>(number);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string script;
    std::string folder;
    uint8_t major = agent::core::INTERFACE_VERSION_MAJOR;
    uint8_t minor = agent::core::INTERFACE_VERSION_MINOR;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--script" && i + 1 < argc) {
            script = argv[++i];
        } else if (arg == "--dir" && i + 1 < argc) {
            folder = argv[++i];
        } else if (arg == "--version" && i + 2 < argc) {
            if (!ParseByte(argv[i + 1], major) || !ParseByte(argv[i + 2], minor))
                return Usage("--version takes two numbers from 0 to 255");
            i += 2;
        } else if (arg == "--help" || arg == "-h") {
            Usage("the game stand-in");
            return gamesim::GAMESIM_OK;
        } else {
            return Usage(("unknown argument " + arg).c_str());
        }
    }
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::current_path(folder, ec);
        if (ec)
            return Usage(("cannot enter " + folder + ": " + ec.message()).c_str());
    }

    std::ifstream file;
    if (!script.empty()) {
        file.open(script, std::ios::binary);
        if (!file)
            return Usage(("cannot read " + script).c_str());
    }

    std::string error;
    std::unique_ptr<gamesim::GameSide> side = gamesim::GameSide::Open(PrintLine, error, major, minor);
    if (!side) {
        PrintLine("error: " + error);
        return gamesim::GAMESIM_ERROR;
    }
    int result = gamesim::RunScript(script.empty() ? std::cin : file, *side, PrintLine);
    PrintLine(result == gamesim::GAMESIM_OK ? "done" : "stopped");
    return result;
}
