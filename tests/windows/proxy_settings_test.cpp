// The Windows proxy settings as a user's machine holds them, written into the (Wine) registry the
// way Windows' own settings page writes them: the classic values under Internet Settings and the
// binary DefaultConnectionSettings under Connections, which is what WinHTTP reads. A PAC script
// is served from 127.0.0.1 by a small Winsock server.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "gotify/proxy.hpp"

using namespace norvane;

namespace {

// The first key holds the separate classic values, the second the binary blob. write_settings
// fills both, and a test that wrote only one would leave the two forms disagreeing.
const wchar_t* const settings_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const wchar_t* const connections_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// Turns each char into one wchar_t without decoding, which is right for ASCII only. Every text the
// tests write is ASCII; a UTF-8 host name would come out garbled.
std::wstring wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// Stores the value as REG_SZ, whose size is counted in bytes with the terminator: "one.corp:8000"
// has 13 characters and is written as 14 * 2 = 28 bytes.
void set_string(HKEY key, const wchar_t* name, const std::string& value) {
    const std::wstring w = wide(value);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                   static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
}

// The defaults describe a machine with no proxy at all, so writing Settings{} is how the tests put
// things back at their end.
struct Settings {
    bool proxy_enable = false;
    std::string proxy_server;
    std::string proxy_override;
    std::string auto_config_url;
    bool auto_detect = false;
};

// Writes both forms, as the settings page does.
void write_settings(const Settings& s) {
    // ASSERT_EQ needs a void function and returns from this one only: after a failure here the
    // calling test still runs on.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, settings_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD enable = s.proxy_enable ? 1 : 0;
    RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable), sizeof enable);
    set_string(key, L"ProxyServer", s.proxy_server);
    set_string(key, L"ProxyOverride", s.proxy_override);
    // Without a script the value is deleted, not written empty, so a URL left by an earlier call
    // does not survive. The delete may find nothing, which is fine.
    if (s.auto_config_url.empty())
        RegDeleteValueW(key, L"AutoConfigURL");
    else
        set_string(key, L"AutoConfigURL", s.auto_config_url);
    RegCloseKey(key);

    // DefaultConnectionSettings: version 0x46, a change counter, the flags (1 direct, 2 proxy,
    // 4 PAC script, 8 automatic detection), then length-prefixed proxy, bypass and script URL.
    std::vector<std::uint8_t> blob;
    // Lowest byte first, whatever the host's order: 0x46 goes out as 46 00 00 00.
    auto put_u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) blob.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // The length counts bytes and no terminator follows the text, so an empty text is just four
    // zero bytes.
    auto put_text = [&](const std::string& t) {
        put_u32(static_cast<std::uint32_t>(t.size()));
        blob.insert(blob.end(), t.begin(), t.end());
    };
    // Kept across calls, so each blob written by this process carries a higher number than the one
    // before.
    static std::uint32_t counter = 1;
    put_u32(0x46);
    put_u32(counter++);
    // The direct bit is set in every case. A fixed proxy gives 1 | 2 = 3, a script beside it 1 | 2
    // | 4 = 7, and Settings{} leaves 1.
    put_u32(1 | (s.proxy_enable ? 2 : 0) | (s.auto_config_url.empty() ? 0 : 4) | (s.auto_detect ? 8 : 0));
    put_text(s.proxy_server);
    put_text(s.proxy_override);
    put_text(s.auto_config_url);
    // Thirty-two zero bytes follow the script URL and close the blob.
    for (int i = 0; i < 8; ++i) put_u32(0);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, connections_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
    RegCloseKey(key);
}

// Script and automatic detection keep their defaults, so writing the result also removes a script
// written earlier. With no bypass given, the exception list is emptied too.
Settings fixed(bool enable, std::string server, std::string bypass = "") {
    Settings s;
    s.proxy_enable = enable;
    s.proxy_server = std::move(server);
    s.proxy_override = std::move(bypass);
    return s;
}

// Folds server and origin into one text, so a single comparison checks both. A choice without a
// server reads "direct", and a failure puts its message into the comparison's output instead of
// stopping the test.
std::string decide(const std::string& url) {
    auto choice = gotify::platform::system_proxy(url);
    if (!choice) return "error: " + choice.error();
    return (choice->server ? choice->server->display() : std::string("direct")) + " (" + choice->origin + ")";
}

