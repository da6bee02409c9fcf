// Codecs of the player records and the readers of the active-name file and
// the screen-name record files. Layouts are in player_records.h.
#include "protocol/wire/player_records.h"

#include "platform/base/byte_io.h"
#include "platform/kernel/file.h"
#include "platform/kernel/path.h"

namespace agent::lobby {

using platform::base::ByteReader;
using platform::base::ByteWriter;

namespace {

    // Copies the whole fixed field, terminator and padding included, so texts are carried byte for
    // byte; no terminator is checked or added here.
    template <size_t N> void ReadText(ByteReader& reader, std::array<char, N>& field)
    {
        reader.Bytes(field.data(), N);
    }
    template <size_t N> void WriteText(ByteWriter& writer, const std::array<char, N>& field)
    {
        writer.Bytes(field.data(), N);
    }

    bool IsBlank(uint8_t c)
    {
        // These are the six bytes that isspace accepts in the C locale, tested directly so the
        // result never depends on the current locale.
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }

} // namespace

const char* RecordResultText(RecordResult result)
{
    // A value outside the enum falls through to "unknown".
    switch (result) {
    case RecordResult::Ok:
        return "ok";
    case RecordResult::Short:
        return "the record is shorter than its layout";
    case RecordResult::Missing:
        return "the file does not exist or cannot be read";
    case RecordResult::NoName:
        return "the active-name file holds no name";
    case RecordResult::NameTooLong:
        return "the screen name is too long";
    case RecordResult::NameNotPlain:
        return "the screen name is not a plain file name";
    }
    return "unknown";
}

RecordResult ParseScreenNameRecord(std::span<const uint8_t> bytes, ScreenNameRecord& out)
{
    // A longer input is accepted: only the first SCREEN_NAME_RECORD_SIZE bytes are read, and the
    // rest is ignored.
    if (bytes.size() < SCREEN_NAME_RECORD_SIZE)
        return RecordResult::Short;
    ByteReader reader(bytes);
    ScreenNameRecord record;
    ReadText(reader, record.szFaceName);
    ReadText(reader, record.szScreenName);
    ReadText(reader, record.szRealName);
    ReadText(reader, record.szQuote);
    ReadText(reader, record.szEmail);
    ReadText(reader, record.szDate);
    // The record keeps these counters as 16-bit words, while PlayerInfoRecord holds them as 32-bit
    // ones; ApplyScreenNameRecord widens them.
    record.wQtlWins = reader.U16();
    record.wQtlLosses = reader.U16();
    record.wQtlDraws = reader.U16();
    record.wQtlRanking = reader.U16();
    // The unused words are still read and stored, so serialising a parsed record gives back the
    // same bytes.
    for (uint16_t& word : record.wUnused)
        word = reader.U16();
    record.wOverallWins = reader.U16();
    record.wOverallLosses = reader.U16();
    record.wOverallDraws = reader.U16();
    record.wConcedeRate = reader.U16();
    record.wDisconnectRate = reader.U16();
    reader.Bytes(record.byUnused.data(), record.byUnused.size());
    record.dwUnused = reader.U32();
    // The position test makes the sum of the field widths match the record size, so a layout that
    // drifts from the constant fails every parse instead of misreading fields.
    if (!reader.Ok() || reader.Position() != SCREEN_NAME_RECORD_SIZE)
        return RecordResult::Short;
    // `out` changes only on success, as in every parser here.
    out = record;
    return RecordResult::Ok;
}

std::array<uint8_t, SCREEN_NAME_RECORD_SIZE> SerialiseScreenNameRecord(const ScreenNameRecord& record)
{
    // The writer follows exactly the order of ParseScreenNameRecord, which keeps a parse followed
    // by a serialise byte-identical.
    std::array<uint8_t, SCREEN_NAME_RECORD_SIZE> bytes {};
    ByteWriter writer(bytes);
    WriteText(writer, record.szFaceName);
    WriteText(writer, record.szScreenName);
    WriteText(writer, record.szRealName);
    WriteText(writer, record.szQuote);
    WriteText(writer, record.szEmail);
    WriteText(writer, record.szDate);
    writer.U16(record.wQtlWins);
    writer.U16(record.wQtlLosses);
    writer.U16(record.wQtlDraws);
    writer.U16(record.wQtlRanking);
    for (uint16_t word : record.wUnused)
        writer.U16(word);
    writer.U16(record.wOverallWins);
    writer.U16(record.wOverallLosses);
    writer.U16(record.wOverallDraws);
    writer.U16(record.wConcedeRate);
    writer.U16(record.wDisconnectRate);
    writer.Bytes(record.byUnused.data(), record.byUnused.size());
    writer.U32(record.dwUnused);
    return bytes;
}

RecordResult ParsePlayerInfoRecord(std::span<const uint8_t> bytes, PlayerInfoRecord& out)
{
    // As in the other parsers, extra bytes past PLAYER_INFO_RECORD_SIZE are ignored and a shorter
    // input is refused before anything is read.
    if (bytes.size() < PLAYER_INFO_RECORD_SIZE)
        return RecordResult::Short;
    ByteReader reader(bytes);
    PlayerInfoRecord record;
    reader.Bytes(record.byZero.data(), record.byZero.size());
    record.dwStatusFlags = reader.U32();
    record.dwFilterFlags = reader.U32();
    record.dwQtlWins = reader.U32();
    record.dwQtlLosses = reader.U32();
    record.dwQtlDraws = reader.U32();
    record.dwOverallWins = reader.U32();
    record.dwOverallLosses = reader.U32();
    record.dwOverallDraws = reader.U32();
    record.dwQtlRanking = reader.U32();
    reader.Bytes(record.byZero2.data(), record.byZero2.size());
    // The two rates are single bytes in this record, unlike the 16-bit words of the screen-name
    // record.
    record.byConcedeRate = reader.U8();
    record.byDisconnectRate = reader.U8();
    ReadText(reader, record.szScreenName);
    ReadText(reader, record.szRealName);
    ReadText(reader, record.szQuote);
    ReadText(reader, record.szEmail);
    ReadText(reader, record.szDate);
    // This also checks that the widths read add up to PLAYER_INFO_RECORD_SIZE.
    if (!reader.Ok() || reader.Position() != PLAYER_INFO_RECORD_SIZE)
        return RecordResult::Short;
    out = record;
    return RecordResult::Ok;
}

std::array<uint8_t, PLAYER_INFO_RECORD_SIZE> SerialisePlayerInfoRecord(const PlayerInfoRecord& record)
{
    std::array<uint8_t, PLAYER_INFO_RECORD_SIZE> bytes {};
    ByteWriter writer(bytes);
    writer.Bytes(record.byZero.data(), record.byZero.size());
    writer.U32(record.dwStatusFlags);
    writer.U32(record.dwFilterFlags);
    writer.U32(record.dwQtlWins);
    writer.U32(record.dwQtlLosses);
    writer.U32(record.dwQtlDraws);
    writer.U32(record.dwOverallWins);
    writer.U32(record.dwOverallLosses);
    writer.U32(record.dwOverallDraws);
    writer.U32(record.dwQtlRanking);
    writer.Bytes(record.byZero2.data(), record.byZero2.size());
    writer.U8(record.byConcedeRate);
    writer.U8(record.byDisconnectRate);
    WriteText(writer, record.szScreenName);
    WriteText(writer, record.szRealName);
    WriteText(writer, record.szQuote);
    WriteText(writer, record.szEmail);
    WriteText(writer, record.szDate);
    return bytes;
}

RecordResult ParsePlayerData(std::span<const uint8_t> bytes, PlayerData& out)
{
    // Reads the status text field and then the ranking word; bytes past PLAYER_DATA_SIZE are
    // ignored.
    if (bytes.size() < PLAYER_DATA_SIZE)
        return RecordResult::Short;
    ByteReader reader(bytes);
    PlayerData data;
    ReadText(reader, data.szStatus);
    data.dwQtlRanking = reader.U32();
    if (!reader.Ok())
        return RecordResult::Short;
    out = data;
    return RecordResult::Ok;
}

std::array<uint8_t, PLAYER_DATA_SIZE> SerialisePlayerData(const PlayerData& data)
{
    std::array<uint8_t, PLAYER_DATA_SIZE> bytes {};
    ByteWriter writer(bytes);
    WriteText(writer, data.szStatus);
    writer.U32(data.dwQtlRanking);
    return bytes;
}

// Copies the counters, widening them from 16 to 32 bits. The rates keep only their low byte, so
// 300 (0x12C) becomes 44 (0x2C). The texts are converted through FieldText and SetFieldText rather
// than copied as raw fields. The flags, byZero fields and the face name are left as they were.
void ApplyScreenNameRecord(const ScreenNameRecord& record, PlayerInfoRecord& info)
{
    info.dwQtlWins = record.wQtlWins;
    info.dwQtlLosses = record.wQtlLosses;
    info.dwQtlDraws = record.wQtlDraws;
    info.dwQtlRanking = record.wQtlRanking;
    info.dwOverallWins = record.wOverallWins;
    info.dwOverallLosses = record.wOverallLosses;
    info.dwOverallDraws = record.wOverallDraws;
    info.byConcedeRate = static_cast<uint8_t>(record.wConcedeRate & 0xFF);
    info.byDisconnectRate = static_cast<uint8_t>(record.wDisconnectRate & 0xFF);
    SetFieldText(info.szScreenName, FieldText(record.szScreenName));
    SetFieldText(info.szRealName, FieldText(record.szRealName));
    SetFieldText(info.szQuote, FieldText(record.szQuote));
    SetFieldText(info.szEmail, FieldText(record.szEmail));
    SetFieldText(info.szDate, FieldText(record.szDate));
}

// Takes the first word of the text: leading blanks are skipped, and the word ends at a blank, a
// NUL or the end. "  Gamer1\r\n" gives "Gamer1"; a text that starts with a NUL gives NoName,
// because NUL is not a blank and so ends the word at once.
RecordResult ParseActiveName(std::span<const uint8_t> text, std::string& name)
{
    size_t start = 0;
    while (start < text.size() && IsBlank(text[start]))
        ++start;
    size_t end = start;
    // A NUL ends the text as it would for the C reader the game's files were
    // written for.
    while (end < text.size() && !IsBlank(text[end]) && text[end] != '\0')
        ++end;
    if (end == start)
        return RecordResult::NoName;
    // The length limit is applied before the string is built. The plain-file-name test matters
    // because the name later becomes part of a path in ScreenNameRecordPath.
    if (end - start > SCREEN_NAME_MAX_LENGTH)
        return RecordResult::NameTooLong;
    std::string word(reinterpret_cast<const char*>(text.data() + start), end - start);
    if (!platform::kernel::IsPlainFileName(word))
        return RecordResult::NameNotPlain;
    name = std::move(word);
    return RecordResult::Ok;
}

RecordResult ReadActiveName(std::string& name)
{
    std::unique_ptr<platform::kernel::File> file
        = platform::kernel::File::Open(ACTIVE_NAME_FILE, platform::kernel::FileMode::Read);
    if (!file)
        return RecordResult::Missing;
    // Only the first ACTIVE_NAME_FILE_READ_BYTES bytes are read, so a longer file is cut there.
    // The loop stops when the buffer is full or when Read returns 0, which treats end of file and
    // a read error alike.
    std::array<uint8_t, ACTIVE_NAME_FILE_READ_BYTES> buffer;
    size_t got = 0;
    while (got < buffer.size()) {
        size_t n = file->Read(buffer.data() + got, buffer.size() - got);
        if (n == 0)
            break;
        got += n;
    }
    return ParseActiveName(std::span<const uint8_t>(buffer.data(), got), name);
}

std::string ScreenNameRecordPath(std::string_view name)
{
    // The name is checked again here because it may not come from ParseActiveName. An empty result
    // means no valid path, and callers must test for it.
    if (name.size() > SCREEN_NAME_MAX_LENGTH || !platform::kernel::IsPlainFileName(name))
        return {};
    // For the name "Gamer1" the path is SCREEN_NAME_FOLDER, a backslash, then "Gamer1.scn".
    std::string path(SCREEN_NAME_FOLDER);
    path += '\\';
    path += name;
    path += ".scn";
    return path;
}

RecordResult ReadScreenNameFile(
    std::string_view programPath, ScreenNameRecord& record, std::array<uint8_t, SCREEN_NAME_RECORD_SIZE>& raw)
{
    std::unique_ptr<platform::kernel::File> file
        = platform::kernel::File::Open(programPath, platform::kernel::FileMode::Read);
    if (!file)
        return RecordResult::Missing;
    std::array<uint8_t, SCREEN_NAME_RECORD_SIZE> bytes;
    // When ReadExact reports false, the result is Short. Bytes beyond the record are never read.
    if (!file->ReadExact(bytes.data(), bytes.size()))
        return RecordResult::Short;
    RecordResult result = ParseScreenNameRecord(bytes, record);
    // `raw` is set only on success, so it and `record` always describe the same bytes.
    if (result == RecordResult::Ok)
        raw = bytes;
    return result;
}

} // namespace agent::lobby
