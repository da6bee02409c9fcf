// Feeds arbitrary bytes to orbweave-ctl as one answer line of the program: the
// JSON reader, the base64 decoder of snapshots and the answer formatting for
// every command, so a hostile or broken program can only ever produce an error.
#include "app/ctl/commands.h"
#include "platform/base/base64.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string line(reinterpret_cast<const char*>(data), size);
    ctl::JsonValue answer;
    std::string error;
    if (ctl::ParseJson(line, answer, error) != 0 || !answer.IsObject())
        return 0;
    if (const ctl::JsonValue* png = answer.Find("png"); png && png->IsString())
        (void)platform::base::DecodeBase64(png->string);
    for (const char* command : { "ping", "list", "tree", "text", "notices", "wait" }) {
        ctl::Invocation invocation;
        invocation.command = command;
        std::ostringstream out;
        std::ostringstream err;
        (void)ctl::ShowAnswer(invocation, line, answer, out, err);
    }
    return 0;
}
