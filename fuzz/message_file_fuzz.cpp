// Fuzzes the message store's file readers: the input is the content of
// "OrbWeave\GlobalMsg.dat", and every operation that scans, marks, appends or
// compacts runs on it in a scratch game folder. Afterwards the file must be
// missing or exactly its count of whole records, and no operation may read
// or write outside what the file holds.
#include "agent/messages/message_store.h"

#include "agent/packet/byte_io.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace agent::messages;

namespace {

struct NullList : MessageListSink {
    void Clear() override { }
    void AddLine(const char* text, uint32_t itemData) override
    {
        if (text == nullptr || itemData == 0)
            std::abort();
    }
};

// Even player ids are still in the session, odd ones have left.
int ProbeByParity(uint32_t playerId)
{
    return static_cast<int>(playerId & 1);
}

int SendNothing(agent::packet::WdlPacket&, uint32_t)
{
    return 0;
}

std::filesystem::path g_folder;

void RemoveFolder()
{
    std::error_code error;
    std::filesystem::remove_all(g_folder, error);
}

// The store's paths are relative to the working directory: each run works
// in a scratch folder and returns to where it was (the replay driver reads
// its corpus by relative paths).
class ScratchFolder {
public:
    ScratchFolder()
        : m_previous(std::filesystem::current_path())
    {
        MakeFolder();
        std::filesystem::current_path(g_folder);
    }
    ~ScratchFolder() { std::filesystem::current_path(m_previous); }

private:
    std::filesystem::path m_previous;
    static void MakeFolder();
};

void ScratchFolder::MakeFolder()
{
    if (!g_folder.empty())
        return;
    char pattern[] = "/tmp/ow-fuzz-msg-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        std::abort();
    g_folder = pattern;
    std::filesystem::create_directory(g_folder / "OrbWeave");
    std::ofstream(g_folder / "Orbweave.txt") << "@SYSTEM_MESSAGES\n2\nchat\nduel\n";
    std::atexit(RemoveFolder);
    SetMessageStoreNetwork(&ProbeByParity, &SendNothing);
}

void WriteFile(const char* path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void CheckWhole(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 4 || bytes.size() != 4 + MESSAGE_RECORD_SIZE * agent::packet::LoadU32(bytes.data()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ScratchFolder scratch;
    const char* path = "OrbWeave/GlobalMsg.dat";
    const char* programPath = "OrbWeave\\GlobalMsg.dat";
    std::filesystem::remove("OrbWeave/GlobalMsg.dat.new");
    std::filesystem::remove("OW_Debug.txt"); // the store logs every step; keep the folder small
    WriteFile(path, data, size);

    // A player id and a record number taken from the input, so the fuzzer can
    // aim the lookups at what the file holds.
    uint32_t id = size >= 24 ? agent::packet::LoadU32(data + 20) : 0;
    uint32_t number = size >= 4 ? agent::packet::LoadU32(data) % 8 : 0;

    NullList list;
    FillMessageList(&list);
    (void)HasInvitationFrom(programPath, id);
    DeleteLoggedMessage(programPath, number);
    DeleteLoggedMessage(programPath, 0xFFFFFFFF);
    RemoveInvitationsFrom(programPath, id);
    CheckWhole(path);

    WriteFile(path, data, size);
    LogMessage(MakeMessageRecord(MSG_TEXT, 2, "fuzz", "text"), MESSAGE_FILE_KIND_GLOBAL);
    CompactMessageFile(programPath);
    CheckWhole(path);

    WriteFile(path, data, size);
    DeclineStoredInvitations();
    CheckWhole(path);
    return 0;
}
