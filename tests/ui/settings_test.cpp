// The settings page: toggles, dimmed rows, appearance and connection.
#include "window_fixture.hpp"

namespace norvane::ui {
namespace {

namespace t = norvane::window_hooks;

struct Toggle {
    const char* name;
    const char* key;  // the configuration key the switch is named by
};

// The master switch last: turning it off disables the three after it.
const Toggle clickable_toggles[] = {
    {"toggle_1", "sound"},
    {"toggle_2", "notify_high"},
    {"toggle_3", "notify_max"},
    {"toggle_4", "start_with_windows"},
    {"toggle_5", "start_minimized"},
    {"toggle_6", "close_to_tray"},
    {"toggle_0", "desktop_notifications"},
};

class SettingsTest : public WindowTest {
protected:
    void open_settings() {
        // Tall enough for the whole page; 680 cuts it off.
        window->resize(960, 1100);
        t::settle();
        ASSERT_TRUE(click("nav_settings"));
        ASSERT_TRUE(exists("settings_page"));
    }
    bool knob_on(const char* toggle) {
        QQuickItem* track = t::find_item(*window, toggle);
        const auto kids = track ? track->childItems() : QList<QQuickItem*>{};
        return !kids.empty() && kids.front()->x() == 18;
    }
};

TEST_F(SettingsTest, TogglesRaiseTheirKeyAndNewStateAndShowWhatTheCoreKeeps) {
    // Mixed start-up values, so that both directions are exercised.
    window->set_switch("sound", false);
    window->set_switch("start_minimized", true);
    open_settings();
    for (const Toggle& toggle : clickable_toggles) {
        SCOPED_TRACE(toggle.key);
        const bool before = window->switch_value(toggle.key);
        EXPECT_EQ(knob_on(toggle.name), before);
        got = {};
        ASSERT_TRUE(click(toggle.name));
        ASSERT_EQ(got.toggles.size(), 1u);
        EXPECT_EQ(got.toggles[0].first, toggle.key);
        EXPECT_EQ(got.toggles[0].second, !before);
        EXPECT_EQ(knob_on(toggle.name), !before);
        EXPECT_EQ(hex(prop(toggle.name, "color").value<QColor>().rgb() & 0xFFFFFF), !before ? "#4EA1FF" : "#7C7F87");
        EXPECT_EQ(window->switch_value(toggle.key), !before);
    }
    // A switch the core does not take (its save failed) stays as the core keeps it.
    window->on_toggle_changed([this](const std::string& key, bool v) { got.toggles.emplace_back(key, v); });
    got = {};
    ASSERT_TRUE(click("toggle_4"));
    ASSERT_EQ(got.toggles.size(), 1u);
    EXPECT_TRUE(knob_on("toggle_4"));
    // The page says why, in the error colour, until a save succeeds.
    EXPECT_FALSE(prop("settings_save_error", "visible").toBool());
    window->set_save_error("无法保存设置：磁盘已满");
    t::settle();
    EXPECT_TRUE(prop("settings_save_error", "visible").toBool());
    EXPECT_EQ(prop("settings_save_error", "text").toString(), QStringLiteral("无法保存设置：磁盘已满"));
    EXPECT_EQ(hex(prop("settings_save_error", "color").value<QColor>().rgb() & 0xFFFFFF), "#FF8A80");
    window->set_save_error("");
    t::settle();
    EXPECT_FALSE(prop("settings_save_error", "visible").toBool());
}

TEST_F(SettingsTest, OnlyTheSwitchTakesClicks) {
    open_settings();
    const QRectF row = t::item_rect(*window, "toggle_row_4");
    t::click_at(*window, QPointF(row.x() + 60, row.center().y()));
    EXPECT_TRUE(got.toggles.empty());
}

TEST_F(SettingsTest, DimmedRowsRaiseNothing) {
    window->set_switch("desktop_notifications", false);
    open_settings();
    for (const char* row : {"toggle_row_1", "toggle_row_2", "toggle_row_3"}) {
        EXPECT_DOUBLE_EQ(prop(row, "opacity").toDouble(), 0.5) << row;
    }
    for (const char* sw : {"toggle_1", "toggle_2", "toggle_3"}) {
        // Dimmed is out of Tab's reach too.
        EXPECT_FALSE(prop(sw, "activeFocusOnTab").toBool()) << sw;
        ASSERT_TRUE(click(sw)) << sw;
    }
    EXPECT_TRUE(got.toggles.empty());
    // Rows that did nothing (a density, a log level, resets) are not shown at all.
    for (const char* row : {"toggle_row_7", "toggle_row_8", "toggle_row_9", "toggle_row_10"}) EXPECT_FALSE(exists(row));
    // Turning the master switch on enables its dependants at once.
    ASSERT_TRUE(click("toggle_0"));
    EXPECT_DOUBLE_EQ(prop("toggle_row_1", "opacity").toDouble(), 1.0);
    EXPECT_TRUE(prop("toggle_1", "activeFocusOnTab").toBool());
    ASSERT_TRUE(click("toggle_1"));
    const std::vector<std::pair<std::string, bool>> expected = {{"desktop_notifications", true}, {"sound", false}};
    EXPECT_EQ(got.toggles, expected);
}

TEST_F(SettingsTest, SwitchesShowTheSavedValuesOnEveryEntry) {
    open_settings();
    ASSERT_TRUE(click("toggle_1"));
    ASSERT_TRUE(click("toggle_4"));
    EXPECT_FALSE(knob_on("toggle_1"));

    ASSERT_TRUE(click("nav_all"));
    EXPECT_FALSE(exists("settings_page"));
    open_settings();
    EXPECT_FALSE(knob_on("toggle_1"));
    EXPECT_TRUE(knob_on("toggle_4"));
    // The core writing a value (a start-up, a reset) shows too.
    window->set_switch("sound", true);
    t::settle();
    EXPECT_TRUE(knob_on("toggle_1"));
}

TEST_F(SettingsTest, AppearanceOptionsSwitchThemeAtOnce) {
    struct Case {
        const char* option;
        int index;
        ThemeMode theme;
        const char* bg;
    };
    const Case cases[] = {
        {"appearance_1", 1, ThemeMode::light, "#F5F6F8"},
        {"appearance_0", 0, ThemeMode::system, "#1F2024"},
        {"appearance_2", 2, ThemeMode::dark, "#1F2024"},
    };
    open_settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        got = {};
        ASSERT_TRUE(click(c.option));
        EXPECT_EQ(window->appearance_index(), c.index);
        EXPECT_EQ(window->theme(), c.theme);
        EXPECT_EQ(got.themes, std::vector<int>{c.index});
        for (int i = 0; i < 3; ++i) {
            const std::string name = "appearance_" + std::to_string(i);
            EXPECT_EQ(t::object_property(*window, name, "border.width").toInt(), i == c.index ? 2 : 1);
        }
        EXPECT_EQ(hex(t::pixel(*window, 240, 670)), c.bg);
    }
}

TEST_F(SettingsTest, TestConnectionButtonTakesOneTestAtATime) {
    open_settings();
    ASSERT_TRUE(click("test_connection_button"));
    EXPECT_EQ(got.tests, 1);
    window->set_testing_connection(true);
    t::settle();
    EXPECT_EQ(prop("test_connection_button", "text").toString(), QStringLiteral("正在测试…"));
    ASSERT_TRUE(click("test_connection_button"));
    EXPECT_EQ(got.tests, 1);
    window->set_testing_connection(false);
    t::settle();
    ASSERT_TRUE(click("test_connection_button"));
    EXPECT_EQ(got.tests, 2);
}

}  // namespace
}  // namespace norvane::ui
