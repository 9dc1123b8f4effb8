// The server list of the settings page and the dialog that adds and edits servers: what they show
// of the window's properties, what they raise, the keyboard and input methods. How a screen reader
// hears the fields (names, the password field) is checked through AT-SPI in atspi_check.py.
#include <QInputMethodEvent>
#include <QTest>

#include "window_fixture.hpp"

namespace norvane::ui {
namespace {

namespace t = norvane::window_hooks;

struct Raised {
    struct SignIn {
        std::string base_url, name, user, password;
    };
    struct Token {
        std::string base_url, name, token;
    };
    struct Edit {
        std::string id, base_url, name, token;
        bool enabled;
    };
    struct Again {
        std::string id, base_url, name, user, password;
        bool enabled;
    };
    std::vector<SignIn> sign_ins;
    std::vector<Again> agains;
    std::vector<Token> tokens;
    std::vector<Edit> edits;
    std::vector<std::string> removed, selected, addresses, trusted;
    int dialogs_opened = 0;
};

const std::string kSha(64, 'a');
const std::string kOldSha(64, 'b');

// A certificate refused as the core reports it; `changed` with the one trusted until now.
ServerCertificate refused_certificate(bool changed) {
    return {changed,
            "CN=push.example.org,O=Home",
            "CN=Home CA",
            "2026-12-01 00:00:00 UTC",
            "2027-12-01 00:00:00 UTC",
            kSha,
            "AA:AA:AA",
            changed ? "BB:BB:BB" : "",
            "self-signed certificate"};
}

const std::vector<ServerItem> two_servers = {
    {"home", "Home", "push.example.org", "https://push.example.org", true, true, "alice"},
    {"work", "Work", "gotify.work.lan:8080", "http://gotify.work.lan:8080/gotify", false, false},
};

class ServersTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        window->on_add_server_sign_in(
            [this](const std::string& u, const std::string& n, const std::string& user, Secret password) {
                raised.sign_ins.push_back({u, n, user, std::string(password.view())});
            });
        window->on_sign_in_again([this](const std::string& id, const std::string& u, const std::string& n,
                                        const std::string& user, Secret password, bool enabled) {
            raised.agains.push_back({id, u, n, user, std::string(password.view()), enabled});
        });
        window->on_add_server_token([this](const std::string& u, const std::string& n, const std::string& token) {
            raised.tokens.push_back({u, n, token});
        });
        window->on_edit_server([this](const std::string& id, const std::string& u, const std::string& n,
                                      const std::string& token, bool enabled) {
            raised.edits.push_back({id, u, n, token, enabled});
        });
        window->on_remove_server([this](const std::string& id) { raised.removed.push_back(id); });
        window->on_select_server([this](const std::string& id) { raised.selected.push_back(id); });
        window->on_server_address_changed([this](const std::string& u) { raised.addresses.push_back(u); });
        window->on_trust_certificate([this](const std::string& sha) { raised.trusted.push_back(sha); });
        window->on_server_dialog_opened([this] { ++raised.dialogs_opened; });
        window->resize(960, 1100);
        t::settle();
    }

    void open_settings() {
        ASSERT_TRUE(click("nav_settings"));
        ASSERT_TRUE(exists("settings_page"));
    }
    void open_add_dialog() {
        open_settings();
        ASSERT_TRUE(click("add_server_button"));
        ASSERT_TRUE(exists("server_dialog"));
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(&t::quick_window(*window), k, mods);
        t::settle();
    }
    void type(const QString& text) {
        // One key event per character, carrying its text, as a keyboard (not an input method) types.
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, &t::quick_window(*window), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        t::settle();
    }
    std::string focused() {
        QQuickItem* i = t::quick_window(*window).activeFocusItem();
        return i ? i->objectName().toStdString() : std::string();
    }
    QString text_of(const char* name) { return prop(name, "text").toString(); }
    void set_text(const char* name, const QString& text) {
        QQuickItem* item = t::find_item(*window, name);
        ASSERT_NE(item, nullptr) << name;
        item->setProperty("text", text);
        t::settle();
    }
    bool shown(const char* name) {
        QQuickItem* item = t::find_item(*window, name);
        return item && item->isVisible();
    }

    Raised raised;
};

// ---- the list --------------------------------------------------------------------------------

