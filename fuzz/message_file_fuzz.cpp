// Fuzzes the message store's file readers: the input is the content of
// "OrbWeave\GlobalMsg.dat", and every operation that scans, marks, appends or
// compacts runs on it in a scratch game folder. Afterwards the file must be
// missing or exactly its count of whole records, and no operation may read
// or write outside what the file holds.
#include "agent/messages/message_store.h"

#include "fuzz/scratch_folder.h"
#include "platform/base/byte_io.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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

// The scratch folder's text file and the store's network, set up once.
void PrepareFolder(const std::filesystem::path& folder)
{
    std::ofstream(folder / "Orbweave.txt") << "@SYSTEM_MESSAGES\n2\nchat\nduel\n";
    SetMessageStoreNetwork(&ProbeByParity, &SendNothing);
}

void CheckWhole(const char* path)
{
    std::vector<uint8_t> bytes;
    if (!fuzz::ReadWholeFile(path, bytes))
        return;
    if (bytes.size() < 4 || bytes.size() != 4 + MESSAGE_RECORD_SIZE * platform::base::LoadU32(bytes.data()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ScratchFolder scratch("msg", PrepareFolder);
    const char* path = "OrbWeave/GlobalMsg.dat";
    const char* programPath = "OrbWeave\\GlobalMsg.dat";
    std::filesystem::remove("OrbWeave/GlobalMsg.dat.new");
    std::filesystem::remove("OW_Debug.txt"); // the store logs every step; keep the folder small
    fuzz::WriteInputFile(path, data, size);

    // A player id and a record number taken from the input, so the fuzzer can
    // aim the lookups at what the file holds.
    uint32_t id = size >= 24 ? platform::base::LoadU32(data + 20) : 0;
    uint32_t number = size >= 4 ? platform::base::LoadU32(data) % 8 : 0;

    NullList list;
    FillMessageList(&list);
    (void)HasInvitationFrom(programPath, id);
    DeleteLoggedMessage(programPath, number);
    DeleteLoggedMessage(programPath, 0xFFFFFFFF);
    RemoveInvitationsFrom(programPath, id);
    CheckWhole(path);

    fuzz::WriteInputFile(path, data, size);
    LogMessage(MakeMessageRecord(MSG_TEXT, 2, "fuzz", "text"), MESSAGE_FILE_KIND_GLOBAL);
    CompactMessageFile(programPath);
    CheckWhole(path);

    fuzz::WriteInputFile(path, data, size);
    DeclineStoredInvitations();
    CheckWhole(path);
    return 0;
}
