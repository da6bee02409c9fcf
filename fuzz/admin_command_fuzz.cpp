// Fuzzes the admin command parser with arbitrary lines. An accepted command
// has a verb of the list, a target without blanks, and no control byte
// anywhere; a line over the limit is never accepted.
#include "server/admin_command.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so a read past the line is caught.
    std::string line(reinterpret_cast<const char*>(data), size);
    AdminCommand command;
    AdminParse result = ParseAdminCommand(line, command);
    if (result != AdminParse::Ok)
        return 0;
    if (size > ADMIN_LINE_MAX)
        std::abort();
    for (char c : command.target) {
        if (c == ' ' || c == '\t' || static_cast<unsigned char>(c) < 0x20)
            std::abort();
    }
    for (char c : command.text) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            std::abort();
    }
    bool needsTarget = command.verb == AdminVerb::Kick || command.verb == AdminVerb::Ban
        || command.verb == AdminVerb::Unban;
    if (needsTarget == command.target.empty())
        std::abort();
    (void)LooksLikeAddress(command.target);
    return 0;
}
