// The real norvane binary against fake_gotify, acting on messages from the keyboard: "删除" in the
// detail pane removes the message on the server and from the list, and the search field narrows
// the list as the user types and brings every message back when cleared.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "e2e/desktop.hpp"
#include "e2e/fixture.hpp"
#include "e2e/fake_server.hpp"
#include "e2e/layout.hpp"
#include "e2e/norvane_run.hpp"
#include "e2e/sandbox.hpp"
#include "gotify/api.hpp"

namespace norvane::e2e {
namespace {

namespace L = layout;
using namespace std::chrono_literals;
using test::Clock;
using test::Millis;

constexpr Millis wait_long = 25s;
constexpr const char* token = "e2e.Actions-Token_5Kz";
// Ids past 32 bits: the delete must name the server's own id.
constexpr long long first_id = 5'000'000'001;

class ActionsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_ = sandbox_for_this_test(NORVANE_E2E_WORK);
        auto desktop = Desktop::start({true, true, "1280x800x24", sandbox_->file("desktop")});
        ASSERT_TRUE(desktop) << desktop.error();
        desktop_ = std::move(*desktop);
    }
    void TearDown() override {
        if (HasFailure() && desktop_) (void)desktop_->screenshot(sandbox_->file("failure.png"));
        for (const auto& run : runs_)
            EXPECT_TRUE(run->process().matching(token).empty()) << "a log line holds the client token";
        runs_.clear();
        fake_.reset();
        desktop_.reset();
    }

    static std::size_t wait_log(NorvaneRun& run, std::string_view needle, std::size_t from = 0) {
        return expect_log_line(run, needle, from, wait_long);
    }
    static Image wait_cards(NorvaneRun& run, std::size_t n, const char* what) {
        auto img = run.wait_image([n](const Image& i) { return L::cards(i).size() == n; }, wait_long);
        EXPECT_TRUE(img && L::cards(*img).size() == n) << "the window never showed " << what << " (" << n << " cards; "
                                                       << (img ? L::cards(*img).size() : 0) << " seen)";
        return img.value_or(Image{});
    }
    // The ids the server holds now, as its REST answer lists them.
    std::vector<long long> server_ids() {
        auto client = gotify::GotifyClient::create(fake_->base_url(), token);
        EXPECT_TRUE(client) << client.error();
        std::vector<long long> ids;
        if (!client) return ids;
        auto msgs = client->messages(std::nullopt, 100);
        EXPECT_TRUE(msgs) << msgs.error();
        if (msgs)
            for (const auto& m : *msgs) ids.push_back(m.id);
        return ids;
    }

    std::unique_ptr<Sandbox> sandbox_;
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<FakeGotify> fake_;
    std::vector<std::unique_ptr<NorvaneRun>> runs_;
};

TEST_F(ActionsE2E, DeleteRemovesTheMessageOnTheServerAndSearchNarrowsAndRestoresTheList) {
    auto fake = FakeGotify::start(FAKE_GOTIFY_BIN, token, sandbox_->file("fake_gotify.log"));
    ASSERT_TRUE(fake) << fake.error();
    fake_ = std::move(*fake);
    ASSERT_TRUE(fake_->add_application(1, "Backups"));
    ASSERT_TRUE(fake_->add_message({first_id, 1, "alpha nightly", "body", 5}));
    ASSERT_TRUE(fake_->add_message({first_id + 1, 1, "beta deploy", "body", 5}));
    ASSERT_TRUE(fake_->add_message({first_id + 2, 1, "gamma disk", "body", 5}));
    Sandbox::write_text(sandbox_->config_path(), config_with_server(fake_->base_url(), token).dump(2));

    auto started = NorvaneRun::start(NORVANE_BIN, *sandbox_, *desktop_, "norvane");
    ASSERT_TRUE(started) << started.error();
    runs_.push_back(std::move(*started));
    NorvaneRun& run = *runs_.back();
    wait_log(run, "gotify: HTTP catch-up ok");
    ASSERT_TRUE(run.wait_window(wait_long));
    Image img = wait_cards(run, 3, "the stored messages");

    // The newest ("gamma disk") is on top. From the keyboard: Tab through the sidebar (five
    // entries, the application, 设置, 关于), the search field and 清空全部 to the first card,
    // Return opens it, then Tab past 复制 to 删除.
    ASSERT_EQ(L::cards(img).size(), 3u);
    ASSERT_TRUE(desktop_->key("Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Return"));
    wait_log(run, "message card clicked");
    ASSERT_TRUE(desktop_->key("Tab Tab space"));
    const std::size_t removed = wait_log(run, "delete: message removed");
    EXPECT_NE(run.process().lines(removed).front().text.find("id=5000000003"), std::string::npos);
    wait_cards(run, 2, "the list without the deleted message");
    EXPECT_EQ(server_ids(), (std::vector<long long>{first_id + 1, first_id}));

    // Ctrl+F, then typing narrows the list to the one match; Escape brings every message back.
    ASSERT_TRUE(desktop_->key("ctrl+f b e t a"));
    wait_log(run, "search: text changed chars=4");
    wait_cards(run, 1, "only the matching message");
    ASSERT_TRUE(desktop_->key("Escape"));
    wait_log(run, "search: text changed chars=0");
    wait_cards(run, 2, "every message again");
}

}  // namespace
}  // namespace norvane::e2e
