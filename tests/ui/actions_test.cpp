// The controls for finding and acting on messages: the markdown body with its links, the
// picture, delete, copy, the search field, the application filter and the confirmations.
#include <QAccessible>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>

#include "feed/markdown.hpp"
#include "window_fixture.hpp"

namespace norvane::ui {
namespace {

using feed::PriorityClass;
namespace t = norvane::window_hooks;

class ActionsTest : public WindowTest {
protected:
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(&t::quick_window(*window), k, mods);
        t::settle();
    }
    void type(const QString& text) {
        // One key event per character, as a keyboard or an input method delivers it.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(&t::quick_window(*window), &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(&t::quick_window(*window), &release);
        }
        t::settle();
    }
    std::string text_of(const char* name) { return prop(name, "text").toString().toStdString(); }
    bool shown(const char* name) { return exists(name) && prop(name, "visible").toBool(); }
    std::string focused() {
        for (QQuickItem* i = t::quick_window(*window).activeFocusItem(); i; i = i->parentItem())
            if (!i->objectName().isEmpty()) return i->objectName().toStdString();
        return {};
    }
    // Opens the detail pane of the first row as the core would: the pane, then its preparation.
    void open_first(const std::string& markdown) {
        ASSERT_TRUE(click("card_0"));
        window->set_detail(model->at(0).id, markdown);
        t::settle();
    }
};

TEST_F(ActionsTest, MarkdownBodyShowsItsLinkTargetOnHoverAndOpensItOnlyOnClick) {
    auto row = make_row("部署", "[发布说明](https://example.org/notes) 已上线", "CI", PriorityClass::normal);
    row.markdown = true;
    model->reset({share_row(row)});
    t::settle();

    // Before the core has prepared this message the pane shows the body as plain text.
    ASSERT_TRUE(click("card_0"));
    EXPECT_TRUE(shown("detail_body"));
    EXPECT_FALSE(shown("detail_markdown"));
    window->set_detail(row.id + 1, "**别的消息**");
    t::settle();
    EXPECT_TRUE(shown("detail_body"));
    EXPECT_FALSE(shown("detail_markdown"));

    window->set_detail(row.id,
                       feed::pane_body("[发布说明](https://example.org/notes) 已上线\n\n## 发布", false).markdown);
    t::settle();
    ASSERT_TRUE(shown("detail_markdown"));
    EXPECT_FALSE(shown("detail_body"));
    EXPECT_EQ(prop("detail_markdown", "textFormat").toInt(), Qt::RichText);
    // Rendered, not shown as its source: the paragraph and the heading are two blocks.
    EXPECT_GT(prop("detail_markdown", "contentHeight").toDouble(), 30);
    EXPECT_FALSE(shown("detail_hovered_link"));

    // The pane may still be settling into place; aim once it has stopped moving.
    QRectF body = t::item_rect(*window, "detail_markdown");
    for (int i = 0; i < 50; ++i) {
        QTest::qWait(20);
        const QRectF again = t::item_rect(*window, "detail_markdown");
        if (again == body) break;
        body = again;
    }
    const QPointF on_link(body.left() + 12, body.top() + 8);
    QTest::mouseMove(&t::quick_window(*window), on_link.toPoint());
    t::settle();
    EXPECT_TRUE(got.links.empty());
    ASSERT_TRUE(shown("detail_hovered_link"));
    EXPECT_EQ(t::find_item(*window, "detail_pane")->property("hovered_link").toString().toStdString(),
              "https://example.org/notes");

    t::click_at(*window, on_link);
    t::settle();
    EXPECT_EQ(got.links, std::vector<std::string>{"https://example.org/notes"});
}