TEST_F(ServersTest, WithoutServersTheSectionOffersTheAddButton) {
    open_settings();
    EXPECT_TRUE(shown("no_server_text"));
    EXPECT_TRUE(shown("add_server_button"));
    EXPECT_TRUE(shown("test_connection_button"));
    EXPECT_FALSE(exists("server_row_0"));
    EXPECT_FALSE(exists("hint_box"));
}

TEST_F(ServersTest, RowsShowNameHostEnabledAndTheActiveOne) {
    window->set_servers(two_servers);
    open_settings();
    EXPECT_FALSE(shown("no_server_text"));
    EXPECT_EQ(text_of("server_name_0"), QStringLiteral("Home"));
    EXPECT_EQ(text_of("server_host_1"), QStringLiteral("gotify.work.lan:8080"));
    EXPECT_TRUE(shown("server_current_0"));
    EXPECT_FALSE(shown("server_current_1"));
    EXPECT_FALSE(shown("server_disabled_0"));
    EXPECT_TRUE(shown("server_disabled_1"));
    // The active one cannot be made active again; the other can.
    EXPECT_FALSE(shown("server_select_0"));
    EXPECT_TRUE(shown("server_select_1"));
    // The active server's dot follows the last connection test.
    EXPECT_EQ(hex(prop("server_dot", "color").value<QColor>().rgb() & 0xFFFFFF), "#A0A0A0");
    window->set_server_online(true);
    t::settle();
    EXPECT_EQ(hex(prop("server_dot", "color").value<QColor>().rgb() & 0xFFFFFF), "#4CAF50");

    // The core's new list (a removal, another active server) shows at once.
    window->set_servers({{"work", "Work", "gotify.work.lan:8080", "http://gotify.work.lan:8080/gotify", true, true}});
    t::settle();
    EXPECT_FALSE(exists("server_row_1"));
    EXPECT_TRUE(shown("server_current_0"));
    EXPECT_FALSE(shown("server_disabled_0"));
}

TEST_F(ServersTest, SelectingAndRemovingRaiseTheServersIdRemovalOnlyOnceConfirmed) {
    window->set_servers(two_servers);
    open_settings();
    ASSERT_TRUE(click("server_select_1"));
    EXPECT_EQ(raised.selected, std::vector<std::string>{"work"});

    ASSERT_TRUE(click("server_remove_0"));
    EXPECT_TRUE(raised.removed.empty());
    EXPECT_TRUE(shown("server_remove_confirm_0"));
    EXPECT_FALSE(shown("server_edit_0"));
    EXPECT_EQ(focused(), "server_remove_confirm_0");
    ASSERT_TRUE(click("server_remove_cancel_0"));
    EXPECT_TRUE(raised.removed.empty());
    EXPECT_TRUE(shown("server_edit_0"));

    // From the keyboard: Enter on 删除, then Enter on the confirmation.
    t::find_item(*window, "server_remove_1")->forceActiveFocus();
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    EXPECT_EQ(raised.removed, std::vector<std::string>{"work"});
    EXPECT_TRUE(raised.selected.size() == 1);

    // A change the core could not save is said on the page.
    window->set_server_check(ServerCheckState::failed, "无法保存配置文件：disk full");
    t::settle();
    EXPECT_TRUE(shown("server_list_error"));
    EXPECT_EQ(text_of("server_list_error"), QStringLiteral("无法保存配置文件：disk full"));
}

// ---- the dialog --------------------------------------------------------------------------------

