// The real window: its interface to the core, the sidebar, the list and detail pane, About, the
// empty state, and the palette as drawn.
#include <QGlyphRun>
#include <QQuickItem>
#include <QTextLayout>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "norvane/version.hpp"
#include "window_fixture.hpp"
#include "words/words.hpp"

namespace norvane::ui {
namespace {

using feed::PriorityClass;
namespace t = norvane::window_hooks;
using words::Word;

// One of the program's words as the window shows it.
QString said(Word w, std::initializer_list<std::string_view> parts = {}) {
    // The text comes from the program's own word table, so the tests follow a change of wording.
    // `parts` are the values put into the word, such as "59" for minutes_ago.
    return QString::fromStdString(words::fill(w, parts));
}

TEST_F(WindowTest, OpensAtItsPreferredSizeAndKeepsItsMinimum) {
    QQuickWindow& qw = t::quick_window(*window);
    EXPECT_EQ(qw.title(), QStringLiteral("Gotify"));
    // Later tests rest on this size: the detail pane is expected at x = 960 - 360, and About's box
    // is centred on 480 and 340.
    EXPECT_EQ(window->size(), std::make_pair(960, 680));
    // Both sides are below the minimum, so both are raised, to 760 and 520.
    window->resize(300, 200);
    EXPECT_EQ(window->size(), std::make_pair(760, 520));
    EXPECT_TRUE(window->visible());
}

TEST_F(WindowTest, WindowCreatedAloneHasAnEmptyModel) {
    // The fixture has already given its own window a model, so only a second window can show what
    // one holds before set_messages. It must be an empty model and not null, so that callers can
    // use it at once.
    auto other = MainWindow::create();
    ASSERT_TRUE(other) << other.error();
    ASSERT_NE((*other)->messages(), nullptr);
    EXPECT_EQ((*other)->messages()->size(), 0u);
}

// What the core writes is what the user sees: each setter changes a visible text, item or
// colour, and the getter reads the value back.
TEST_F(WindowTest, CoreWritesShowInTheWindow) {
    // The selection case needs real rows: message 2 must exist for its heading to appear.
    fill_mock_feed();
    t::settle();
    struct Case {
        const char* what;
        std::function<void(MainWindow&)> write;
        std::function<bool(MainWindow&)> read_back;
        const char* object;
        const char* property;  // nullptr: the object appears
        QVariant shown;
    };
    // The cases share one window and nothing is reset between them, so their order matters. The
    // selection is read while the messages page is open, and the page case comes before those
    // whose items belong to the settings page. Selecting id 2 must give index 1, which keeps ids
    // and places apart.
    const Case cases[] = {
        {"status_text", [](MainWindow& w) { w.set_status_text("已连接 · 12 条"); },
         [](MainWindow& w) { return w.status_text() == "已连接 · 12 条"; }, "status_line", "text",
         QStringLiteral("已连接 · 12 条")},
        {"link_status", [](MainWindow& w) { w.set_link_status("已连接"); },
         [](MainWindow& w) { return w.link_status() == "已连接"; }, "sidebar_status", "text", QStringLiteral("已连接")},
        {"selection", [](MainWindow& w) { w.select_message(2); },
         [](MainWindow& w) { return w.selected_id() == 2 && w.selected_index() == 1; }, "detail_heading", "text",
         QStringLiteral("Incoming SMS")},
        {"priority_filter", [](MainWindow& w) { w.set_priority_filter(3); },
         [](MainWindow& w) { return w.priority_filter() == 3; }, "nav_high", "selected", true},
        {"page",
         [](MainWindow& w) { w.set_page(Page::settings); },
         [](MainWindow& w) { return w.page() == Page::settings; },
         "settings_page",
         nullptr,
         {}},
        {"servers",
         [](MainWindow& w) {
             w.set_servers({{"home", "Home", "push.example.org", "https://push.example.org/", true, true}});
         },
         [](MainWindow& w) { return w.servers().size() == 1 && w.servers()[0].host == "push.example.org"; },
         "server_host_0", "text", QStringLiteral("push.example.org")},
        {"server_online", [](MainWindow& w) { w.set_server_online(true); },
         [](MainWindow& w) { return w.server_online(); }, "server_dot", "color", QColor(QStringLiteral("#4CAF50"))},
        {"appearance_index", [](MainWindow& w) { w.set_theme(ThemeMode::system); },
         [](MainWindow& w) { return w.appearance_index() == 0; }, "appearance_0", "border.width", 2},
        {"theme", [](MainWindow& w) { w.set_theme(ThemeMode::light); },
         [](MainWindow& w) { return w.theme() == ThemeMode::light && !w.is_dark(); }, "settings_page", "color",
         QColor(QStringLiteral("#F5F6F8"))},
        {"show_about",
         [](MainWindow& w) { w.set_show_about(true); },
         [](MainWindow& w) { return w.show_about(); },
         "about_dialog",
         nullptr,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.write(*window);
        // Bindings and newly created items follow a write only once events have run, so the window
        // is settled before it is read.
        t::settle();
        EXPECT_TRUE(c.read_back(*window));
        // A missing object ends the test here, since reading a property from it would only add a
        // confusing second failure.
        ASSERT_TRUE(exists(c.object));
        if (c.property) {
            EXPECT_EQ(prop(c.object, c.property), c.shown);
        }
    }
}

// ---- sidebar ------------------------------------------------------------------------------

const char* const nav_names[] = {"nav_all", "nav_max",      "nav_high", "nav_normal",
                                 "nav_low", "nav_settings", "nav_about"};

// Each entry is clicked from the same starting point, and then the page, the filter, the raised
// callbacks and the highlight are compared with its row in the table.
TEST_F(WindowTest, EachSidebarEntrySetsPageHighlightAndCallbacks) {
    struct Case {
        const char* name;
        Page page;
        int filter;  // priority_filter afterwards
        int raised;  // filter_changed value, -1 for none
        bool about;
    };
    // The filter is preset to 2 before each click. The settings and About entries must leave it at
    // 2 and raise no filter change, while nav_max must set it to 4 and raise 4.
    const Case cases[] = {
        {"nav_all", Page::messages, 0, 0, false},  {"nav_max", Page::messages, 4, 4, false},
        {"nav_high", Page::messages, 3, 3, false}, {"nav_normal", Page::messages, 2, 2, false},
        {"nav_low", Page::messages, 1, 1, false},  {"nav_settings", Page::settings, 2, -1, false},
        {"nav_about", Page::about, 2, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start every entry from the settings page, so the filter entries must switch back.
        window->set_page(Page::settings);
        window->set_show_about(false);
        window->set_priority_filter(2);
        // Cleared after the preparing writes and right before the click, so that the record holds
        // only what this click raised.
        got = {};
        ASSERT_TRUE(click(c.name));
        EXPECT_EQ(window->page(), c.page);
        EXPECT_EQ(window->priority_filter(), c.filter);
        EXPECT_EQ(got.filters, c.raised < 0 ? std::vector<int>{} : std::vector<int>{c.raised});
        EXPECT_EQ(got.about, c.about ? 1 : 0);
        EXPECT_EQ(window->show_about(), c.about);
        // The clicked entry must be highlighted and the other six must not, which also catches a
        // highlight left behind by the previous entry.
        for (const char* other : nav_names) {
            EXPECT_EQ(prop(other, "selected").toBool(), std::string(other) == c.name) << other;
        }
        // The item's `color` is the fill behind the entry, and the value is the dark theme's
        // colour for a selected entry, the same one PaletteTest samples.
        const QColor label = prop(c.name, "color").value<QColor>();
        EXPECT_EQ(hex(label.rgb() & 0xFFFFFF), "#34363C");
    }
}

TEST_F(WindowTest, SidebarFollowsTheCoreAndRepeatsClicks) {
    // The defaults highlight "全部".
    EXPECT_TRUE(prop("nav_all", "selected").toBool());
    // The tray's settings command: highlighted without a click.
    window->set_page(Page::settings);
    t::settle();
    EXPECT_TRUE(prop("nav_settings", "selected").toBool());
    EXPECT_FALSE(prop("nav_all", "selected").toBool());

    ASSERT_TRUE(click("nav_low"));
    // The entry is already highlighted by now, yet the second click must raise its filter again,
    // hence 1 twice in the record.
    ASSERT_TRUE(click("nav_low"));
    EXPECT_EQ(got.filters, (std::vector<int>{1, 1}));
    EXPECT_EQ(window->page(), Page::messages);
}

TEST_F(WindowTest, SidebarShowsTheLinkAndTheServer) {
    // Nothing has been written yet, so these are the texts the window starts with.
    EXPECT_EQ(prop("sidebar_status", "text").toString(), said(Word::not_connected));
    EXPECT_EQ(prop("sidebar_server", "text").toString(), said(Word::no_server));
    // The connection flag and the status text are written separately, and the label shows the text
    // exactly as given. The tags in the server's name must appear as typed.
    window->set_connected(true);
    window->set_link_status("已连接");
    window->set_server_name("Home <b>NAS</b>");
    t::settle();
    EXPECT_EQ(prop("sidebar_status", "text").toString(), QStringLiteral("已连接"));
    EXPECT_EQ(prop("sidebar_server", "text").toString(), QStringLiteral("Home <b>NAS</b>"));
    EXPECT_EQ(prop("sidebar_server", "textFormat").toInt(), 0);  // plain text: a name is no markup
    window->set_connected(false);
    window->set_link_status("连接中断");
    t::settle();
    EXPECT_EQ(prop("sidebar_status", "text").toString(), QStringLiteral("连接中断"));
}

// ---- message list and detail pane ---------------------------------------------------------

TEST_F(WindowTest, TitleCountsTheRows) {
    EXPECT_EQ(prop("page_title", "text").toString(), QStringLiteral("消息"));
    model->append(share_row(make_row("a", "b", "c", PriorityClass::low)));
    t::settle();
    EXPECT_EQ(prop("page_title", "text").toString(), QStringLiteral("消息 · 1"));
    // The feed replaces the appended row instead of joining it, so the title says 12 and not 13.
    // An empty list shows no number at all.
    fill_mock_feed();
    t::settle();
    EXPECT_EQ(prop("page_title", "text").toString(), QStringLiteral("消息 · 12"));
}

TEST_F(WindowTest, CardClickSelectsHighlightsAndOpensTheDetail) {
    fill_mock_feed();
    t::settle();
    EXPECT_FALSE(exists("detail_pane"));
    // Measured while the pane is closed, to compare with the card's width once the pane has taken
    // its share.
    const double full_width = t::item_rect(*window, "card_1").width();

    ASSERT_TRUE(click("card_1"));
    EXPECT_EQ(got.cards, std::vector<std::int64_t>{2});  // the message's id, not its place
    EXPECT_EQ(window->selected_index(), 1);
    EXPECT_TRUE(prop("card_1", "selected").toBool());
    EXPECT_FALSE(prop("card_0", "selected").toBool());
    // These are the dark theme's fills for a selected and a plain card; the window has not been
    // given another theme.
    EXPECT_EQ(hex(prop("card_1", "color").value<QColor>().rgb() & 0xFFFFFF), "#2C3646");
    EXPECT_EQ(hex(prop("card_0", "color").value<QColor>().rgb() & 0xFFFFFF), "#28292D");

    ASSERT_TRUE(exists("detail_pane"));
    const QRectF pane = t::item_rect(*window, "detail_pane");
    // The pane takes the right-hand 360 px over the full height, so it starts at x = 600 in the
    // 960 px window.
    EXPECT_EQ(pane, QRectF(960 - 360, 0, 360, 680));
    // The list gives up the pane's width.
    EXPECT_DOUBLE_EQ(t::item_rect(*window, "card_1").width(), full_width - 360);
    EXPECT_EQ(prop("detail_heading", "text").toString(), QStringLiteral("Incoming SMS"));
    EXPECT_EQ(prop("detail_app_name", "text").toString(), QStringLiteral("Gotify SMS"));
    EXPECT_EQ(prop("detail_body", "text").toString(), QStringLiteral("Mom: 今晚回家吃饭吗?"));
    // Row 2 has no link: no arrow on its card, no button in the pane.
    EXPECT_FALSE(prop("link_button", "visible").toBool());
}

// A card click selects; only the pane's 打开链接 and the card's mark ask for the link.
TEST_F(WindowTest, LinkButtonAndTheCardsMarkAskForTheLinkAndACardClickDoesNot) {
    fill_mock_feed();
    t::settle();
    // The rest of the test needs a message with a link, so the first row is checked for one before
    // it is clicked.
    QQuickItem* first = t::find_item(*window, "card_0");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->property("has_link").toBool());
    ASSERT_TRUE(click("card_0"));
    EXPECT_TRUE(got.message_links.empty()) << "a card click asked for the link";
    ASSERT_TRUE(prop("link_button", "visible").toBool());
    EXPECT_EQ(prop("link_button", "width").toInt(), 320);
    ASSERT_TRUE(click("link_button"));
    EXPECT_EQ(got.cards, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(got.message_links, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(window->selected_index(), 0);
    // This closes the pane without raising a card click. `got.cards` therefore still holds just
    // the one click, and a second entry could only come from the mark.
    window->select_message(-1);
    t::settle();
    ASSERT_TRUE(click("link_mark_area"));
    EXPECT_EQ(got.message_links, (std::vector<std::int64_t>{1, 1}));
    EXPECT_EQ(got.cards, (std::vector<std::int64_t>{1})) << "the mark chose the card as well";
}

// The selection follows the message's id. The test moves its row, hides its page and at last
// removes it, checking each time what the pane does.
TEST_F(WindowTest, TheDetailPaneStaysOnItsMessageWhileRowsComeAndGo) {
    fill_mock_feed();
    window->select_message(2);
    t::settle();
    ASSERT_TRUE(exists("detail_pane"));
    EXPECT_EQ(prop("detail_heading", "text").toString(), QStringLiteral("Incoming SMS"));

    // A live message on top moves the card down; the pane, the highlight and what the pane's
    // buttons act on stay with message 2.
    auto live = make_row("Disk full", "sda1 at 99%", "nas", PriorityClass::max);
    // The id make_row gives is replaced by one of the row's own, so the new message cannot be
    // taken for the selected one.
    live.id = 100;
    model->prepend(share_row(live));
    t::settle();
    EXPECT_EQ(window->selected_id(), 2);
    // The new row on top pushes message 2 from place 1 to place 2, while the selected id stays 2.
    EXPECT_EQ(window->selected_index(), 2);
    EXPECT_EQ(prop("detail_heading", "text").toString(), QStringLiteral("Incoming SMS"));
    EXPECT_TRUE(prop("card_2", "selected").toBool());
    EXPECT_FALSE(prop("card_1", "selected").toBool());
    ASSERT_TRUE(click("delete_button"));
    // The handler only records the request and removes nothing, so message 2 is still in the list
    // for the steps below.
    EXPECT_EQ(got.deletes, std::vector<std::int64_t>{2});

    // The page hides the pane and keeps the selection.
    window->set_page(Page::settings);
    t::settle();
    EXPECT_FALSE(exists("detail_pane"));
    window->set_page(Page::messages);
    t::settle();
    EXPECT_TRUE(exists("detail_pane"));

    // The message leaving the list (deleted, filtered out) closes its pane for good: a row taking
    // its place does not reopen it.
    auto rows = feed::mock_feed();
    // Place 1 holds message 2 in the feed. The reset puts another message in that place, and a
    // selection kept by place would wrongly show it.
    rows.erase(rows.begin() + 1);
    model->reset(share_rows(rows));
    t::settle();
    EXPECT_FALSE(exists("detail_pane"));
    EXPECT_EQ(window->selected_id(), -1);
    model->append(share_row(make_row("", "only a body", "Cron", PriorityClass::max)));
    t::settle();
    EXPECT_FALSE(exists("detail_pane"));
}

// The cards read their times against the list's one clock: the words are made when shown, in
// local time, and change when the clock ticks; the detail pane and the tip give the exact time.
TEST_F(WindowTest, CardTimesAreWordsThatMoveOnWithTheClock) {
    // The window's own clock runs, at the system's time.
    model->append(share_row(make_row("t", "b", "a", PriorityClass::low)));
    t::settle();
    // The window's clock and this call are read at slightly different moments, so a few seconds of
    // difference are allowed.
    EXPECT_NEAR(prop("card_0", "now").toDouble(), static_cast<double>(feed::now_seconds()), 5.0);
    model->reset({});

    // TZ belongs to the whole process, so it is put back at the end. The value is copied because
    // the pointer from getenv may no longer hold after setenv.
    const char* saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    setenv("TZ", "UTC", 1);
    tzset();
    const std::int64_t now = 1'781'496'000;  // 2026-06-15 04:00 UTC
    window->freeze_clock(now);
    // Each age sits near a change of wording. 59 s is still "just now" and 3599 s is 59 minutes.
    // 23 hours stays in hours although it began the day before, at 05:00. A day and 30 minutes
    // falls on yesterday at 03:30, and 400 days back is 11 May 2025.
    const std::int64_t ages[] = {0, 59, 3599, 23 * 3600, 86400 + 1800, 400 * 86400};
    std::vector<feed::MessageRow> rows;
    for (std::size_t i = 0; i < std::size(ages); ++i) {
        auto row = make_row("title " + std::to_string(i), "b", "a", PriorityClass::low);
        // Ids run down from 100, so each row has its own and the newest message has the highest.
        row.id = static_cast<std::int64_t>(100 - i);
        row.timestamp = now - ages[i];
        rows.push_back(row);
    }
    model->reset(share_rows(rows));
    t::settle();
    auto times = [&] {
        std::vector<QString> out;
        for (std::size_t i = 0; i < std::size(ages); ++i) {
            const std::string card = "card_" + std::to_string(i);
            auto* item = t::find_item(*window, card.c_str());
            // A missing card gives an empty list, which fails the comparison below instead of
            // reading through a null pointer.
            if (!item) return std::vector<QString>{};
            out.push_back(item->property("time_text").toString());
        }
        return out;
    };
    EXPECT_EQ(times(),
              (std::vector<QString>{said(Word::just_now), said(Word::just_now), said(Word::minutes_ago, {"59"}),
                                    said(Word::hours_ago, {"23"}), said(Word::yesterday_at, {"03:30"}),
                                    said(Word::year_month_day, {"2025", "5", "11"})}));
    EXPECT_EQ(prop("time_ago", "text").toString(), said(Word::just_now));
    // Only the clock moves; the rows are not reset, so new words must come from the cards reading
    // it. Ages 0 and 59 become 60 and 119 s, both one minute, and 3599 becomes 3659 s, one hour.
    // The other three keep their words.
    window->freeze_clock(now + 60);
    t::settle();
    EXPECT_EQ(times(), (std::vector<QString>{said(Word::minutes_ago, {"1"}), said(Word::minutes_ago, {"1"}),
                                             said(Word::hours_ago, {"1"}), said(Word::hours_ago, {"23"}),
                                             said(Word::yesterday_at, {"03:30"}),
                                             said(Word::year_month_day, {"2025", "5", "11"})}));
    EXPECT_EQ(prop("time_ago", "text").toString(), said(Word::minutes_ago, {"1"}));

    // The exact time is the card's tip, made only while the pointer rests on the time.
    EXPECT_FALSE(exists("time_tip"));
    EXPECT_EQ(prop("card_0", "exact_time").toString(), said(Word::exact_time, {"2026", "6", "15", "04:00:00"}));
    // The exact time depends on the message alone: 04:00:00 less 3599 s is 03:00:01, even though
    // the clock has moved on by a minute.
    ASSERT_TRUE(click("card_2"));
    EXPECT_EQ(prop("detail_time", "text").toString(), said(Word::exact_time, {"2026", "6", "15", "03:00:01"}));

    // A variable that was not set before is removed rather than set to an empty string, and tzset
    // makes the C library read the change.
    if (saved)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(WindowTest, CardLinesAndDetailFallBackToTheBody) {
    auto row = make_row("", "disk almost full", "nas", PriorityClass::high);
    row.timestamp = 0;  // a date that did not parse
    model->append(share_row(row));
    t::settle();
    // With no title the body stands in for it on the card, and the pane's heading does the same.
    // The second line keeps its usual form, with the app's name in front.
    EXPECT_EQ(prop("line1", "text").toString(), QStringLiteral("disk almost full"));
    EXPECT_EQ(prop("line2", "text").toString(), QStringLiteral("nas · disk almost full"));
    EXPECT_FALSE(exists("link_mark"));
    ASSERT_TRUE(click("card_0"));
    EXPECT_EQ(prop("detail_heading", "text").toString(), QStringLiteral("disk almost full"));
    // Time 0 counts as no date, so both places say that the time is unknown instead of showing
    // 1970.
    EXPECT_EQ(prop("time_ago", "text").toString(), said(Word::unknown_time));
    EXPECT_EQ(prop("detail_time", "text").toString(), said(Word::unknown_time));
}

TEST_F(WindowTest, CardShowsTheExcerptAndTheDetailTheWholeBody) {
    // The first line ends in a carriage return and a line feed. The excerpt on the card must carry
    // neither, while the pane must show the body exactly as it came, line endings and all 2000
    // further lines included.
    std::string body = "first line of the report\r\n";
    for (int i = 0; i < 2000; ++i) body += "line " + std::to_string(i) + "\n";
    model->append(share_row(make_row("Nightly", body, "nas", PriorityClass::normal)));
    t::settle();
    EXPECT_EQ(prop("line2", "text").toString(), QStringLiteral("nas · first line of the report"));
    ASSERT_TRUE(click("card_0"));
    EXPECT_EQ(prop("detail_body", "text").toString(), QString::fromStdString(body));

    // Without a title the card's first line falls back to the excerpt, not the whole body.
    model->reset({share_row(make_row("", body, "nas", PriorityClass::normal))});
    t::settle();
    EXPECT_EQ(prop("line1", "text").toString(), QStringLiteral("first line of the report"));
}

TEST_F(WindowTest, MessageContentIsShownAsPlainText) {
    // The same string serves as title, body and app name, so each place that shows one of them
    // meets the tags.
    const std::string markup = "<b>x</b><img src=\"file:///etc/passwd\">";
    model->append(share_row(make_row(markup, markup, markup, PriorityClass::normal)));
    t::settle();
    ASSERT_TRUE(click("card_0"));
    const QString literal = QString::fromStdString(markup);
    for (const char* name : {"line1", "detail_heading", "detail_body", "detail_app_name"}) {
        SCOPED_TRACE(name);
        // The format is checked as well as the text, because an item that reads its text as markup
        // would still return the same string from `text`.
        EXPECT_EQ(prop(name, "textFormat").toInt(), static_cast<int>(Qt::PlainText));
        EXPECT_EQ(prop(name, "text").toString(), literal);
        // Shown literally, the text is as wide as its characters; as markup it would be one "x".
        EXPECT_GT(prop(name, "implicitWidth").toDouble(), 100.0);
    }
    // These items mix message text with other words or show none of it, so only their format is
    // compared, not their text.
    for (const char* name : {"line2", "time_ago", "status_line", "detail_time"}) {
        EXPECT_EQ(prop(name, "textFormat").toInt(), static_cast<int>(Qt::PlainText)) << name;
    }
}

TEST_F(WindowTest, ListCreatesCardsOnlyForVisibleRowsAndAppendsSingly) {
    std::vector<feed::MessageRow> rows;
    // Far more rows than fit are loaded. If the list made a card for each of them, the count below
    // would be near 2000.
    for (int i = 0; i < 2000; ++i) rows.push_back(make_row("row " + std::to_string(i), "b", "a", PriorityClass::low));
    model->reset(share_rows(rows));
    t::settle();
    auto cards = [&] {
        int n = 0;
        // Items that are still in the tree but hidden are left out of the count.
        for (QQuickItem* item : t::items_with_prefix(*window, "card_")) n += item->isVisible();
        return n;
    };
    // 680 px hold about eight 84 px slots below the header.
    EXPECT_LE(cards(), 10);
    // The lower bound keeps the test honest: a list that drew no cards at all would satisfy the
    // upper one.
    EXPECT_GE(cards(), 6);
    EXPECT_FALSE(exists("card_1999"));

    // Nothing scrolls: the first card stays at the top, and an append keeps the existing cards.
    QQuickItem* first = t::find_item(*window, "card_0");
    // The item's address and its place are kept. Finding both unchanged afterwards shows that the
    // append neither rebuilt the first card nor moved it.
    const QRectF first_rect = t::item_rect(*window, "card_0");
    model->append(share_row(make_row("late", "b", "a", PriorityClass::low)));
    t::settle();
    EXPECT_EQ(t::find_item(*window, "card_0"), first);
    EXPECT_EQ(t::item_rect(*window, "card_0"), first_rect);
}

// ---- About and the empty state ------------------------------------------------------------

TEST_F(WindowTest, AboutClosesOnAnyClickAndKeepsItsEntryHighlighted) {
    fill_mock_feed();
    t::settle();
    // The close button, the dialog's text area, and the backdrop in a corner.
    const QPointF corner(950, 670);
    // Round 0 uses the button, round 1 the box itself and round 2 the corner, which lies right of
    // the box's edge at 670. Each round opens About afresh through the sidebar.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        got = {};
        ASSERT_TRUE(click("nav_about"));
        EXPECT_EQ(got.about, 1);
        EXPECT_EQ(window->page(), Page::about);
        ASSERT_TRUE(exists("about_dialog"));
        // Centred, and as tall as its text with the button below it.
        const QRectF box = t::item_rect(*window, "about_box");
        // The 380 px box is centred in the whole window, sidebar included: (960 - 380) / 2 = 290.
        EXPECT_EQ(box.x(), 290);
        EXPECT_EQ(box.width(), 380);
        // Half of 680 is 340. The height follows the text and may be odd, which can put the centre
        // between two pixels.
        EXPECT_NEAR(box.center().y(), 340, 1);
        // At least 24 px must stay free between the button and the lower edge, so longer text has
        // to make the box grow.
        EXPECT_LE(t::item_rect(*window, "about_close").bottom() + 24, box.bottom());
        EXPECT_LT(box.height(), 280);
        if (way == 0) {
            ASSERT_TRUE(click("about_close"));
        } else if (way == 1) {
            ASSERT_TRUE(click("about_box"));
        } else {
            t::click_at(*window, corner);
        }
        EXPECT_FALSE(window->show_about());
        EXPECT_FALSE(exists("about_dialog"));
        // Closing takes away only the dialog. The page stays on About, and so does the highlight
        // in the sidebar.
        EXPECT_EQ(window->page(), Page::about);
        EXPECT_TRUE(prop("nav_about", "selected").toBool());
        // The content area shows only its background.
        EXPECT_FALSE(t::find_item(*window, "page_title")->isVisible());
        EXPECT_FALSE(exists("settings_page"));
        // The clicks that closed the dialog must not have reached a card in the list.
        EXPECT_TRUE(got.cards.empty());
    }
}

// About shows the program's icon and the build's version, and what the core writes after that.
TEST_F(WindowTest, AboutShowsTheIconAndTheVersion) {
    // No setter has been called, so this is the version the window starts with.
    EXPECT_EQ(window->app_version(), norvane::version);
    window->set_show_about(true);
    t::settle();
    EXPECT_EQ(prop("about_version", "text").toString().toStdString(), std::string("版本 ") + norvane::version);
    EXPECT_EQ(prop("about_icon", "status").toInt(), 1) << "Image.Ready: the compiled-in picture was found";
    const QRectF icon = t::item_rect(*window, "about_icon");
    EXPECT_EQ(icon.size(), QSizeF(48, 48));
    const QImage img = t::grab(*window);
    // Four pixels in from the left edge at half height lands on the square beside the bell, and
    // the centre lands on the bell itself. A missing or wrongly scaled picture gives other
    // colours.
    EXPECT_EQ(hex(t::pixel(img, int(icon.x() + 4), int(icon.center().y()))), "#0A66C2") << "the square";
    EXPECT_EQ(hex(t::pixel(img, int(icon.center().x()), int(icon.center().y()))), "#FFFFFF") << "the bell";
}

// The window speaks to its user: no word of its making (phases, build switches, a fixed date, an
// id) on any page, and the platform it runs on named.
TEST_F(WindowTest, NoDevelopmentWordsOnAnyPage) {
#ifdef Q_OS_WIN
    const QString platform = QStringLiteral("Windows");
#else
    const QString platform = QStringLiteral("Linux");
#endif
    EXPECT_EQ(prop("brand_subtitle", "text").toString(), "桌面客户端 · " + platform);
    fill_mock_feed();
    t::settle();
    // Opening a message adds the detail pane's texts to those gathered from the first page.
    ASSERT_TRUE(click("card_0"));
    std::vector<QString> texts;
    // Each call adds to `texts` and clears nothing, so the checks below cover the messages page,
    // the settings page and About together.
    auto collect = [&] {
        // A std::function is needed because the lambda calls itself by name. Items without a
        // `text` property or out of sight add nothing, but their children are still visited.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            const QVariant text = item->property("text");
            if (text.isValid() && item->isVisible()) texts.push_back(text.toString());
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(t::quick_window(*window).contentItem());
    };
    collect();
    window->set_page(Page::settings);
    t::settle();
    collect();
    window->set_show_about(true);
    t::settle();
    collect();
    // The full stop after the name matters: the sidebar's subtitle ends in the bare platform name
    // and would match without it, although it says nothing about About.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& s) { return s.contains(platform + "。"); }))
        << "About names the platform";
    for (const char* word : {"Phase", "release", "id #", "构建于", "恢复默认设置", "日志级别"}) {
        for (const QString& s : texts)
            EXPECT_FALSE(s.contains(QString::fromUtf8(word))) << word << " in " << s.toStdString();
    }
    // Compared as a whole text, since the letter may well occur inside ordinary words.
    for (const QString& s : texts) EXPECT_NE(s, "v") << "an arrow drawn as a letter";
    EXPECT_FALSE(exists("advanced_header"));
}

TEST_F(WindowTest, EmptyStateStandsInForTheListUntilTheFirstRow) {
    ASSERT_TRUE(exists("empty_state"));
    // With no rows the list itself is absent, not merely covered by the empty state.
    EXPECT_FALSE(exists("message_list"));
    EXPECT_FALSE(prop("empty_state", "connecting").toBool());
    window->set_connecting(true);  // before the server's first answer
    t::settle();
    EXPECT_TRUE(prop("empty_state", "connecting").toBool());
    window->set_connecting(false);
    t::settle();
    ASSERT_TRUE(click("empty_state_button"));
    // The button must stay usable after the first click, and two clicks must give two requests.
    ASSERT_TRUE(click("empty_state_button"));
    EXPECT_EQ(got.test_notifications, 2);
    // What came of it shows under the button.
    EXPECT_FALSE(prop("empty_state_note", "visible").toBool());
    // The handler only counts, so the answer to the request is written here by hand. Until then
    // the note is hidden.
    window->set_test_notification_note("通知已暂停");
    t::settle();
    EXPECT_TRUE(prop("empty_state_note", "visible").toBool());
    EXPECT_EQ(prop("empty_state_note", "text").toString(), QStringLiteral("通知已暂停"));
    (void)t::grab(*window);  // a frame, so that the column has placed the note
    EXPECT_GE(t::item_rect(*window, "empty_state_note").top(), t::item_rect(*window, "empty_state_button").bottom());
    // Asking for a test notification must neither change the page nor select something.
    EXPECT_EQ(window->page(), Page::messages);
    EXPECT_EQ(window->selected_index(), -1);

    model->append(share_row(make_row("first", "b", "a", PriorityClass::normal)));
    t::settle();
    EXPECT_FALSE(exists("empty_state"));
    EXPECT_TRUE(exists("card_0"));
    // The empty state is not for the start alone: emptying a list that had rows brings it back.
    model->reset({});
    t::settle();
    EXPECT_TRUE(exists("empty_state"));
}

// The text is laid out with each item's own font, and the glyph numbers are read from the result,
// so no picture has to be compared.
TEST_F(WindowTest, ChineseTextHasGlyphsInTheDefaultFont) {
    fill_mock_feed();
    t::settle();
    // Glyph 0 is the "missing" box: every character must come from some installed font.
    for (const char* name : {"page_title", "sidebar_status", "sidebar_server", "nav_about"}) {
        QQuickItem* item = t::find_item(*window, name);
        ASSERT_NE(item, nullptr) << name;
        const QString text = item->property("text").toString();
        // The layout repeats the item's text in the item's font. glyphRuns() has nothing to return
        // until a line has been created between beginLayout and endLayout.
        QTextLayout layout(text, item->property("font").value<QFont>());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        int glyphs = 0;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (quint32 g : run.glyphIndexes()) {
                EXPECT_NE(g, 0u) << name << ": " << text.toStdString();
                ++glyphs;
            }
        }
        // Without the count an empty text would pass, since the loop above would have nothing to
        // check.
        EXPECT_GT(glyphs, 0) << name;
    }
    // Message titles and bodies carry emoji; without a colour emoji font they show as boxes.
    QTextLayout emoji(QString::fromUtf8("\xF0\x9F\x94\x94"),
                      t::find_item(*window, "page_title")->property("font").value<QFont>());
    emoji.beginLayout();
    emoji.createLine();
    emoji.endLayout();
    const auto runs = emoji.glyphRuns();
    // With no runs the loop below would check nothing and the test would pass without having seen
    // a glyph.
    ASSERT_FALSE(runs.isEmpty());
    for (const QGlyphRun& run : runs)
        for (quint32 g : run.glyphIndexes())
            EXPECT_NE(g, 0u) << "U+1F514 in " << run.rawFont().familyName().toStdString();
}

// ---- the palette as drawn -----------------------------------------------------------------

struct Drawn {
    // The name also ends the test's name, through the function given to INSTANTIATE_TEST_SUITE_P.
    // The fields are filled by position there, so their order must match the value lists.
    const char* name;
    ThemeMode theme;
    const char* bg;
    const char* sidebar;
    const char* detail;
    const char* detail_border;
    const char* badge;       // detail badge of a `normal` row, the accent
    const char* status_dot;  // not connected
    const char* card;
    const char* card_selected;
    const char* card_border;
    const char* nav_selected;
};

// GoogleTest finds this by its name and argument type and uses it for failure messages. Otherwise
// it would print the struct as raw bytes.
void PrintTo(const Drawn& d, std::ostream* os) {
    *os << d.name;
}

// Takes the window from the fixture and the expected colours from the parameter, so each theme
// runs with a fresh window of its own.
class PaletteTest : public WindowTest, public ::testing::WithParamInterface<Drawn> {};

TEST_P(PaletteTest, SamplesOfTheRenderedWindow) {
    const Drawn& d = GetParam();
    window->set_theme(d.theme);
    fill_mock_feed();
    // Row 0 is selected so that one picture holds the pane, a selected card and, in row 1, a plain
    // one.
    window->select_message(model->at(0).id);
    const QImage img = t::grab(*window);
    ASSERT_FALSE(img.isNull());
    // Coordinates are cut to whole pixels, and the colour comes back as upper-case text, in the
    // form the tables below use.
    auto at = [&](QPointF p) { return hex(t::pixel(img, int(p.x()), int(p.y()))); };

    EXPECT_EQ(at({240, 400}), d.bg);  // page padding beside the cards
    EXPECT_EQ(at({10, 670}), d.sidebar);
    const QRectF pane = t::item_rect(*window, "detail_pane");
    EXPECT_EQ(at({pane.x() + 10, pane.bottom() - 10}), d.detail);
    // The pane's own left edge is its border line, while the sample before it is taken 10 px
    // inside, on the fill.
    EXPECT_EQ(at({pane.x(), pane.y() + 300}), d.detail_border);
    EXPECT_EQ(at(t::item_rect(*window, "detail_badge").center()), d.badge);
    EXPECT_EQ(at(t::item_rect(*window, "sidebar_status_dot").center()), d.status_dot);

    // Cards and navigation entries take the theme; the selected card is framed in the accent.
    const QRectF selected = t::item_rect(*window, "card_0");
    const QRectF plain = t::item_rect(*window, "card_1");
    // Offsets from the card's own rectangle keep the samples on its fill and its edge wherever the
    // list places it. The edge is read at x + 0 and the fill at x + 8.
    EXPECT_EQ(at({selected.x() + 8, selected.y() + 60}), d.card_selected);
    // `badge` holds the theme's accent, which also draws the selected card's frame. The plain
    // card's edge below has the ordinary border colour.
    EXPECT_EQ(at({selected.x(), selected.y() + 38}), d.badge);
    EXPECT_EQ(at({plain.x() + 8, plain.y() + 60}), d.card);
    EXPECT_EQ(at({plain.x(), plain.y() + 38}), d.card_border);
    const QRectF nav = t::item_rect(*window, "nav_all");
    EXPECT_EQ(at({nav.x() + 100, nav.y() + 4}), d.nav_selected);
    // The bar sits at the entry's left side, 5 px in and 18 px down, and takes the accent. The
    // sample before it is taken beside the bar, on the highlighted fill.
    EXPECT_EQ(at({nav.x() + 5, nav.y() + 18}), d.badge);  // selection bar

    // Priority dots by class: rows 1 normal, 3 high, 4 max, 5 low.
    const std::pair<const char*, const char*> dots[] = {
        {"card_0", "#4EA1FF"}, {"card_2", "#FF9800"}, {"card_3", "#F44336"}, {"card_4", "#6A6A6A"}};
    // The expected colours hold in both themes. In the light one a normal row's dot stays #4EA1FF
    // although the accent there is #0A66C2.
    for (const auto& [card, colour] : dots) {
        QQuickItem* dot = nullptr;
        // The dot has the same object name on each card, so it is looked up among this card's
        // children. A search of the whole window could return another card's dot.
        for (QQuickItem* c : t::find_item(*window, card)->childItems())
            if (c->objectName() == QLatin1String("dot")) dot = c;
        ASSERT_NE(dot, nullptr) << card;
        EXPECT_EQ(at(dot->mapToScene(QPointF(dot->width() / 2, dot->height() / 2))), colour) << card;
    }

    window->set_connected(true);
    // The dot is grabbed again after the change, since the first picture still shows the window as
    // not connected.
    const QImage connected = t::grab(*window);
    const QPointF dot = t::item_rect(*window, "sidebar_status_dot").center();
    EXPECT_EQ(hex(t::pixel(connected, int(dot.x()), int(dot.y()))), "#4CAF50");

    // A refused token and a lost link each have their own colour, neither the grey of 未连接.
    const std::pair<LinkKind, const char*> links[] = {
        {LinkKind::token_rejected, "#F44336"}, {LinkKind::failed, "#F44336"}, {LinkKind::lost, "#FF9800"}};
    for (const auto& [link, colour] : links) {
        // The window was set to connected just before. That is taken back first, so that the dot
        // shows the kind of link and not the green of a working connection.
        window->set_connected(false);
        window->set_link(link);
        const QImage shot = t::grab(*window);
        EXPECT_EQ(hex(t::pixel(shot, int(dot.x()), int(dot.y()))), colour) << static_cast<int>(link);
    }
    // Going back to idle must bring back the theme's grey, so an error colour does not stick once
    // the link has been reset.
    window->set_link(LinkKind::idle);
    EXPECT_EQ(hex(t::pixel(t::grab(*window), int(dot.x()), int(dot.y()))), d.status_dot);
}

// Each value list makes one run, named after its theme. In the dark theme the sidebar and a plain
// card share #28292D, and in the light one both are #FFFFFF, so neither list could tell those two
// apart if they were swapped.
INSTANTIATE_TEST_SUITE_P(BothThemes, PaletteTest,
                         ::testing::Values(Drawn{"dark", ThemeMode::dark, "#1F2024", "#28292D", "#2F3035", "#3A3B40",
                                                 "#4EA1FF", "#A3A3A3", "#28292D", "#2C3646", "#3A3B40", "#34363C"},
                                           Drawn{"light", ThemeMode::light, "#F5F6F8", "#FFFFFF", "#FAFBFC", "#DADDE2",
                                                 "#0A66C2", "#666666", "#FFFFFF", "#E8F0FA", "#D5D8DE", "#E8F0FA"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, AboutAndEmptyStateTakeTheTheme) {
    // The model is still empty here, so the empty state is on screen. About is opened for the
    // second picture and closed again, which lets the same steps run once more after the theme has
    // changed.
    auto samples = [&] {
        std::vector<std::string> out;
        const QImage img = t::grab(*window);
        const QRectF button = t::item_rect(*window, "empty_state_button");
        const QRectF icon = t::item_rect(*window, "empty_icon");
        // Four pixels in from the corner lies on the button's fill, clear of its edge and its
        // label.
        out.push_back(hex(t::pixel(img, int(button.x() + 4), int(button.y() + 4))));
        out.push_back(hex(t::pixel(img, int(icon.center().x()), int(icon.center().y()))));
        window->set_show_about(true);
        const QImage about = t::grab(*window);
        const QRectF box = t::item_rect(*window, "about_box");
        // The lower left corner of the box, 10 px in on both sides, is away from the text and the
        // button, so this reads the box's own fill.
        out.push_back(hex(t::pixel(about, int(box.x() + 10), int(box.bottom() - 10))));
        const QRectF close = t::item_rect(*window, "about_close");
        out.push_back(hex(t::pixel(about, int(close.x() + 4), int(close.y() + 4))));
        window->set_show_about(false);
        return out;
    };
    // The button, the icon, About's box and its button.
    EXPECT_EQ(samples(), (std::vector<std::string>{"#34363C", "#4EA1FF", "#28292D", "#34363C"}));
    // The window is not created again: the same items must take the new colours while they are on
    // screen.
    window->set_theme(ThemeMode::light);
    EXPECT_EQ(samples(), (std::vector<std::string>{"#FFFFFF", "#0A66C2", "#FFFFFF", "#FFFFFF"}));
}

TEST_F(WindowTest, AboutBackdropDarkensTheWindow) {
    // Light would do as well, but the numbers below belong to the dark theme, which the window
    // starts with.
    window->set_show_about(true);
    const QImage img = t::grab(*window);
    // #000000 at 0.55 over the sidebar's #28292D leaves 45 % of each channel.
    const QColor c = QColor::fromRgb(t::pixel(img, 10, 670));
    // For red, 0x28 is 40 and 45 % of it is 18. Green comes to 18.45 and blue to 20.25, and the
    // tolerance covers rounding when the colours are blended.
    EXPECT_NEAR(c.red(), 0x28 * 0.45, 1.5);
    EXPECT_NEAR(c.green(), 0x29 * 0.45, 1.5);
    EXPECT_NEAR(c.blue(), 0x2D * 0.45, 1.5);
}

}  // namespace
}  // namespace norvane::ui