TEST_F(ActionsTest, EachMessageGetsAFreshMarkdownTextAndALongBodyComesInPiecesWithANote) {
    auto first = make_row("一", "**一**", "CI", PriorityClass::normal);
    first.markdown = true;
    auto second = make_row("二", "**二**", "CI", PriorityClass::normal);
    second.markdown = true;
    model->reset({share_row(first), share_row(second)});
    t::settle();
    open_first("**一**");
    QPointer<QQuickItem> shown_first = t::find_item(*window, "detail_markdown");
    ASSERT_TRUE(shown_first);
    ASSERT_TRUE(click("card_1"));
    window->set_detail(model->at(1).id, "**二**");
    t::settle();
    ASSERT_TRUE(shown("detail_markdown"));
    EXPECT_NE(t::find_item(*window, "detail_markdown"), shown_first.data())
        << "the next message's markdown was laid out on the last one's text";
    EXPECT_FALSE(shown("detail_plain_note"));

    // A picture of the markdown, named as the core names it, shows once the core hands it over.
    const std::int64_t id = model->at(1).id;
    const auto with_picture = feed::pane_body("![图](https://pics.org/a.png)", true, id);
    ASSERT_NE(with_picture.markdown.find("image://picture/" + std::to_string(id) + "/0"), std::string::npos);
    window->set_detail(id, with_picture.markdown);
    t::settle();
    const double without = prop("detail_markdown", "contentHeight").toDouble();
    QImage drawn(400, 300, QImage::Format_RGB32);
    drawn.fill(QColor("#FF0000"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(drawn.save(&buffer, "PNG"));
    EXPECT_FALSE(window->set_pane_picture(id, 0, "not a picture"));
    log_lines.clear();  // its warning is expected
    ASSERT_TRUE(window->set_pane_picture(id, 0, png.toStdString()));
    EXPECT_EQ(window->pane_picture_size(0), (std::pair<int, int>{400, 300}));
    // Wider than the pane's text, it is scaled down to the text's width instead of cut off.
    const double width = prop("detail_markdown", "width").toDouble();
    ASSERT_LT(width, 400);
    EXPECT_TRUE(t::wait_until([&] {
        return prop("detail_markdown", "contentHeight").toDouble() >= without + 300 * (width - 40) / 400;
    })) << "the picture never took its place in the text";
    EXPECT_LE(prop("detail_markdown", "contentWidth").toDouble(), width) << "the picture runs past the pane";

    // Beyond the bounds: pieces in a list that makes only those in view, and the reason.
    std::vector<std::string> texts;
    for (int i = 0; i < 400; ++i) texts.push_back("第 " + std::to_string(i) + " 段 " + std::string(2000, '['));
    const std::vector<std::string_view> pieces(texts.begin(), texts.end());
    window->set_detail_chunks(model->at(1).id, pieces, true);
    t::settle();
    EXPECT_FALSE(exists("detail_markdown"));
    EXPECT_FALSE(shown("detail_body"));
    ASSERT_TRUE(shown("detail_plain_note"));
    EXPECT_EQ(text_of("detail_plain_note"), "正文过长，按纯文本显示");
    ASSERT_TRUE(shown("detail_chunks"));
    ASSERT_TRUE(exists("detail_chunk_0"));
    EXPECT_EQ(text_of("detail_chunk_0"), texts[0]);
    QAccessibleInterface* read_out = QAccessible::queryAccessibleInterface(t::find_item(*window, "detail_chunk_0"));
    ASSERT_TRUE(read_out);
    EXPECT_EQ(read_out->text(QAccessible::Name).toStdString(), texts[0]);
    EXPECT_FALSE(exists("detail_chunk_399")) << "every piece was made, not only those in view";

    // A plain body in pieces says nothing of markdown.
    window->set_detail_chunks(model->at(1).id, pieces, false);
    t::settle();
    EXPECT_TRUE(shown("detail_chunks"));
    EXPECT_FALSE(shown("detail_plain_note"));
}

TEST_F(ActionsTest, PictureFillsThePaneWidthOrIsALinkInItsPlace) {
    auto row = make_row("监控", "CPU 95%", "Grafana", PriorityClass::high);
    row.image_url = "https://img.example.org/graph.png";
    model->reset({share_row(row)});
    t::settle();
    open_first("");

    // Not fetched (remote pictures off): a link that opens the picture through the link rules.
    EXPECT_FALSE(shown("detail_image"));
    ASSERT_TRUE(shown("detail_image_link"));
    EXPECT_NE(text_of("detail_image_link").find(row.image_url), std::string::npos);
    ASSERT_TRUE(click("detail_image_link"));
    EXPECT_EQ(got.links, std::vector<std::string>{row.image_url});

    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(QColor("#FF0000"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // A picture for another message is not shown here.
    window->set_detail_image(row.id + 1, png.toStdString());
    t::settle();
    EXPECT_FALSE(shown("detail_image"));

    window->set_detail_image(row.id, png.toStdString());
    ASSERT_TRUE(t::wait_until([&] { return prop("detail_image", "status").toInt() == 1; }));
    t::settle();
    const QRectF body = t::item_rect(*window, "detail_body");
    const QRectF image = t::item_rect(*window, "detail_image");
    EXPECT_TRUE(shown("detail_image"));
    EXPECT_FALSE(shown("detail_image_link"));
    EXPECT_DOUBLE_EQ(image.width(), body.width());
    EXPECT_NEAR(image.height(), body.width() / 2, 1.0);
    EXPECT_EQ(hex(t::pixel(*window, int(image.center().x()), int(image.center().y()))), "#FF0000");
}

TEST_F(ActionsTest, DeleteAsksOnceShowsTheErrorAndCopyTakesTitleAndBody) {
    fill_mock_feed();
    t::settle();
    open_first("");
    ASSERT_TRUE(click("delete_button"));
    EXPECT_EQ(got.deletes, std::vector<std::int64_t>{1});

    // While a delete runs its button takes no second click.
    window->set_deleting(true);
    t::settle();
    EXPECT_EQ(text_of("delete_button"), "正在删除…");
    ASSERT_TRUE(click("delete_button"));
    EXPECT_EQ(got.deletes, std::vector<std::int64_t>{1});
    window->set_deleting(false);

    EXPECT_FALSE(shown("detail_error"));
    window->set_detail_error("令牌无权删除消息（HTTP 403）");
    t::settle();
    ASSERT_TRUE(shown("detail_error"));
    EXPECT_EQ(text_of("detail_error"), "令牌无权删除消息（HTTP 403）");

    const feed::MessageRow& first = model->at(0);
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(click("copy_button"));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), first.title + "\n" + first.body);

    // Ctrl+C on a focused card copies that card's message.
    key(Qt::Key_Escape);
    const feed::MessageRow& second = model->at(1);
    key(Qt::Key_Down);
    QGuiApplication::clipboard()->clear();
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), second.title + "\n" + second.body);
}

