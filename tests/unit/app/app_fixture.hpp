/*
 * Gives the app tests a shared base that runs real requests against an in-process HTTP server and
 * records what is logged. SetUp points the process environment at the temporary folder, starts the
 * log capture and then installs the Gotify-like routes on the server; TearDown undoes this. A
 * derived fixture that overrides either one has to call the base version, setting up the base
 * first and tearing it down last.
 */
#pragma once
// A fresh APPDATA per test, a config.json naming one local Gotify-like server, and the log lines
// written while the test runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "storage/config.hpp"
#include "support/gotify_like.hpp"
#include "support/http_server.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace norvane::app::testing {

namespace fs = std::filesystem;

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The 0 keeps a platform already set in the environment; APPDATA below is overwritten
        // whatever it held.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("APPDATA", dir_.c_str(), 1);
        log_.emplace();
        gotify_.install(server_);
    }
    void TearDown() override {
        // Ends the capture, so logged() must not be called after this: it dereferences the
        // optional.
        log_.reset();
        server_.stop();
        unsetenv("APPDATA");
    }

    void configure(std::string base_url, std::string token) {
        storage::AppConfig config;
        config.servers.push_back({"s1", "test", std::move(base_url), std::move(token), true, {}});
        // A failed ASSERT here returns from this helper only; the calling test runs on.
        ASSERT_TRUE(storage::save_config(config).ok());
    }
    void configure_local() { configure(server_.base_url(), kToken); }

    // Ids run upwards from first_id: (5, 3) adds 5, 6 and 7, all for application 1.
    void add_messages(int first_id, int count) {
        gotify_.add_application(test::GotifyLike::application_json(1, "Backups"));
        for (int id = first_id; id < first_id + count; ++id)
            gotify_.add_message(id, test::GotifyLike::message_json(id, 1, "body " + std::to_string(id), "t", 5,
                                                                   "2026-12-19T20:00:00Z"));
    }

    // A catch-up whose health answer waits until `released` is ready (at most 30 s); the rest
    // answers at once with one message, id 7.
    static void serve_held_catch_up(test::HttpServer& server, std::shared_future<void> released) {
        server.handle("/health", [released](const test::RecordedRequest&) {
            // The wait's result is ignored, so after a timeout the healthy answer is still sent.
            released.wait_for(std::chrono::seconds(30));
            return test::Response::json(200, R"({"health":"green","database":"green"})");
        });
        server.route("/application", test::Response::json(200, "[]"));
        server.route(
            "/message?limit=50",
            test::Response::json(
                200, R"({"paging":{"size":1,"since":0,"limit":50},"messages":[)"
                     R"({"id":7,"appid":1,"message":"m","title":"t","priority":5,"date":"2026-12-19T20:00:00Z"}]})"));
    }

    bool logged(const std::string& part) const { return log_->contains(part); }
    std::size_t count_requests(const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : server_.requests())
            if (r.path() == path) ++n;
        return n;
    }

    static constexpr const char* kToken = "Cs3cr.et-tok_en";
    test::TempDir temp_dir_;
    // Initialised from temp_dir_, so it must stay declared after it.
    const fs::path dir_ = temp_dir_.path();  // APPDATA
    test::HttpServer server_;
    test::GotifyLike gotify_{kToken};
    // Every line from SetUp to TearDown, debug included.
    std::optional<test::LogCapture> log_;
};

}  // namespace norvane::app::testing
