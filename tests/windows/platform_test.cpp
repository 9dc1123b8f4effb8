// The Win32 halves that the stream worker relies on: the system's trusted roots and thread names.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/thread_name.hpp"
#include "shell/trusted_roots.hpp"

using namespace norvane;

namespace {

// The length a DER SEQUENCE header announces, header included; 0 when it is not one.
std::size_t der_sequence_size(const std::string& der) {
    if (der.size() < 2 || static_cast<unsigned char>(der[0]) != 0x30) return 0;
    auto first = static_cast<unsigned char>(der[1]);
    if (first < 0x80) return 2 + first;
    std::size_t count = first & 0x7f, length = 0;
    if (count == 0 || count > 4 || der.size() < 2 + count) return 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<unsigned char>(der[2 + i]);
    return 2 + count + length;
}

std::string base64_decode(const std::string& in) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : in) {
        auto v = alphabet.find(c);
        if (v == std::string::npos) continue;  // line breaks, padding
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xff);
        }
    }
    return out;
}

// The DER bytes of a PEM certificate file; empty when it cannot be read.
std::string pem_file_der(const char* path) {
    std::ifstream in(path);
    std::string line, body;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("-----BEGIN", 0) == 0)
            inside = true;
        else if (line.rfind("-----END", 0) == 0)
            break;
        else if (inside)
            body += line;
    }
    return base64_decode(body);
}

}  // namespace

TEST(SystemTrustedRoots, HandsOverTheRootStoreAsWholeDerCertificates) {
    auto roots = shell::system_trusted_roots();
    ASSERT_FALSE(roots.empty());
    for (const auto& der : roots) EXPECT_EQ(der_sequence_size(der), der.size());

    // Wine fills its root store from the host's, so a root the host trusts must be among them.
    const std::string known = pem_file_der("Z:\\etc\\ssl\\certs\\ISRG_Root_X1.pem");
    if (known.empty()) GTEST_SKIP() << "the host's ISRG Root X1 is not readable here";
    EXPECT_NE(std::find(roots.begin(), roots.end(), known), roots.end());
}

TEST(NameThisThread, TheSystemReportsTheName) {
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    auto get = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (!get) GTEST_SKIP() << "this system has no thread descriptions";
    // The name is UTF-8 like every other text of the program, not only ASCII.
    for (auto [name, wanted] : {std::pair{"gotify-ws", L"gotify-ws"}, std::pair{"\xE6\xB5\x81-ws", L"\u6D41-ws"}}) {
        std::wstring seen;
        std::thread([&, name = name] {
            name_this_thread(name);
            PWSTR text = nullptr;
            if (SUCCEEDED(get(GetCurrentThread(), &text)) && text) {
                seen = text;
                LocalFree(text);
            }
        }).join();
        EXPECT_EQ(seen, wanted);
    }
}