// Serves one fixed HTTP answer to every connection on 127.0.0.1 until destroyed.
class PacServer {
public:
    explicit PacServer(std::string script) : script_(std::move(script)) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // The port stays 0, so the system picks a free one and parallel runs do not collide.
        // getsockname reads it back below, which works only after bind.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 8);
        int size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // Started last: serve() uses the listener and script_, which must be ready by then.
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters. Closing the listener makes the blocked accept fail, which ends serve();
    // joining first would wait forever. Winsock is released only when the thread has made its last
    // call.
    ~PacServer() {
        closesocket(listener_);
        thread_.join();
        WSACleanup();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/proxy.pac"; }
    int served() const { return served_.load(); }

private:
    // Runs on thread_ and takes one client at a time; a failed accept is the only way out of the
    // loop.
    void serve() {
        for (;;) {
            SOCKET client = accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) return;
            char buffer[4096];
            recv(client, buffer, sizeof buffer, 0);  // one request head, whatever it says
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
                "Content-Length: " +
                std::to_string(script_.size()) + "\r\nConnection: close\r\n\r\n" + script_;
            send(client, answer.data(), static_cast<int>(answer.size()), 0);
            shutdown(client, SD_SEND);
            closesocket(client);
            // Atomic because the test's thread reads the count while this one may still be
            // serving.
            ++served_;
        }
    }
    std::string script_;
    SOCKET listener_ = INVALID_SOCKET;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<int> served_{0};
};

}  // namespace

TEST(WindowsProxySettings, TheFixedProxyAndItsExceptionsAreRead) {
    write_settings(fixed(true, "http=plain.corp:8080;https=tls.corp:3128", "*.lan;<local>"));
    const auto read = gotify::platform::system_proxy_settings();
    EXPECT_EQ(read.proxy, "http=plain.corp:8080;https=tls.corp:3128");
    EXPECT_EQ(read.bypass, "*.lan;<local>");
    EXPECT_FALSE(read.auto_detect);

    // In a per-scheme list the https= entry also serves wss, and the http= entry serves ws.
    EXPECT_EQ(decide("https://push.example.org"), "http://tls.corp:3128 (system settings)");
    EXPECT_EQ(decide("wss://push.example.org/stream"), "http://tls.corp:3128 (system settings)");
    EXPECT_EQ(decide("ws://push.example.org/stream"), "http://plain.corp:8080 (system settings)");
    // Two different rules match here: nas.lan falls under *.lan, while nas has no dot and falls
    // under <local>. The port 8080 plays no part.
    EXPECT_EQ(decide("https://nas.lan"), "direct (system bypass list)");
    EXPECT_EQ(decide("http://nas:8080"), "direct (system bypass list)");

    // A server written without a scheme applies to https as well.
    write_settings(fixed(true, "one.corp:8000"));
    EXPECT_EQ(decide("https://push.example.org"), "http://one.corp:8000 (system settings)");

    // Switched off, the proxy stays written but is not used.
    write_settings(fixed(false, "one.corp:8000"));
    EXPECT_EQ(decide("https://push.example.org"), "direct (none)");

    // The proxy variables still come first, as curl would take them.
    write_settings(fixed(true, "one.corp:8000"));
    gotify::ProxyVariables variables;
    variables.https_proxy = "http://from-variable:1";
    auto choice = gotify::choose_proxy("https://push.example.org", variables);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->server->display(), "http://from-variable:1");
    write_settings(Settings{});
}

TEST(WindowsProxySettings, APacScriptDecidesPerServer) {
    // Declared before the settings that name its URL, and alive until the test ends, so the script
    // can be fetched at each decision below.
    PacServer pac(R"(function FindProxyForURL(url, host) {
  if (dnsDomainIs(host, ".lan")) return "DIRECT";
  if (url.substring(0, 6) == "https:") return "PROXY pac-tls.corp:3128; DIRECT";
  return "PROXY pac-plain.corp:8080";
})");
    // The script wins over the fixed proxy written beside it.
    Settings with_script = fixed(true, "fixed.corp:1");
    with_script.auto_config_url = pac.url();
    write_settings(with_script);
    EXPECT_EQ(gotify::platform::system_proxy_settings().auto_config_url, pac.url());
    // The script tests for "https:", so a wss address must reach it as https; passed on unchanged
    // it would fall through to pac-plain. Of the answer's two entries, the first is the one
    // reported.
    EXPECT_EQ(decide("wss://push.example.org/stream"), "http://pac-tls.corp:3128 (PAC script)");
    EXPECT_EQ(decide("ws://push.example.org/stream"), "http://pac-plain.corp:8080 (PAC script)");
    EXPECT_EQ(decide("https://nas.lan"), "direct (PAC script)");
    // A lower bound only, as three decisions need not mean three fetches.
    EXPECT_GE(pac.served(), 1);
    write_settings(Settings{});
}
