// Fuzzes the player record parsers and the active-name reader with arbitrary
// bytes. An accepted record must serialise back to exactly the bytes it was
// read from; an accepted active name must be short and a plain file name.
#include "protocol/wire/player_records.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace agent::lobby;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so a read past the input is caught.
    std::vector<uint8_t> input(data, data + size);

    ScreenNameRecord screen;
    if (ParseScreenNameRecord(input, screen) == RecordResult::Ok) {
        auto bytes = SerialiseScreenNameRecord(screen);
        if (std::memcmp(bytes.data(), input.data(), bytes.size()) != 0)
            std::abort();
        PlayerInfoRecord info;
        ApplyScreenNameRecord(screen, info);
        if (info.szScreenName.back() != '\0' || info.szQuote.back() != '\0')
            std::abort();
    } else if (size >= SCREEN_NAME_RECORD_SIZE) {
        std::abort();
    }

    PlayerInfoRecord info;
    if (ParsePlayerInfoRecord(input, info) == RecordResult::Ok) {
        auto bytes = SerialisePlayerInfoRecord(info);
        if (std::memcmp(bytes.data(), input.data(), bytes.size()) != 0)
            std::abort();
    }

    PlayerData playerData;
    if (ParsePlayerData(input, playerData) == RecordResult::Ok) {
        auto bytes = SerialisePlayerData(playerData);
        if (std::memcmp(bytes.data(), input.data(), bytes.size()) != 0)
            std::abort();
    }

    std::string name;
    if (ParseActiveName(input, name) == RecordResult::Ok) {
        if (name.empty() || name.size() > SCREEN_NAME_MAX_LENGTH || ScreenNameRecordPath(name).empty())
            std::abort();
    }
    return 0;
}