TEST_F(ServersTest, SigningInFromTheKeyboardRaisesTheFieldsAndFollowsTheCheck) {
    open_add_dialog();
    // The address has the focus; Tab walks the dialog in reading order and stays inside it.
    EXPECT_EQ(focused(), "server_address_input");
    type("https://push.example.org/gotify");
    EXPECT_EQ(raised.addresses.back(), "https://push.example.org/gotify");
    EXPECT_EQ(prop("server_name_input", "text").toString(), QString());
    std::vector<std::string> order;
    for (int i = 0; i < 8; ++i) {
        key(Qt::Key_Tab);
        order.push_back(focused());
    }
    const std::vector<std::string> expected = {"server_name_input",  "server_mode_sign_in",   "server_mode_token",
                                               "server_user_input",  "server_password_input", "server_dialog_cancel",
                                               "server_dialog_save", "server_address_input"};
    EXPECT_EQ(order, expected);

    key(Qt::Key_Tab);
    type(QStringLiteral("家里"));
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    type("alice");
    key(Qt::Key_Tab);
    EXPECT_EQ(prop("server_password_input", "echoMode").toInt(), 2);  // TextInput.Password
    type("s3cret pass");
    key(Qt::Key_Return);
    ASSERT_EQ(raised.sign_ins.size(), 1u);
    EXPECT_EQ(raised.sign_ins[0].base_url, "https://push.example.org/gotify");
    EXPECT_EQ(raised.sign_ins[0].name, "家里");
    EXPECT_EQ(raised.sign_ins[0].user, "alice");
    EXPECT_EQ(raised.sign_ins[0].password, "s3cret pass");
    // The field lets go of the password once it is sent.
    EXPECT_EQ(text_of("server_password_input"), QString());

    // The core's check: waiting, then a failure in words (the dialog stays), then saved (it closes).
    window->set_server_check(ServerCheckState::checking, "");
    t::settle();
    EXPECT_EQ(text_of("server_check_text"), QStringLiteral("正在检查服务器…"));
    ASSERT_TRUE(click("server_dialog_save"));
    EXPECT_EQ(raised.sign_ins.size(), 1u);
    window->set_server_check(ServerCheckState::failed, "用户名或密码错误");
    t::settle();
    EXPECT_EQ(text_of("server_check_text"), QStringLiteral("用户名或密码错误"));
    EXPECT_TRUE(exists("server_dialog"));
    EXPECT_FALSE(shown("server_list_error"));
    window->set_server_check(ServerCheckState::checking, "");
    window->set_server_check(ServerCheckState::saved, "");
    t::settle();
    EXPECT_FALSE(exists("server_dialog"));
}

TEST_F(ServersTest, WhatTheDialogCanSeeIsWrongIsSaidAndNothingRaised) {
    struct Case {
        const char* what;
        bool token_mode;
        const char* address;
        const char* user;
        const char* password;
        const char* token;
        const char* words;
        const char* focus;
    };
    const Case cases[] = {
        {"no address", false, "  ", "alice", "pw", "", "请填写服务器地址", "server_address_input"},
        {"no scheme", false, "push.example.org", "alice", "pw", "",
         "地址须以 http:// 或 https:// 开头，例如 https://push.example.org", "server_address_input"},
        {"other scheme", true, "ftp://push.example.org", "", "", "tok",
         "地址须以 http:// 或 https:// 开头，例如 https://push.example.org", "server_address_input"},
        {"no user", false, "https://push.example.org", "", "pw", "", "请填写用户名", "server_user_input"},
        {"no password", false, "https://push.example.org", "alice", "", "", "请填写密码", "server_password_input"},
        {"no token", true, "https://push.example.org", "", "", "  ", "请粘贴客户端令牌", "server_token_input"},
    };
    open_settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(click("add_server_button"));
        ASSERT_TRUE(click(c.token_mode ? "server_mode_token" : "server_mode_sign_in"));
        set_text("server_address_input", QString::fromUtf8(c.address));
        if (c.token_mode) {
            set_text("server_token_input", QString::fromUtf8(c.token));
        } else {
            set_text("server_user_input", QString::fromUtf8(c.user));
            set_text("server_password_input", QString::fromUtf8(c.password));
        }
        ASSERT_TRUE(click("server_dialog_save"));
        EXPECT_EQ(text_of("server_check_text"), QString::fromUtf8(c.words));
        EXPECT_EQ(focused(), c.focus);
        EXPECT_TRUE(raised.sign_ins.empty());
        EXPECT_TRUE(raised.tokens.empty());
        key(Qt::Key_Escape);
        ASSERT_FALSE(exists("server_dialog"));
    }
}

TEST_F(ServersTest, PastingATokenWithoutANameLeavesTheNameToTheHost) {
    open_add_dialog();
    ASSERT_TRUE(click("server_mode_token"));
    EXPECT_FALSE(shown("server_user_input"));
    EXPECT_FALSE(shown("server_password_input"));
    ASSERT_TRUE(shown("server_token_input"));
    EXPECT_EQ(prop("server_token_input", "echoMode").toInt(), 2);
    set_text("server_address_input", "http://[::1]:8080/");
    set_text("server_token_input", " CxToken ");
    // The empty name shows what it will be.
    QQuickItem* name = t::find_item(*window, "server_name_input");
    ASSERT_NE(name, nullptr);
    name->forceActiveFocus();
    EXPECT_EQ(name->childItems().front()->property("text").toString(), QStringLiteral("[::1]"));
    key(Qt::Key_Enter);
    ASSERT_EQ(raised.tokens.size(), 1u);
    EXPECT_EQ(raised.tokens[0].base_url, "http://[::1]:8080/");
    EXPECT_EQ(raised.tokens[0].name, "");
    EXPECT_EQ(raised.tokens[0].token, "CxToken");
}

