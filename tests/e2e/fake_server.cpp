/*
 * Runs a fake_gotify process and turns method calls into text commands on its stdin. Starting it
 * yields an object only once the process has printed the address it listens on, so a caller that
 * holds one can use the base URL at once. After that every command goes through one write-and-wait
 * routine, which picks the reply out of the process's captured output lines. Commands must not
 * overlap, because a reply carries nothing that ties it to its command.
 */
#include "e2e/fake_server.hpp"

#include <nlohmann/json.hpp>

namespace norvane::e2e {

using namespace std::chrono_literals;

namespace {

// Limits the wait for the startup line and, separately, for each command's reply.
constexpr test::Millis answer_timeout = 20s;
constexpr std::string_view listening = "listening on ";

nlohmann::ordered_json message_json(const FakeMessage& m) {
    nlohmann::ordered_json j = {
        {"id", m.id}, {"appid", m.appid}, {"message", m.message}, {"title", m.title}, {"priority", m.priority}};
    // Nested pairs become objects: {"extras":{"client::display":{"contentType":"text/markdown"}}}.
    // Plain messages have no "extras" key at all.
    if (m.markdown) j["extras"] = {{"client::display", {{"contentType", "text/markdown"}}}};
    return j;
}

}  // namespace

Result<std::unique_ptr<FakeGotify>> FakeGotify::start(const std::string& executable, const std::string& token,
                                                      const std::filesystem::path& transcript,
                                                      const std::vector<std::string>& extra_args) {
    std::vector<std::string> argv{executable, "--token", token};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    test::ProcessOptions options{argv, test::environment_with({}), "", transcript.string()};
    // answer() writes its commands through this pipe.
    options.stdin_pipe = true;
    auto process = test::Process::start(std::move(options));
    if (!process) return Err(process.error());
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<FakeGotify> fake(new FakeGotify());
    fake->process_ = std::move(*process);
    auto at = fake->process_->wait_for_line(listening, answer_timeout);
    if (!at) return Err("fake_gotify did not start:\n" + fake->process_->all_output());
    const std::string line = fake->process_->lines(*at).front().text;
    // Keeps what follows the prefix, wherever the prefix begins: "listening on X" gives "X".
    fake->base_url_ = line.substr(line.find(listening) + listening.size());
    return fake;
}

// One command line on stdin; the server answers each with one line, "ok {json}" or "error TEXT".
Status FakeGotify::control(const std::string& command) {
    auto got = answer(command);
    if (!got) return Err(got.error());
    return ok_status();
}

Result<std::vector<std::string>> FakeGotify::client_tokens() {
    auto got = answer("clients");
    if (!got) return Err(got.error());
    // With exceptions off, malformed JSON gives a discarded value, which fails the is_object()
    // test below and becomes an Err.
    auto parsed = nlohmann::json::parse(*got, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("tokens")) return Err("fake_gotify: unexpected clients answer " + *got);
    return parsed["tokens"].get<std::vector<std::string>>();
}

Result<std::string> FakeGotify::answer(const std::string& command) {
    // Counted before the write, so that replies to earlier commands are skipped and a very quick
    // reply is not missed.
    const std::size_t from = process_->line_count();
    if (!process_->write_stdin(command + "\n")) return Err("fake_gotify's stdin is closed");
    std::optional<std::size_t> answer;
    test::poll_until(
        [&] {
            for (std::size_t i = from; i < process_->line_count(); ++i) {
                const auto text = process_->lines(i).front().text;
                // Other output may come between command and reply; lines with neither prefix are
                // passed over.
                if (text.rfind("ok ", 0) == 0 || text.rfind("error ", 0) == 0) {
                    answer = i;
                    return true;
                }
            }
            // An exited process ends the wait early; `answer` then stays empty and the call
            // returns an Err.
            return !process_->running();
        },
        answer_timeout, 1ms);
    if (!answer) return Err("fake_gotify did not answer \"" + command + "\"");
    const auto text = process_->lines(*answer).front().text;
    if (text.rfind("ok ", 0) != 0) return Err("fake_gotify: " + text);
    // Drops the three characters of "ok ", leaving the JSON text.
    return text.substr(3);
}

Status FakeGotify::add_application(long long id, const std::string& name) {
    // Token and sort key derive from the id, so distinct ids give distinct ones: id 7 has sortKey
    // "a7".
    const nlohmann::ordered_json app = {{"id", id},
                                        {"token", "A" + std::to_string(id) + "app.Tok-en_Xyz"},
                                        {"name", name},
                                        {"description", ""},
                                        {"internal", false},
                                        {"image", "static/defaultapp.png"},
                                        {"defaultPriority", 0},
                                        {"lastUsed", nullptr},
                                        {"sortKey", "a" + std::to_string(id)}};
    return control("application " + app.dump());
}

Status FakeGotify::add_message(const FakeMessage& message) {
    // dump() without an indent escapes line breaks inside strings, so even a multi-line message
    // body stays one command line.
    return control("store " + message_json(message).dump());
}

Status FakeGotify::push(const FakeMessage& message) {
    return control("push " + message_json(message).dump());
}

Status FakeGotify::burst(int count, long long appid, int priority) {
    return control("burst " + std::to_string(count) + " " + std::to_string(appid) + " " + std::to_string(priority));
}

Status FakeGotify::set_token(const std::string& token) {
    // Sent as it is, without JSON escaping, so a line break in the token would split the command.
    return control("token " + token);
}

Status FakeGotify::outage(int handshakes) {
    return control("outage " + std::to_string(handshakes));
}

Status FakeGotify::stall(int handshakes) {
    return control("stall " + std::to_string(handshakes));
}

Status FakeGotify::close_and_hold(int code) {
    return control("close-and-hold " + std::to_string(code));
}

Status FakeGotify::hostile(const std::string& kind, std::size_t n) {
    // Arguments are separated by single spaces: ("deep", 500) sends "hostile deep 500".
    return control("hostile " + kind + " " + std::to_string(n));
}

}  // namespace norvane::e2e
