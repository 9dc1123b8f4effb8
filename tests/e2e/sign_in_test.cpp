// Signing in from the window, with the whole start-up sequence of the program in this process
// (its real window on the offscreen platform) against fake_gotify in its own process. A user's
// thread plays the settings page: it raises the root's add_server_sign_in as the dialog does,
// then watches what the window shows. The program starts without any server.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QGuiApplication>
#include <QMetaObject>
#include <QQuickWindow>
#include <QVariant>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "app/run.hpp"
#include "e2e/fake_server.hpp"
#include "e2e/sandbox.hpp"
#include "log/log.hpp"
#include "ui/testing.hpp"
#include "ui/ui_thread.hpp"

namespace norvane::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUser = "alice";
constexpr const char* kPassword = "Corr3ct-Horse-Battery";
constexpr const char* kAppToken = "e2e-preexisting-client-token";

QQuickWindow* root_window() {
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* q = qobject_cast<QQuickWindow*>(w); q && q->property("status_text").isValid()) return q;
    return nullptr;
}

// Runs `fn` on the UI thread and waits for its result.
template <class F>
auto on_ui(F fn) -> decltype(fn(nullptr)) {
    using R = decltype(fn(nullptr));
    auto done = std::make_shared<std::promise<R>>();
    auto got = done->get_future();
    ui::post_to_ui_thread([fn, done] { done->set_value(fn(root_window())); });
    if (got.wait_for(10s) != std::future_status::ready) return R{};
    return got.get();
}

bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = 25s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

std::string property(const char* name) {
    return on_ui([name](QQuickWindow* w) { return w ? w->property(name).toString().toStdString() : std::string(); });
}

// The titles of the rows the window shows, top first.
std::vector<std::string> shown_titles() {
    return on_ui([](QQuickWindow* w) {
        std::vector<std::string> titles;
        if (!w) return titles;
        auto* model = qobject_cast<QAbstractItemModel*>(w->property("messages").value<QObject*>());
        if (!model) return titles;
        const int role = model->roleNames().key("title", -1);
        for (int i = 0; i < model->rowCount(); ++i)
            titles.push_back(model->data(model->index(i, 0), role).toString().toStdString());
        return titles;
    });
}

std::string all_text_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SignInE2E, SigningInFromTheWindowShowsTheServersMessagesAndLiveOnesWithoutARestart) {
    Sandbox box(NORVANE_E2E_WORK, "sign_in");
    setenv("APPDATA", box.appdata().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The user's own settings, and a key this program does not know: both must survive.
    Sandbox::write_text(box.config_path(), R"({"close_to_tray": false, "x_user_note": "mine"})");

    auto fake = FakeGotify::start(FAKE_GOTIFY_BIN, kAppToken, box.file("fake_gotify.txt"),
                                  {"--user", kUser, "--password", kPassword, "--ping-every-ms", "1000"});
    ASSERT_TRUE(fake.ok()) << fake.error();
    ASSERT_TRUE((*fake)->add_application(1, "Backups").ok());
    ASSERT_TRUE((*fake)->add_message({41, 1, "stored before", "m", 5}).ok());
    const std::string url = (*fake)->base_url();

    std::mutex mutex;
    std::vector<std::string> lines;
    const auto log_file = box.file("norvane.log");
    std::ofstream log_out(log_file);
    log::install_capture(*log::parse_filter("debug"), [&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
        log_out << line << "\n" << std::flush;
    });
    auto logged = [&](const std::string& part) {
        std::lock_guard lock(mutex);
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    };

    ui::testing::init_offscreen_application();
    std::string failure;
    std::thread user([&] {
        auto fail = [&](std::string what) {
            failure = std::move(what);
            on_ui([](QQuickWindow* w) { return w ? (w->close(), true) : false; });
        };
        if (!wait_for([] { return property("status_text") == "未配置服务器 · 模拟数据"; }))
            return fail("no demonstration at start: " + property("status_text"));
        const bool raised = on_ui([url](QQuickWindow* w) {
            return w && QMetaObject::invokeMethod(w, "add_server_sign_in", Q_ARG(QString, QString::fromStdString(url)),
                                                  Q_ARG(QString, QString()), Q_ARG(QString, QString(kUser)),
                                                  Q_ARG(QString, QString(kPassword)));
        });
        if (!raised) return fail("add_server_sign_in could not be raised");
        if (!wait_for([] { return property("server_check_state") == "2" || property("server_check_state") == "3"; }) ||
            property("server_check_state") != "2")
            return fail("the check did not pass: " + property("server_check_message"));
        if (!wait_for([&] { return property("status_text") == url + " · 1 条消息"; }))
            return fail("the server's messages did not come: " + property("status_text"));
        if (!wait_for([&] { return logged("websocket: connected"); })) return fail("no live stream");
        if (!(*fake)->push({42, 1, "live after sign-in", "pushed", 8}).ok()) return fail("push failed");
        if (!wait_for([] {
                auto t = shown_titles();
                return !t.empty() && t.front() == "live after sign-in";
            }))
            return fail("the live message was not shown");
        if (property("server_name") != "127.0.0.1") return fail("server name " + property("server_name"));
        on_ui([](QQuickWindow* w) { return w ? (w->close(), true) : false; });
    });
    auto ran = app::run();
    user.join();
    log::uninstall();
    log_out.close();
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_FALSE(ran.error) << ran.error->debug();

    // config.json holds the server with the token the server made, and the user's own keys.
    auto tokens = (*fake)->client_tokens();
    ASSERT_TRUE(tokens.ok()) << tokens.error();
    ASSERT_EQ(tokens->size(), 1u);
    auto config = Sandbox::read_json(box.config_path());
    ASSERT_TRUE(config);
    ASSERT_EQ((*config)["servers"].size(), 1u);
    EXPECT_EQ((*config)["servers"][0]["token"], tokens->front());
    EXPECT_EQ((*config)["servers"][0]["base_url"], url);
    EXPECT_EQ((*config)["selected_server"], (*config)["servers"][0]["id"]);
    EXPECT_EQ((*config)["x_user_note"], "mine");
    EXPECT_EQ((*config)["close_to_tray"], false);

    // Neither the password nor the new token is in any log line; the password is in no file.
    for (const auto& line : lines) {
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
        EXPECT_EQ(line.find(tokens->front()), std::string::npos) << line;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(box.root())) {
        if (!entry.is_regular_file() || entry.path().filename() == "fake_gotify.txt") continue;
        EXPECT_EQ(all_text_of(entry.path()).find(kPassword), std::string::npos) << entry.path();
    }
    unsetenv("APPDATA");
}

}  // namespace
}  // namespace norvane::e2e
