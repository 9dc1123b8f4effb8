#pragma once
// What a user has told the program to trust for one server beyond the system's roots: exactly
// one certificate (by the SHA-256 of its DER form), or the certificates of a CA file (PEM). Kept
// with the server's entry in config.json and handed to REST and the stream for that server only.
#include <optional>
#include <string>
#include <string_view>

namespace norvane {

struct ServerTrust {
    // 64 hex digits (colons and letter case do not matter); empty: no certificate pinned.
    std::string certificate_sha256;
    // Path of a PEM file of one or more CA certificates; empty: none.
    std::string ca_file;

    bool empty() const { return certificate_sha256.empty() && ca_file.empty(); }
    bool operator==(const ServerTrust&) const = default;
};

// 64 lower-case hex digits from a SHA-256 fingerprint in any letter case, with or without colons;
// none for anything else.
inline std::optional<std::string> normalised_sha256(std::string_view text) {
    std::string hex;
    for (char c : text) {
        if (c == ':') continue;
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
        hex += c;
    }
    if (hex.size() != 64) return std::nullopt;
    return hex;
}

}  // namespace norvane