TEST_F(ServersTest, PlainHttpWarningFollowsTheWindowAndANameComposesThroughAnInputMethod) {
    open_add_dialog();
    EXPECT_FALSE(shown("server_address_warning"));
    set_text("server_address_input", "http://gotify.lan");
    EXPECT_EQ(raised.addresses.back(), "http://gotify.lan");
    window->set_server_address_warning("令牌将以明文传输");
    t::settle();
    EXPECT_TRUE(shown("server_address_warning"));
    EXPECT_EQ(text_of("server_address_warning"), QStringLiteral("令牌将以明文传输"));

    // A pinyin composition: the preedit replaces the placeholder, the commit lands in the field.
    QQuickItem* name = t::find_item(*window, "server_name_input");
    name->forceActiveFocus();
    QQuickItem* placeholder = name->childItems().front();
    EXPECT_TRUE(placeholder->isVisible());
    QInputMethodEvent preedit(QStringLiteral("jia"), {});
    QCoreApplication::sendEvent(name, &preedit);
    t::settle();
    EXPECT_FALSE(placeholder->isVisible());
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("家"));
    QCoreApplication::sendEvent(name, &commit);
    t::settle();
    EXPECT_EQ(text_of("server_name_input"), QStringLiteral("家"));
}

TEST_F(ServersTest, TheDialogIsModalAndEscapeClosesIt) {
    window->set_servers(two_servers);
    open_add_dialog();
    // A click beside the box keeps the dialog and reaches nothing behind it.
    const QRectF select = t::item_rect(*window, "server_select_1");
    t::click_at(*window, select.center());
    EXPECT_TRUE(exists("server_dialog"));
    EXPECT_TRUE(raised.selected.empty());
    ASSERT_TRUE(click("server_dialog_cancel"));
    EXPECT_FALSE(exists("server_dialog"));
    ASSERT_TRUE(click("add_server_button"));
    key(Qt::Key_Escape);
    EXPECT_FALSE(exists("server_dialog"));
    // The keyboard is back on the section, and the page works again.
    EXPECT_EQ(focused(), "add_server_button");

    // Closed while a check runs, opened again: it still waits for that check, which closes it.
    window->set_server_check(ServerCheckState::checking, "");
    ASSERT_TRUE(click("add_server_button"));
    EXPECT_EQ(text_of("server_check_text"), QStringLiteral("正在检查服务器…"));
    EXPECT_EQ(text_of("server_dialog_save"), QStringLiteral("正在检查…"));
    window->set_server_check(ServerCheckState::saved, "");
    t::settle();
    EXPECT_FALSE(exists("server_dialog"));
    ASSERT_TRUE(click("server_select_1"));
    EXPECT_EQ(raised.selected, std::vector<std::string>{"work"});

    // 取消 or Escape while the dialog's own check runs cancels that check; a close without one
    // cancels nothing.
    int cancels = 0;
    window->on_server_check_cancelled([&] {
        ++cancels;
        window->set_server_check(ServerCheckState::idle, "");
    });
    ASSERT_TRUE(click("add_server_button"));
    ASSERT_TRUE(click("server_dialog_cancel"));
    EXPECT_EQ(cancels, 0);
    ASSERT_TRUE(click("add_server_button"));
    window->set_server_check(ServerCheckState::checking, "");
    t::settle();
    ASSERT_TRUE(click("server_dialog_cancel"));
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(exists("server_dialog"));
    ASSERT_TRUE(click("add_server_button"));
    window->set_server_check(ServerCheckState::checking, "");
    t::settle();
    key(Qt::Key_Escape);
    EXPECT_EQ(cancels, 2);
    EXPECT_FALSE(exists("server_dialog"));
}

