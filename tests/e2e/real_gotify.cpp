/*
 * Runs a Gotify server for one test through the shell scripts of a given folder and talks to it
 * over REST. start() runs run.sh and keeps the address, tokens and password it prints; the later
 * calls build on these. script() runs a script to its end with TMPDIR set to the server's own
 * state folder, which is how restart.sh and stop.sh find the same server again. rest() makes one
 * curl call, and the public request methods are thin wrappers around it. The destructor stops the
 * server, so the object must outlive whatever uses it.
 */
#include "e2e/real_gotify.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace norvane::e2e {

using namespace std::chrono_literals;

namespace fs = std::filesystem;

namespace {

// A port the kernel has just handed out and taken back; run.sh refuses one that is taken meanwhile,
// and start() then tries another.
int free_port() {
    // The port in the zeroed address is 0, which lets the kernel choose one; getsockname then
    // reads the choice back. If a step fails, 0 is returned, and start() takes that as an error.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// A value inside a double-quoted curl config string.
std::string quoted(const std::string& text) {
    // Quotes and backslashes get a backslash, so the body {"a":1} is written as "{\"a\":1}". The
    // text must hold no raw line break, as curl reads its config line by line; dump() without an
    // indent writes none.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::optional<fs::path> real_gotify_folder() {
    const char* dir = std::getenv("NORVANE_REAL_GOTIFY");
    if (!dir || !*dir) return std::nullopt;
    const fs::path folder(dir);
    // One missing entry counts as no folder at all, so the tests are skipped instead of failing
    // halfway.
    for (const char* name : {"gotify-server", "run.sh", "restart.sh", "stop.sh"}) {
        if (!fs::exists(folder / name)) return std::nullopt;
    }
    return folder;
}

Result<std::unique_ptr<RealGotify>> RealGotify::start(const fs::path& folder, const fs::path& state_dir) {
    std::unique_ptr<RealGotify> g(new RealGotify());
    // Both paths must be set before script() is called, which takes TMPDIR from state_dir_.
    g->folder_ = folder;
    g->state_dir_ = state_dir;
    fs::create_directories(state_dir);
    std::string last_error;
    // Only a failed run.sh is tried again, each time on a new port.
    for (int tries = 0; tries < 3; ++tries) {
        const int port = free_port();
        if (port == 0) return Err("no free port");
        auto out = g->script({(folder / "run.sh").string(), std::to_string(port)}, 60s);
        if (!out) {
            last_error = out.error();
            continue;
        }
        // With exceptions off, unreadable text gives a discarded value, which is no object either,
        // so the check below covers both. All of stdout is parsed, so run.sh may print nothing
        // there but this one JSON value.
        auto info = nlohmann::json::parse(*out, nullptr, false);
        if (!info.is_object() || !info.contains("client_token")) return Err("run.sh printed no server line");
        // Set before the fields are read: a field of the wrong type throws, and the destructor
        // then knows which server to stop.
        g->port_ = port;
        g->url_ = info["url"].get<std::string>();
        g->client_token_ = info["client_token"].get<std::string>();
        g->app_tokens_ = info["app_tokens"].get<std::vector<std::string>>();
        g->password_ = info["password"].get<std::string>();
        return g;
    }
    return Err("the real server did not start: " + last_error);
}

RealGotify::~RealGotify() {
    if (port_ == 0) return;
    // keep_data() has to be called before the destruction, since KEEP_DATA is read from the flag
    // here.
    auto env = test::environment_with({{"TMPDIR", state_dir_.string()}, {"KEEP_DATA", keep_data_ ? "1" : ""}});
    auto p = test::Process::start({{(folder_ / "stop.sh").string(), std::to_string(port_)}, env, "", ""});
    // A destructor has nobody to report to, so the outcome is dropped; the time limit keeps a
    // hanging script from blocking the test run.
    if (p) (void)(*p)->wait_exit(20s);
}

void RealGotify::stop_leftovers(const fs::path& folder, const fs::path& state_dir) {
    if (!fs::exists(state_dir / "real-gotify-state")) return;
    auto p = test::Process::start(
        {{(folder / "stop.sh").string()}, test::environment_with({{"TMPDIR", state_dir.string()}}), "", ""});
    if (p) (void)(*p)->wait_exit(20s);
}

Result<std::string> RealGotify::script(const std::vector<std::string>& argv, test::Millis timeout) {
    // TMPDIR holds the scripts' state files and the server's data: one folder per server.
    auto p = test::Process::start({argv, test::environment_with({{"TMPDIR", state_dir_.string()}}), "", ""});
    if (!p) return Err(p.error());
    // Empty on a time-out, which counts as a failure below because it differs from 0.
    const auto code = (*p)->wait_exit(timeout);
    // Every line: the reader may still be behind the exit.
    (void)(*p)->wait_for_lines(static_cast<std::size_t>(-1), 5s);
    std::string out;
    std::string err;
    // stdout is the result and stderr goes into the error text, so a script's warnings never mix
    // with the JSON that start() parses.
    for (const auto& line : (*p)->lines()) (line.is_stderr ? err : out) += line.text + "\n";
    if (code != 0) {
        return Err(fs::path(argv[0]).filename().string() + " ended with " +
                   (code ? std::to_string(*code) : std::string("a time-out")) + ": " + err);
    }
    return out;
}

std::string RealGotify::server_log() const {
    // Searched at every depth. If there are several logs they are joined in directory order, which
    // is not specified, so lines of different files have no reliable order.
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(state_dir_)) {
        if (entry.path().filename() != "server.log") continue;
        std::ifstream in(entry.path());
        std::ostringstream text;
        text << in.rdbuf();
        all += text.str();
    }
    return all;
}

Result<nlohmann::json> RealGotify::rest(const std::string& method, const std::string& path, const std::string& body,
                                        bool as_admin, std::size_t app, const std::string& form_file) {
    // Credentials go to curl on stdin, so that they are in no command line.
    std::string config = "silent\nshow-error\nrequest = " + quoted(method) + "\nurl = " + quoted(url_ + path) +
                         "\nwrite-out = \"\\n%{http_code}\"\nmax-time = 10\n";
    // The administrator signs in with name and password and `app` is ignored; an application sends
    // its token in a header. With two tokens, app = 2 is refused before curl is started.
    if (as_admin) {
        config += "user = " + quoted("admin:" + password_) + "\n";
    } else {
        if (app >= app_tokens_.size()) return Err("no application " + std::to_string(app));
        config += "header = " + quoted("X-Gotify-Key: " + app_tokens_[app]) + "\n";
    }
    // curl accepts either data or a form in one request, so callers give a body or a form_file,
    // not both.
    if (!body.empty()) config += "header = \"Content-Type: application/json\"\ndata-binary = " + quoted(body) + "\n";
    if (!form_file.empty()) config += "form = " + quoted("file=@" + form_file) + "\n";
    test::ProcessOptions options{{"curl", "--config", "-"}, test::environment_with({}), "", ""};
    // curl reads its config from stdin up to the end of input, so the pipe is written and closed
    // before the wait; left open, curl would never begin the request.
    options.stdin_pipe = true;
    auto p = test::Process::start(options);
    if (!p) return Err(p.error());
    (*p)->write_stdin(config);
    (*p)->close_stdin();
    // Longer than the 10 s of max-time above, so a slow server shows up as curl's own exit code.
    const auto code = (*p)->wait_exit(20s);
    // Every line: the reader may still be behind the exit.
    (void)(*p)->wait_for_lines(static_cast<std::size_t>(-1), 5s);
    std::string out;
    // Lines are joined without a trailing break, and empty ones at the start vanish. An empty
    // answer with status 200 arrives as "" and "200" and leaves just "200", the case without a
    // line break below.
    for (const auto& line : (*p)->lines())
        if (!line.is_stderr) out += (out.empty() ? "" : "\n") + line.text;
    if (code != 0) return Err(method + " " + path + ": curl ended with " + std::to_string(code.value_or(-1)));
    // The last line is the status that write-out added: {"id":61}, a line break and 200 split into
    // the status 200 and the text {"id":61}.
    const auto nl = out.rfind('\n');
    const std::string status = nl == std::string::npos ? out : out.substr(nl + 1);
    const std::string text = nl == std::string::npos ? "" : out.substr(0, nl);
    // curl ends with 0 on an HTTP error too, so a 401 or 404 is caught only here.
    if (status.empty() || status[0] != '2') return Err(method + " " + path + ": HTTP " + status + " " + text);
    // A success without a body is a JSON null, not an error.
    if (text.empty()) return nlohmann::json();
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) return Err(method + " " + path + ": not JSON: " + text);
    return json;
}

