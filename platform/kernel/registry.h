// A small per-user registry: keys under the current user holding text values.
// It lives in one file, $ORBWEAVE_REGISTRY, or $XDG_CONFIG_HOME/orbweave/registry
// (default ~/.config/orbweave/registry), rewritten crash-safely on every change.
// The format is written down in docs/registry.md.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::kernel {

class RegistryKey {
public:
    // Opens an existing key ("Software\\Maker\\Product", case-insensitive);
    // null when it does not exist. Never creates it.
    [[nodiscard]] static std::unique_ptr<RegistryKey> Open(std::string_view keyPath);
    // Creates the key when missing (installers and tools); false on failure.
    [[nodiscard]] static bool CreateKey(std::string_view keyPath);

    // Stores a text value of exactly these bytes (no terminator counted).
    [[nodiscard]] bool SetString(std::string_view valueName, std::string_view text);
    // Reads a text value, cut to `maxBytes` - 1 bytes; nullopt when missing.
    [[nodiscard]] std::optional<std::string> GetString(std::string_view valueName, size_t maxBytes) const;
    // The stored byte count of a value, or nullopt.
    [[nodiscard]] std::optional<size_t> ValueSize(std::string_view valueName) const;

private:
    explicit RegistryKey(std::string keyPath)
        : m_keyPath(std::move(keyPath))
    {
    }
    std::string m_keyPath;
};

// The registry file in use.
[[nodiscard]] std::string RegistryFilePath();

} // namespace platform::kernel
