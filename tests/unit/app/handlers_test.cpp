// The window's callbacks and close request, against the real window on the offscreen platform
// and real files in a temporary APPDATA.
#include <fstream>
#include <sstream>

#include "app/handlers.hpp"
#include "app/message_actions.hpp"
#include "storage/paths.hpp"
#include "storage/state.hpp"
#include "unit/app/app_fixture.hpp"
#include "unit/app/attached_window.hpp"
#include "support/word.hpp"

using norvane::test::word;
using norvane::test::Word;
using namespace norvane;
using app::testing::AppFixture;

namespace {
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace

class Handlers : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        window_ = app::testing::attached_window(ctx_);
        ASSERT_TRUE(window_);
        ctx_.rows.all_messages->reset(ui::share_rows(feed::mock_feed()));
        app::filter_rows(ctx_, 0);
    }
    void TearDown() override {
        window_.reset();
        AppFixture::TearDown();
    }
    std::shared_ptr<ui::MainWindow> window_;
    app::AppContext ctx_;
};

TEST_F(Handlers, TogglesPersistEachKeyAndUpdateTrayFlags) {
    configure_local();
    ctx_.tray_shared = std::make_shared<shell::TrayShared>();
    struct Case {
        const char* key;
        bool storage::AppConfig::*field;
        bool value;
    };
    const Case cases[] = {
        {"desktop_notifications", &storage::AppConfig::desktop_notifications, false},
        {"sound", &storage::AppConfig::sound, false},
        {"notify_high", &storage::AppConfig::notify_high, false},
        {"notify_max", &storage::AppConfig::notify_max, false},
        {"start_minimized", &storage::AppConfig::start_minimized, true},
        {"close_to_tray", &storage::AppConfig::close_to_tray, false},
    };
    for (const auto& c : cases) {
        app::toggle_changed(ctx_, c.key, c.value);
        EXPECT_EQ(storage::load_config().*(c.field), c.value) << c.key;
        EXPECT_EQ(window_->switch_value(c.key), c.value) << c.key;
        EXPECT_TRUE(logged(std::string("settings: toggle persisted key=") + c.key)) << c.key;
    }
    EXPECT_EQ(window_->save_error(), "");
    EXPECT_FALSE(ctx_.tray_shared->desktop_notifications.load());
    EXPECT_FALSE(ctx_.tray_shared->sound.load());
    EXPECT_FALSE(ctx_.tray_shared->notify_high.load());
    EXPECT_FALSE(ctx_.tray_shared->notify_max.load());
    // The close button follows the new setting at once.
    EXPECT_FALSE(window_->close_to_tray());
    // The server list survives every save.
    ASSERT_EQ(storage::load_config().servers.size(), 1u);
    EXPECT_EQ(storage::load_config().servers[0].token, kToken);
}

// Without a tray no balloon can show: the window says so beside the button instead.
TEST_F(Handlers, ATestNotificationWithoutATraySaysWhy) {
    app::send_test_notification(ctx_);
    EXPECT_EQ(window_->test_notification_note(), word(Word::no_tray_note));
    EXPECT_TRUE(logged("tray: test notification requested sent=false"));
}

// 跟随系统 shows the desktop's setting, the other two their own look whatever the desktop says.
TEST_F(Handlers, OnlyTheSystemThemeFollowsTheDesktop) {
    struct Case {
        int index;
        bool desktop_dark, dark;
    };
    const Case cases[] = {{0, false, false}, {0, true, true}, {1, true, false}, {2, false, true}};
    for (const auto& c : cases) {
        app::theme_changed(ctx_, c.index);
        window_->set_system_dark(c.desktop_dark);
        EXPECT_EQ(window_->is_dark(), c.dark) << c.index << " " << c.desktop_dark;
    }
}

TEST_F(Handlers, UnknownToggleLeavesTheFileUntouched) {
    configure_local();
    const auto before = read_file(*storage::config_path());
    // A caption is no key: only configuration keys name switches.
    for (const char* key : {"紧凑消息密度", "启用桌面通知", "version"}) {
        app::toggle_changed(ctx_, key, true);
        EXPECT_TRUE(logged(std::string("settings: unknown switch key=") + key)) << key;
    }
    EXPECT_EQ(read_file(*storage::config_path()), before);
}