TEST_F(ServersTest, EditingStartsFromTheServerAndKeepsTheTokenUnlessOneIsPasted) {
    window->set_servers(two_servers);
    open_settings();
    ASSERT_TRUE(click("server_edit_1"));
    ASSERT_TRUE(exists("server_dialog"));
    EXPECT_EQ(text_of("server_address_input"), QStringLiteral("http://gotify.work.lan:8080/gotify"));
    EXPECT_EQ(text_of("server_name_input"), QStringLiteral("Work"));
    EXPECT_EQ(text_of("server_token_input"), QString());
    // Editing keeps the token unless one is pasted; signing in again is the other way in.
    EXPECT_EQ(text_of("server_dialog_title"), QStringLiteral("编辑服务器"));
    EXPECT_FALSE(prop("server_mode_sign_in", "chosen").toBool());
    EXPECT_FALSE(shown("server_user_input"));
    EXPECT_TRUE(shown("server_enabled_row"));
    ASSERT_TRUE(click("server_enabled_switch"));
    set_text("server_name_input", "Office");
    ASSERT_TRUE(click("server_dialog_save"));
    ASSERT_EQ(raised.edits.size(), 1u);
    EXPECT_EQ(raised.edits[0].id, "work");
    EXPECT_EQ(raised.edits[0].base_url, "http://gotify.work.lan:8080/gotify");
    EXPECT_EQ(raised.edits[0].name, "Office");
    EXPECT_EQ(raised.edits[0].token, "");
    EXPECT_TRUE(raised.edits[0].enabled);
    window->set_server_check(ServerCheckState::saved, "");
    t::settle();
    EXPECT_FALSE(exists("server_dialog"));

    // Opening it again starts afresh: the last check's outcome is gone.
    window->set_server_check(ServerCheckState::failed, "令牌被拒绝");
    ASSERT_TRUE(click("server_edit_0"));
    EXPECT_EQ(window->server_check_state(), ServerCheckState::idle);
    EXPECT_EQ(text_of("server_check_text"), QString());
    set_text("server_token_input", "NewToken");
    key(Qt::Key_Return);
    ASSERT_EQ(raised.edits.size(), 2u);
    EXPECT_EQ(raised.edits[1].id, "home");
    EXPECT_EQ(raised.edits[1].token, "NewToken");
    EXPECT_TRUE(raised.edits[1].enabled);
}

// ---- signing in again, errors that leave, one account once ----------------------------------

// A refused token: the active row is red and says so, 重新登录 there and beside the status line
// opens the dialog on signing in again for that entry (address and user filled in, the password
// to be typed), and it raises the entry's id; the other row offers nothing.
TEST_F(ServersTest, ARefusedTokenOffersSigningInAgainForTheSameEntry) {
    window->set_servers(two_servers);
    window->set_has_server(true);
    window->set_link(LinkKind::token_rejected);
    t::settle();
    // The empty list offers it with its words; a list with rows beside the status line.
    EXPECT_FALSE(shown("status_sign_in_again"));
    ASSERT_TRUE(shown("empty_state_sign_in_again"));
    EXPECT_EQ(text_of("empty_title"), QStringLiteral("无法连接服务器"));
    // Its messages were fetched before: the empty list is not "no new messages" either.
    window->set_server_feed(true);
    t::settle();
    EXPECT_EQ(text_of("empty_title"), QStringLiteral("令牌被服务器拒绝"));
    ASSERT_TRUE(shown("empty_state_sign_in_again"));
    model->append(share_row(make_row("t", "b", "a", feed::PriorityClass::low)));
    t::settle();
    ASSERT_TRUE(shown("status_sign_in_again"));
    ASSERT_TRUE(click("status_sign_in_again"));
    ASSERT_TRUE(exists("server_dialog"));
    EXPECT_EQ(text_of("server_dialog_title"), QStringLiteral("重新登录"));
    EXPECT_EQ(text_of("server_address_input"), QStringLiteral("https://push.example.org"));
    EXPECT_EQ(text_of("server_user_input"), QStringLiteral("alice"));
    EXPECT_EQ(text_of("server_password_input"), QString());
    EXPECT_EQ(focused(), "server_password_input");
    key(Qt::Key_Escape);

    open_settings();
    EXPECT_TRUE(shown("server_sign_in_again_0"));
    EXPECT_FALSE(shown("server_sign_in_again_1"));
    EXPECT_EQ(text_of("server_problem_0"), QStringLiteral("令牌被服务器拒绝：请重新登录"));
    EXPECT_FALSE(shown("server_problem_1"));
    EXPECT_EQ(hex(prop("server_dot", "color").value<QColor>().rgb() & 0xFFFFFF), "#F44336");
    ASSERT_TRUE(click("server_sign_in_again_0"));
    EXPECT_EQ(focused(), "server_password_input");
    type("n3w pass");
    key(Qt::Key_Return);
    ASSERT_EQ(raised.agains.size(), 1u);
    EXPECT_EQ(raised.agains[0].id, "home");
    EXPECT_EQ(raised.agains[0].base_url, "https://push.example.org");
    EXPECT_EQ(raised.agains[0].name, "Home");
    EXPECT_EQ(raised.agains[0].user, "alice");
    EXPECT_EQ(raised.agains[0].password, "n3w pass");
    EXPECT_TRUE(raised.agains[0].enabled);
    EXPECT_TRUE(raised.sign_ins.empty());
    EXPECT_TRUE(raised.edits.empty());
    EXPECT_EQ(text_of("server_password_input"), QString());

    // 编辑 offers the same: the way in is chosen, the user filled in from the entry.
    window->set_server_check(ServerCheckState::saved, "");
    window->set_link(LinkKind::lost);
    t::settle();
    EXPECT_FALSE(shown("server_sign_in_again_0"));
    EXPECT_EQ(hex(prop("server_dot", "color").value<QColor>().rgb() & 0xFFFFFF), "#FF9800") << "a lost link is amber";
    window->set_link(LinkKind::connected);
    t::settle();
    ASSERT_TRUE(click("server_edit_0"));
    ASSERT_TRUE(click("server_mode_sign_in"));
    EXPECT_EQ(text_of("server_user_input"), QStringLiteral("alice"));
    set_text("server_password_input", "pw");
    ASSERT_TRUE(click("server_dialog_save"));
    ASSERT_EQ(raised.agains.size(), 2u);
    EXPECT_EQ(raised.agains[1].id, "home");

    // A failed connection test says why on the active server's row.
    window->set_server_check(ServerCheckState::saved, "");
    window->set_test_failure("测试连接失败：无法连接到该地址：请检查地址和网络");
    t::settle();
    EXPECT_EQ(text_of("server_problem_0"), QStringLiteral("测试连接失败：无法连接到该地址：请检查地址和网络"));
    EXPECT_TRUE(shown("server_problem_0"));
    window->set_test_failure("");
    t::settle();
    EXPECT_FALSE(shown("server_problem_0"));
}