TEST_F(ActionsTest, SearchFieldReportsEachEditAndCtrlFEscapeFocusAndClearIt) {
    fill_mock_feed();
    t::settle();

    ASSERT_TRUE(click("card_0"));
    key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(focused(), "search_input");
    type(QStringLiteral("Ci"));
    type(QStringLiteral("构建"));
    ASSERT_FALSE(got.searches.empty());
    EXPECT_EQ(got.searches.front(), "C");
    EXPECT_EQ(got.searches.back(), "Ci构建");
    EXPECT_EQ(window->search_text(), "Ci构建");

    // Escape in the field clears it first; the detail pane stays.
    key(Qt::Key_Escape);
    EXPECT_EQ(got.searches.back(), "");
    EXPECT_EQ(text_of("search_input"), "");
    EXPECT_TRUE(exists("detail_pane"));

    // Ctrl+F from the settings page goes back to the messages.
    window->set_page(Page::settings);
    t::settle();
    key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(window->page(), Page::messages);
    EXPECT_EQ(focused(), "search_input");
}

TEST_F(ActionsTest, ThousandsOfApplicationsMakeOnlyTheEntriesInViewAndASliceOnlyCounts) {
    window->resize(960, 1000);
    std::vector<AppEntry> apps;
    for (int i = 0; i < 20'000; ++i) apps.push_back({i + 1, "App " + std::to_string(i + 1), i < 3 ? 5 : 0});
    window->set_applications(apps);
    t::settle();
    ASSERT_TRUE(exists("nav_app_0"));
    EXPECT_EQ(prop("nav_app_0", "text").toString().toStdString(), "App 1 · 5");
    EXPECT_FALSE(exists("nav_app_19999"));
    EXPECT_FALSE(exists("nav_app_60")) << "entries far out of view were made";
    EXPECT_LE(prop("app_list", "height").toDouble(), 50 * 42.0);

    // The same applications in the same order: the entry stays and its count follows.
    QPointer<QQuickItem> first = t::find_item(*window, "nav_app_0");
    apps[0].count = 6;
    window->set_applications(apps);
    t::settle();
    EXPECT_FALSE(first.isNull()) << "a changed count rebuilt the list";
    EXPECT_EQ(prop("nav_app_0", "text").toString().toStdString(), "App 1 · 6");
}

TEST_F(ActionsTest, ApplicationFilterTogglesClearsWithAllAndConfirmsItsDelete) {
    fill_mock_feed();
    window->set_server_name("家里的服务器");
    window->set_total_count(12);
    EXPECT_FALSE(shown("app_filter_label"));
    window->resize(960, 1000);  // the entries sit at the foot of the sidebar
    window->set_applications({{7, "备份", 3}, {9, "GitLab Runner", 1}});
    t::settle();
    ASSERT_TRUE(shown("app_filter_label"));
    EXPECT_EQ(text_of("app_filter_label"), "按应用");
    EXPECT_EQ(prop("nav_app_0", "text").toString().toStdString(), "备份 · 3");
    EXPECT_FALSE(shown("clear_app_0"));
    EXPECT_FALSE(shown("clear_app_1"));

    ASSERT_TRUE(click("nav_app_1"));
    EXPECT_EQ(window->app_filter(), 9);
    EXPECT_TRUE(prop("nav_app_1", "selected").toBool());
    EXPECT_FALSE(prop("nav_all", "selected").toBool());
    ASSERT_TRUE(click("nav_app_1"));  // again: the core clears it
    EXPECT_EQ(window->app_filter(), -1);
    ASSERT_TRUE(click("nav_app_0"));
    window->set_priority_filter(3);
    ASSERT_TRUE(click("nav_all"));  // 全部 clears both filters
    EXPECT_EQ(got.app_filters, (std::vector<std::int64_t>{9, 9, 7}));
    EXPECT_EQ(got.filters, std::vector<int>{0});
    EXPECT_EQ(window->app_filter(), -1);

    // Deleting one application's messages is offered on the chosen entry and asks first.
    ASSERT_TRUE(click("nav_app_1"));
    ASSERT_TRUE(click("clear_app_1"));
    ASSERT_TRUE(exists("confirm_dialog"));
    const std::string question = text_of("confirm_text");
    EXPECT_NE(question.find("GitLab Runner"), std::string::npos) << question;
    EXPECT_NE(question.find("家里的服务器"), std::string::npos) << question;
    ASSERT_TRUE(click("cancel_button"));
    EXPECT_FALSE(exists("confirm_dialog"));
    ASSERT_TRUE(click("clear_app_1"));
    ASSERT_TRUE(click("confirm_button"));
    EXPECT_EQ(got.clear_apps, std::vector<std::int64_t>{9});
    EXPECT_EQ(got.clear_all, 0);
}

// A search that finds nothing says so; the feed itself is not empty.
TEST_F(ActionsTest, ASearchThatFindsNothingSaysSo) {
    window->set_search_text("没有这个词");
    t::settle();
    EXPECT_EQ(text_of("empty_title"), "没有找到匹配的消息");
    EXPECT_FALSE(shown("empty_state_button"));  // a test notification would not match either
    window->set_search_text("");
    t::settle();
    EXPECT_EQ(text_of("empty_title"), "暂时没有新消息");
    EXPECT_TRUE(shown("empty_state_button"));
}

TEST_F(ActionsTest, ClearAllNamesServerAndAllItsMessagesAndStartsOnCancel) {
    fill_mock_feed();
    window->set_server_name("家里的服务器");
    EXPECT_FALSE(shown("clear_all_button"));  // nothing to clear
    window->set_total_count(12);
    t::settle();
    EXPECT_FALSE(shown("clear_all_button"));  // the demonstration is on no server
    window->set_server_feed(true);
    t::settle();
    ASSERT_TRUE(click("clear_all_button"));
    ASSERT_TRUE(exists("confirm_dialog"));
    const std::string question = text_of("confirm_text");
    EXPECT_NE(question.find("家里的服务器"), std::string::npos) << question;
    // All of the server's messages go, not only those loaded: the question says so, and names
    // no count of loaded ones.
    EXPECT_NE(question.find("全部消息，包括尚未载入的消息"), std::string::npos) << question;
    EXPECT_EQ(question.find("12"), std::string::npos) << question;
    // The keyboard starts on 取消: an Enter pressed in passing deletes nothing.
    EXPECT_EQ(focused(), "cancel_button");
    key(Qt::Key_Return);
    EXPECT_FALSE(exists("confirm_dialog"));
    ASSERT_TRUE(click("clear_all_button"));
    key(Qt::Key_Escape);
    EXPECT_FALSE(exists("confirm_dialog"));
    EXPECT_EQ(got.clear_all, 0);
    ASSERT_TRUE(click("clear_all_button"));
    ASSERT_TRUE(click("confirm_button"));
    EXPECT_EQ(got.clear_all, 1);
    EXPECT_TRUE(got.clear_apps.empty());
}

TEST_F(ActionsTest, RemoteImagesSwitchIsStoredUnderItsCaption) {
    window->resize(960, 1400);
    window->set_page(Page::settings);
    t::settle();
    EXPECT_EQ(prop("toggle_row_11", "text").toString().toStdString(), "加载远程图片");
    ASSERT_TRUE(click("toggle_11"));
    EXPECT_EQ(got.toggles, (std::vector<std::pair<std::string, bool>>{{"load_remote_images", true}}));
    EXPECT_TRUE(window->load_remote_images());
}

}  // namespace
}  // namespace norvane::ui
