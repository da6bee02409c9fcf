// A scratch game folder for harnesses whose code works on files relative to
// the working directory ("OrbWeave\Badges.dat", "OrbWeave\GlobalMsg.dat").
// The folder is made once per process (with an empty "OrbWeave" folder in it)
// and removed at exit; each run enters it and returns to where it was, since
// the replay driver may read its corpus by relative paths.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fuzz {

class ScratchFolder {
public:
    // `prepare`, when given, runs once with the new folder's path.
    explicit ScratchFolder(const char* tag, void (*prepare)(const std::filesystem::path&) = nullptr)
        : m_previous(std::filesystem::current_path())
    {
        std::filesystem::path& folder = Folder();
        if (folder.empty()) {
            std::string pattern
                = (std::filesystem::temp_directory_path() / "ow-fuzz-").string() + tag + "-XXXXXX";
            if (mkdtemp(pattern.data()) == nullptr)
                std::abort();
            folder = pattern;
            std::filesystem::create_directory(folder / "OrbWeave");
            std::atexit(RemoveFolder);
            if (prepare != nullptr)
                prepare(folder);
        }
        std::filesystem::current_path(folder);
    }
    ~ScratchFolder() { std::filesystem::current_path(m_previous); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

private:
    static std::filesystem::path& Folder()
    {
        static std::filesystem::path folder;
        return folder;
    }
    static void RemoveFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(Folder(), error);
    }

    std::filesystem::path m_previous;
};

// Replaces a file with the fuzzer's bytes.
inline void WriteInputFile(const char* path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The whole content of a file, or nothing when it does not exist.
inline bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

} // namespace fuzz