// The dialog's words leave once the field they name is edited or the way in changes, a failed
// check's words once anything is edited, and the box keeps its height as words come and go.
TEST_F(ServersTest, ErrorsLeaveWhenTheInputIsFixedAndTheBoxDoesNotJump) {
    open_add_dialog();
    const double height = prop("server_dialog_box", "height").toDouble();
    set_text("server_address_input", "https://push.example.org");
    set_text("server_user_input", "alice");
    ASSERT_TRUE(click("server_dialog_save"));
    EXPECT_EQ(text_of("server_check_text"), QStringLiteral("请填写密码"));
    EXPECT_EQ(prop("server_dialog_box", "height").toDouble(), height);
    // Another field leaves the words about the password standing; the password takes them away.
    set_text("server_name_input", "家");
    EXPECT_EQ(text_of("server_check_text"), QStringLiteral("请填写密码"));
    set_text("server_password_input", "p");
    EXPECT_EQ(text_of("server_check_text"), QString());
    EXPECT_EQ(prop("server_dialog_box", "height").toDouble(), height);

    // The core's failure goes once something is edited, and comes back with the next check.
    key(Qt::Key_Return);
    ASSERT_EQ(raised.sign_ins.size(), 1u);
    window->set_server_check(ServerCheckState::checking, "");
    window->set_server_check(ServerCheckState::failed, "用户名或密码错误");
    t::settle();
    EXPECT_EQ(text_of("server_check_text"), QStringLiteral("用户名或密码错误"));
    EXPECT_EQ(prop("server_dialog_box", "height").toDouble(), height);
    set_text("server_password_input", "q");
    EXPECT_EQ(text_of("server_check_text"), QString());
    key(Qt::Key_Return);
    ASSERT_EQ(raised.sign_ins.size(), 2u);
    EXPECT_EQ(text_of("server_check_text"), QStringLiteral("用户名或密码错误")) << "the same answer again";

    // A change of the way in takes the words away, whichever they are.
    ASSERT_TRUE(click("server_mode_token"));
    EXPECT_EQ(text_of("server_check_text"), QString());
    ASSERT_TRUE(click("server_dialog_save"));
    EXPECT_EQ(text_of("server_check_text"), QStringLiteral("请粘贴客户端令牌"));
    ASSERT_TRUE(click("server_mode_sign_in"));
    EXPECT_EQ(text_of("server_check_text"), QString());
    set_text("server_address_input", "");
    ASSERT_TRUE(click("server_dialog_save"));
    EXPECT_EQ(text_of("server_check_text"), QStringLiteral("请填写服务器地址"));
    set_text("server_address_input", "h");
    EXPECT_EQ(text_of("server_check_text"), QString());
}

