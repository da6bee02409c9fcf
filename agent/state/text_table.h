// UI texts: every user-visible text is read by section key from the text files
// ("Orbweave.txt", "MP_UIstrings.txt") at the moment it is needed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace agent::core {

constexpr int TEXT_SLOT_COUNT = 32;
constexpr int TEXT_SLOT_SIZE = 256;
constexpr const char* TEXT_FILE_MAIN = "Orbweave.txt";
constexpr const char* TEXT_FILE_UI = "MP_UIstrings.txt";
// A text file larger than this counts as missing (the real files are a few KiB).
constexpr size_t TEXT_FILE_MAX_BYTES = 4 << 20;

// The strings of one loaded section. Each call works on its own copy, so two
// threads never see each other's section.
struct TextSection {
    std::array<std::array<char, TEXT_SLOT_SIZE>, TEXT_SLOT_COUNT> slots {};
    // 0: file or section missing, or a count of 0 or less; n > 0: all n
    // announced entries read; -k: the file ended after k entries, or -32 when
    // more than 32 were announced.
    int32_t result = 0;
    // String n (empty when not loaded).
    const char* operator[](int n) const { return (n >= 0 && n < TEXT_SLOT_COUNT) ? slots[n].data() : ""; }
};

// Loads section `key` of `fileName` (a program path) into `section`; slots not
// read keep what they held. Returns the result (see TextSection::result).
int32_t LoadTextSection(const char* fileName, const char* key, TextSection& section);

// The reader itself, on the bytes of a whole text file: what LoadTextSection
// does once it has read the file. Same result and slot rules.
int32_t ParseTextSection(std::span<const uint8_t> fileBytes, const char* key, TextSection& section);

// Convenience: a fresh section of "Orbweave.txt".
TextSection LoadText(const char* key);

// `text` with its first "%s" replaced by `name`. Texts come from a file and
// names from peers, so neither is ever used as a format: any other percent
// sign stays as it stands.
[[nodiscard]] std::string WithName(std::string text, const std::string& name);

} // namespace agent::core