TEST_F(Handlers, AFailedSaveLeavesTheSwitchAsSavedAndSaysWhy) {
    configure_local();
    window_->set_switch("sound", true);
    // The temporary sibling cannot be made: a folder stands where it would go.
    std::filesystem::create_directory(storage::config_path()->string() + ".tmp");
    app::toggle_changed(ctx_, "sound", false);
    EXPECT_TRUE(storage::load_config().sound);
    EXPECT_TRUE(window_->switch_value("sound"));
    EXPECT_NE(window_->save_error().find(words::fill(Word::settings_save_failed, {""})), std::string::npos)
        << window_->save_error();
    std::filesystem::remove(storage::config_path()->string() + ".tmp");
    app::toggle_changed(ctx_, "sound", false);
    EXPECT_FALSE(window_->switch_value("sound"));
    EXPECT_EQ(window_->save_error(), "");

    // The tray's pause is saved the same way, and its failure shown on the same page.
    const std::shared_ptr<app::AppContext> shared(&ctx_, [](app::AppContext*) {});
    const auto tray = app::tray_commands(shared);
    std::filesystem::create_directory(storage::config_path()->string() + ".tmp");
    tray.pause_toggled(true);
    EXPECT_FALSE(storage::load_config().notifications_paused);
    EXPECT_NE(window_->save_error().find(words::fill(Word::settings_save_failed, {""})), std::string::npos)
        << window_->save_error();
    std::filesystem::remove(storage::config_path()->string() + ".tmp");
    tray.pause_toggled(true);
    EXPECT_TRUE(storage::load_config().notifications_paused);
    EXPECT_EQ(window_->save_error(), "");
}

TEST_F(Handlers, CloseSavesSizeThemeAndMarkThenClosesWithoutTray) {
    window_->resize(1000, 700);
    app::theme_changed(ctx_, 1);
    // On disk as soon as it is chosen: a quit or a signal before any close keeps it.
    EXPECT_EQ(storage::load_state().last_theme, "light");
    EXPECT_EQ(window_->theme(), ui::ThemeMode::light);
    ctx_.app_state.last_message_id = 77;
    window_->set_switch("close_to_tray", true);
    EXPECT_TRUE(app::close_requested(ctx_));  // no tray icon: hiding would strand the window
    auto st = storage::load_state();
    EXPECT_EQ(st.last_window_width, 1000);
    EXPECT_EQ(st.last_window_height, 700);
    EXPECT_EQ(st.last_theme, "light");
    EXPECT_EQ(st.last_message_id, 77);
    EXPECT_TRUE(logged("saved state.json on close width=1000 height=700 last_message_id=77 theme=light"));
    EXPECT_FALSE(std::filesystem::exists(*storage::config_path()));  // theme never touches config.json
}

TEST_F(Handlers, CardClicksSelectOnlyAndTheLinkOpensOnlyWebLinks) {
    const auto record = dir_ / "opened.txt";
    const auto opener = dir_ / "opener.sh";
    {
        std::ofstream s(opener);
        s << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << record.string() << "'\n";
    }
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    setenv("NORVANE_URL_OPENER", opener.c_str(), 1);

    app::card_clicked(ctx_, 2);  // no link
    EXPECT_EQ(window_->selected_id(), 2);
    EXPECT_EQ(window_->selected_index(), 1);
    app::card_clicked(ctx_, 1);  // https link: selected, not opened
    EXPECT_EQ(window_->selected_id(), 1);
    app::card_clicked(ctx_, 99);
    EXPECT_TRUE(logged("message card clicked but the message is not in the list id=99"));
    EXPECT_EQ(window_->selected_id(), 1);
    usleep(100000);
    EXPECT_EQ(read_file(record), "") << "a card click opened the link";
    app::open_row_link(ctx_, 1);  // the card's mark, the pane's 打开链接

    feed::MessageRow ftp;
    ftp.app_name = "A";
    ftp.body = "b";
    ftp.link = "ftp://x/y";
    ftp.title = "t";
    ftp.app_id = ftp.id = ftp.timestamp = 1;
    ftp.has_link = true;
    ctx_.rows.visible_messages->reset({ui::share_row(ftp)});
    app::open_row_link(ctx_, 1);
    EXPECT_TRUE(logged("message link: url::open refused the URL id=1 url=ftp://x/y"));
    unsetenv("NORVANE_URL_OPENER");

    // Opening is asynchronous: wait for the opener to have written.
    for (int i = 0; i < 100 && read_file(record).empty(); ++i) usleep(20000);
    EXPECT_EQ(read_file(record), feed::mock_feed()[0].link + "\n");
}

TEST_F(Handlers, FilterAndAboutDriveTheWindow) {
    app::filter_changed(ctx_, 4);
    EXPECT_EQ(ctx_.rows.current_filter, 4);
    ASSERT_EQ(ctx_.rows.visible_messages->size(), 1u);
    EXPECT_EQ(ctx_.rows.visible_messages->at(0).id, 4);
    app::filter_changed(ctx_, 9);
    EXPECT_EQ(ctx_.rows.visible_messages->size(), 12u);
    app::about_clicked(ctx_);
    EXPECT_TRUE(logged("about-clicked"));
}