// The same account of the same server, however its address is written, is not added again: the
// dialog says so, raises nothing, and offers to go on with the entry already there.
TEST_F(ServersTest, TheSameAccountOfTheSameServerIsNotAddedTwice) {
    window->set_servers(two_servers);
    open_add_dialog();
    const double height = prop("server_dialog_box", "height").toDouble();
    set_text("server_address_input", "HTTPS://Push.Example.org:443/");
    set_text("server_user_input", "alice");
    set_text("server_password_input", "pw");
    ASSERT_TRUE(click("server_dialog_save"));
    EXPECT_EQ(text_of("server_check_text"), QStringLiteral("该服务器已添加（Home）：可编辑它，或在其中重新登录"));
    EXPECT_TRUE(raised.sign_ins.empty());
    ASSERT_TRUE(shown("server_edit_duplicate"));
    EXPECT_EQ(prop("server_dialog_box", "height").toDouble(), height) << "the offer takes no room of its own";

    // Another user, or another server, is another entry.
    set_text("server_user_input", "bob");
    EXPECT_FALSE(shown("server_edit_duplicate"));
    EXPECT_EQ(text_of("server_check_text"), QString());
    ASSERT_TRUE(click("server_dialog_save"));
    ASSERT_EQ(raised.sign_ins.size(), 1u);
    EXPECT_EQ(raised.sign_ins[0].user, "bob");
    set_text("server_address_input", "https://push.example.org/other");
    set_text("server_user_input", "alice");
    set_text("server_password_input", "pw");
    ASSERT_TRUE(click("server_dialog_save"));
    ASSERT_EQ(raised.sign_ins.size(), 2u);

    // 编辑该服务器: the dialog signs in again for the entry, with the password already typed.
    set_text("server_address_input", "https://push.example.org");
    set_text("server_password_input", "pw2");
    ASSERT_TRUE(click("server_dialog_save"));
    ASSERT_TRUE(click("server_edit_duplicate"));
    EXPECT_EQ(text_of("server_dialog_title"), QStringLiteral("重新登录"));
    EXPECT_EQ(text_of("server_name_input"), QStringLiteral("Home"));
    EXPECT_EQ(text_of("server_check_text"), QString());
    key(Qt::Key_Return);
    ASSERT_EQ(raised.agains.size(), 1u);
    EXPECT_EQ(raised.agains[0].id, "home");
    EXPECT_EQ(raised.agains[0].password, "pw2");
    EXPECT_EQ(raised.sign_ins.size(), 2u);
}

// ---- a certificate the check refused ----------------------------------------------------------

TEST_F(ServersTest, AnUntrustedCertificateIsShownAndTrustingItChecksAgain) {
    open_add_dialog();
    EXPECT_EQ(raised.dialogs_opened, 1);
    ASSERT_TRUE(click("server_mode_token"));
    set_text("server_address_input", "https://push.example.org");
    set_text("server_token_input", "CxToken");
    ASSERT_TRUE(click("server_dialog_save"));
    ASSERT_EQ(raised.tokens.size(), 1u);
    EXPECT_FALSE(shown("server_certificate"));

    // A failure that is not the certificate's shows none, even if one is still set.
    window->set_server_certificate(refused_certificate(false));
    window->set_server_check(ServerCheckState::checking, "");
    t::settle();
    EXPECT_FALSE(shown("server_certificate"));
    window->set_server_check(ServerCheckState::failed, "服务器的证书不受系统信任");
    t::settle();
    ASSERT_TRUE(shown("server_certificate"));
    EXPECT_EQ(prop("server_certificate_title", "text").toString(), QStringLiteral("服务器出示的证书"));
    EXPECT_EQ(prop("server_certificate_subject", "value").toString(), QStringLiteral("CN=push.example.org,O=Home"));
    EXPECT_EQ(prop("server_certificate_issuer", "value").toString(), QStringLiteral("CN=Home CA"));
    EXPECT_EQ(prop("server_certificate_validity", "value").toString(),
              QStringLiteral("2026-12-01 00:00:00 UTC 至 2027-12-01 00:00:00 UTC"));
    EXPECT_EQ(prop("server_certificate_fingerprint", "label").toString(), QStringLiteral("SHA-256 指纹"));
    EXPECT_EQ(prop("server_certificate_fingerprint", "value").toString(), QStringLiteral("AA:AA:AA"));
    EXPECT_EQ(prop("server_certificate_problem", "value").toString(), QStringLiteral("self-signed certificate"));
    EXPECT_FALSE(shown("server_certificate_old_fingerprint"));
    EXPECT_EQ(window->server_certificate(), refused_certificate(false));

    // 信任此证书 names the certificate shown, then the same fields go to the check again.
    ASSERT_TRUE(click("server_trust_certificate"));
    EXPECT_EQ(raised.trusted, std::vector<std::string>{kSha});
    ASSERT_EQ(raised.tokens.size(), 2u);
    EXPECT_EQ(raised.tokens[1].base_url, "https://push.example.org");
    EXPECT_EQ(raised.tokens[1].token, "CxToken");

    // A dialog opened again starts without it.
    key(Qt::Key_Escape);
    ASSERT_TRUE(click("add_server_button"));
    EXPECT_EQ(raised.dialogs_opened, 2);
    EXPECT_FALSE(window->server_certificate().has_value());
    EXPECT_FALSE(shown("server_certificate"));
}