Result<nlohmann::json> RealGotify::post_message(std::size_t app, const nlohmann::json& message) {
    return rest("POST", "/message", message.dump(), false, app);
}

Result<nlohmann::json> RealGotify::messages() {
    // One page only: with more than 100 stored messages the oldest would be missing from it.
    return rest("GET", "/message?limit=100", "", true);
}

Result<nlohmann::json> RealGotify::applications() {
    return rest("GET", "/application", "", true);
}

Result<nlohmann::json> RealGotify::upload_app_image(long long id, const std::filesystem::path& file) {
    // The body stays empty so that curl sets the multipart content type itself.
    return rest("POST", "/application/" + std::to_string(id) + "/image", "", true, 0, file.string());
}

Status RealGotify::delete_all_messages() {
    auto r = rest("DELETE", "/message", "", true);
    if (!r) return Err(r.error());
    return ok_status();
}

Result<nlohmann::json> RealGotify::clients() {
    return rest("GET", "/client", "", true);
}

Status RealGotify::delete_client(long long id) {
    auto r = rest("DELETE", "/client/" + std::to_string(id), "", true);
    if (!r) return Err(r.error());
    return ok_status();
}

Status RealGotify::restart(int seconds_down) {
    // The script sleeps through the down time, so that is added to the limit: 8 seconds down allow
    // 38000 ms.
    auto r = script({(folder_ / "restart.sh").string(), std::to_string(port_), std::to_string(seconds_down)},
                    test::Millis(30000 + seconds_down * 1000));
    if (!r) return Err(r.error());
    return ok_status();
}

Result<std::unique_ptr<test::Process>> RealGotify::restart_in_background(int seconds_down) {
    // Not run through script(), which would wait for the end; TMPDIR must be the same folder all
    // the same.
    return test::Process::start(
        {{(folder_ / "restart.sh").string(), std::to_string(port_), std::to_string(seconds_down)},
         test::environment_with({{"TMPDIR", state_dir_.string()}}),
         "",
         ""});
}

bool RealGotify::accepting() const {
    // Each call makes a new connection and closes it at once. True means that something listens on
    // the port, not that it already answers requests.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace norvane::e2e