TEST_F(ServersTest, AChangedCertificateShowsBothFingerprintsAndASignInAsksForThePasswordAgain) {
    open_add_dialog();
    set_text("server_address_input", "https://push.example.org");
    set_text("server_user_input", "alice");
    set_text("server_password_input", "pw");
    ASSERT_TRUE(click("server_dialog_save"));
    ASSERT_EQ(raised.sign_ins.size(), 1u);
    window->set_server_certificate(refused_certificate(true));
    window->set_server_check(ServerCheckState::failed, "服务器证书已变更");
    t::settle();
    ASSERT_TRUE(shown("server_certificate"));
    EXPECT_EQ(prop("server_certificate_title", "text").toString(), QStringLiteral("服务器证书已变更"));
    ASSERT_TRUE(shown("server_certificate_old_fingerprint"));
    EXPECT_EQ(prop("server_certificate_old_fingerprint", "value").toString(), QStringLiteral("BB:BB:BB"));
    EXPECT_EQ(prop("server_certificate_fingerprint", "label").toString(), QStringLiteral("新 SHA-256 指纹"));
    EXPECT_EQ(prop("server_certificate_fingerprint", "value").toString(), QStringLiteral("AA:AA:AA"));

    // The password left with the first request: trusting asks for it before checking again.
    ASSERT_TRUE(click("server_trust_certificate"));
    EXPECT_EQ(raised.trusted, std::vector<std::string>{kSha});
    EXPECT_EQ(raised.sign_ins.size(), 1u);
    EXPECT_EQ(text_of("server_check_text"), QStringLiteral("请填写密码"));
    EXPECT_EQ(focused(), "server_password_input");
    type("pw");
    key(Qt::Key_Return);
    ASSERT_EQ(raised.sign_ins.size(), 2u);
    EXPECT_EQ(raised.sign_ins[1].password, "pw");
}

// The tallest dialog (signing in, a certificate shown) in the smallest window: the box stays
// inside the window and scrolls to what takes the keyboard, so 信任此证书 can be reached.
TEST_F(ServersTest, TheCertificateViewScrollsIntoReachInASmallWindow) {
    open_add_dialog();
    window->resize(960, 520);
    t::settle();
    window->set_server_certificate(refused_certificate(true));
    window->set_server_check(ServerCheckState::failed, "服务器证书已变更");
    // The columns lay out when the window next draws.
    ASSERT_TRUE(t::wait_until([&] { return prop("server_dialog_scroller", "interactive").toBool(); }));
    const QRectF box = t::item_rect(*window, "server_dialog_box");
    EXPECT_GE(box.top(), 0);
    EXPECT_LE(box.bottom(), 520);
    EXPECT_GT(t::item_rect(*window, "server_trust_certificate").bottom(), box.bottom()) << "starts at the top";

    // The keyboard walks on from the password field (where Enter sent the sign-in) to 信任此证书,
    // which scrolls into view.
    t::find_item(*window, "server_password_input")->forceActiveFocus();
    t::settle();
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), "server_trust_certificate");
    const QRectF trust = t::item_rect(*window, "server_trust_certificate");
    EXPECT_LE(trust.bottom(), box.bottom());
    EXPECT_GE(trust.top(), box.top());
    ASSERT_TRUE(click("server_trust_certificate"));
    EXPECT_EQ(raised.trusted, std::vector<std::string>{kSha});
}

}  // namespace
}  // namespace norvane::ui
