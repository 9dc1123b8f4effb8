// Application pictures: fetched from a Gotify-like server on 127.0.0.1 once, checked, cached in the
// test's configuration folder and shown by the real window on the offscreen platform.
#include <sys/stat.h>

#include <QBuffer>
#include <QImage>
#include <QQuickItem>

#include <algorithm>
#include <filesystem>
#include <set>

#include "app/app_icons.hpp"
#include "app/connection.hpp"
#include "app/context.hpp"
#include "app/history.hpp"
#include "store/store.hpp"
#include "support/window_hooks.hpp"
#include "unit/app/app_fixture.hpp"
#include "unit/app/attached_window.hpp"

using namespace norvane;
using app::testing::AppFixture;
namespace t = norvane::window_hooks;
namespace fs = std::filesystem;

namespace {

std::string png_of(int width, int height, const char* colour, QImage::Format format = QImage::Format_RGB32) {
    QImage drawn(width, height, format);
    drawn.fill(QColor(colour));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    drawn.save(&buffer, "PNG");
    return png.toStdString();
}

std::string app_json(int id, const std::string& name, const std::string& image) {
    return R"({"id":)" + std::to_string(id) + R"(,"token":"AxXxXxXx","name":")" + name +
           R"(","description":"","internal":false,"image":")" + image + R"(","defaultPriority":0})";
}

const test::Headers as_png = {{"Content-Type", "image/png"}};

}  // namespace

TEST(AppIconPaths, OnlyPlainRelativePathsOnTheServerAreFetched) {
    struct Case {
        std::string image;
        bool fetched;
    };
    const Case cases[] = {
        {"image/bbFV2uZBSQ5jH_EVaKEelBpJl.png", true},
        {"static/defaultapp.png", true},
        {"image/a.b-c~d.jpeg", true},
        {"", false},
        {"../../x", false},
        {"image/../../x.png", false},
        {"image/./x.png", false},
        {"image//x.png", false},
        {"image/", false},
        {"/etc/passwd", false},
        {"//other/x.png", false},
        {"http://other/x.png", false},
        {"file:///etc/passwd", false},
        {"image\\..\\x.png", false},
        {"image/%2e%2e/x.png", false},
        {"image/x.png?redirect=http://other", false},
        {"image/x.png#frag", false},
        {"image/x y.png", false},
        {"image/\xE5\x9B\xBE.png", false},
        {std::string("image/x\0.png", 12), false},
        {"image/" + std::string(600, 'a') + ".png", false},
    };
    for (const auto& c : cases) EXPECT_EQ(app::icon_path_problem(c.image).empty(), c.fetched) << c.image;
}

TEST(AppIconPaths, SignaturesAndFileNames) {
    EXPECT_EQ(app::picture_kind(png_of(2, 2, "red")), "png");
    EXPECT_EQ(app::picture_kind("\xFF\xD8\xFF\xE0rest"), "jpeg");
    EXPECT_EQ(app::picture_kind("GIF89a..."), "gif");
    EXPECT_EQ(app::picture_kind("<svg xmlns="), "");
    EXPECT_EQ(app::picture_kind("\x89PNG"), "") << "half a signature";

    // Every part of the name is the program's: a hostile server id or image stays in the folder.
    const fs::path folder = "/cache/icons";
    const fs::path a = app::icon_file(folder, "../../etc", 3, "../../passwd");
    EXPECT_EQ(a.parent_path().parent_path(), folder);
    EXPECT_EQ(a.filename().string().rfind("3-", 0), 0u);
    EXPECT_EQ(a.extension(), ".png");
    EXPECT_EQ(a.filename().string().find(".."), std::string::npos);
    // Another picture or another server is another file; the same one is the same file.
    EXPECT_NE(app::icon_file(folder, "home", 3, "image/a.png"), app::icon_file(folder, "home", 3, "image/b.png"));
    EXPECT_NE(app::icon_file(folder, "home", 3, "image/a.png"), app::icon_file(folder, "work", 3, "image/a.png"));
    EXPECT_EQ(app::icon_file(folder, "home", 3, "image/a.png"), app::icon_file(folder, "home", 3, "image/a.png"));
}

class AppIcons : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        window_ = app::testing::attached_window(*ctx_);
        ASSERT_TRUE(window_);
        // Shown, so that the list makes a card for every row.
        window_->resize(960, 680);
        window_->show();
        ctx_->session.server = server();
    }
    void TearDown() override {
        if (ctx_->store) ctx_->store->stop();
        window_.reset();
        AppFixture::TearDown();
    }
    app::ServerConnection server() const { return {server_.base_url(), kToken, "Home", "home"}; }

    void serve(const std::vector<std::string>& apps) {
        for (const auto& a : apps) gotify_.add_application(a);
        for (int id = 1; id <= static_cast<int>(apps.size()); ++id)
            gotify_.add_message(id, test::GotifyLike::message_json(id, id, "body", "t" + std::to_string(id), 5,
                                                                   "2026-12-19T20:00:00Z"));
    }
    // A connection's catch-up, applied as start-up applies it; then the pictures' run ends.
    void connect() {
        auto got = app::fetch_newest(*ctx_->session.server, ctx_->store);
        ASSERT_TRUE(got.fetched) << got.error;
        app::apply_refetch(*ctx_, *got.fetched);
        ASSERT_TRUE(t::wait_until([&] { return settled(); }));
    }
    // Every application of the session has its picture cached, refused or failed.
    bool settled() const {
        for (const auto& [id, image] : ctx_->session.icons.settled)
            if (!image.empty() && !ctx_->session.icons.files.contains(id) && !refused(id)) return false;
        return !ctx_->session.icons.settled.empty() || !ctx_->session.icons.failed.empty();
    }
    bool refused(std::int64_t app_id) const {
        return log_->contains("icons: application picture refused; none shown app_id=" + std::to_string(app_id));
    }
    // A new start: the same folder (and history, if any), a fresh context.
    void restart() {
        if (ctx_->store) ctx_->store->flush();
        auto history = std::move(ctx_->store);
        ctx_ = std::make_shared<app::AppContext>();
        ctx_->window = window_->weak();
        window_->set_messages(ctx_->rows.visible_messages);
        ctx_->store = std::move(history);
        app::reset_for(*ctx_, server());
    }
    std::vector<fs::path> cached_files() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(dir_ / "Norvane" / "icons", ec))
            if (e.is_regular_file()) out.push_back(e.path());
        return out;
    }
    // The picture of the card of message `id` (titled "t{id}"), as the window has it.
    QQuickItem* card_icon(std::int64_t id) {
        for (QQuickItem* icon : t::items_with_prefix(*window_, "app_icon"))
            if (icon->parentItem() && icon->parentItem()->property("line1").toString() == QString("t%1").arg(id))
                return icon;
        return nullptr;
    }
    static bool ready(QQuickItem* image) { return image && image->property("status").toInt() == 1; }

    std::shared_ptr<ui::MainWindow> window_;
    std::shared_ptr<app::AppContext> ctx_ = std::make_shared<app::AppContext>();
};

TEST_F(AppIcons, APictureIsFetchedOnceCachedAndShownOnItsCardsAndInThePane) {
    serve({app_json(1, "Backups", "image/backups.png"), app_json(2, "Plain", "")});
    server_.route("/image/backups.png", {200, png_of(300, 150, "#C62828"), as_png});
    app::open_history(*ctx_, 10'000);
    ASSERT_TRUE(ctx_->store);

    connect();
    ASSERT_TRUE(t::wait_until([&] { return ctx_->session.icons.files.contains(1); }));
    EXPECT_EQ(count_requests("/image/backups.png"), 1u);
    // The picture is public on the server: the client token stays home.
    for (const auto& r : server_.requests())
        if (r.path() == "/image/backups.png") EXPECT_FALSE(r.has_header("Authorization"));

    // One file, the program's own PNG: scaled down to the cache's size, private to the user.
    const auto files = cached_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], ctx_->session.icons.files.at(1));
    const QImage cached(QString::fromStdString(files[0].string()));
    ASSERT_FALSE(cached.isNull());
    EXPECT_EQ(cached.width(), app::ICON_SIDE);
    EXPECT_EQ(cached.height(), app::ICON_SIDE / 2);
    EXPECT_EQ(cached.pixelColor(10, 10), QColor("#C62828"));
    struct stat st {};
    ASSERT_EQ(stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The card of that application shows it; the other card has none, and its texts stay where
    // they are on a card without a picture.
    ASSERT_TRUE(t::wait_until([&] { return ready(card_icon(1)); }));
    EXPECT_TRUE(card_icon(1)->isVisible());
    EXPECT_TRUE(card_icon(1)->property("source").toUrl().isLocalFile());
    ASSERT_TRUE(card_icon(2));
    EXPECT_FALSE(card_icon(2)->isVisible());
    window_->select_message(1);
    ASSERT_TRUE(t::wait_until([&] {
        auto* pane = t::find_item(*window_, "detail_app_icon");
        return ready(pane) && pane->isVisible();
    }));

    // A second connection, and a new start on the same folder: nothing is fetched again, and the
    // stored application shows its picture before the network answers.
    connect();
    restart();
    EXPECT_TRUE(ctx_->session.icons.files.contains(1)) << "the history's picture was not shown at once";
    connect();
    ASSERT_TRUE(t::wait_until([&] { return ready(card_icon(1)); }));
    EXPECT_EQ(count_requests("/image/backups.png"), 1u);

    // The application gets another picture: fetched once, and the old one leaves the folder.
    server_.route("/application", test::Response::json(200, "[" + app_json(1, "Backups", "image/new.png") + "," +
                                                                app_json(2, "Plain", "") + "]"));
    server_.route("/image/new.png", {200, png_of(16, 16, "#1565C0"), as_png});
    connect();
    ASSERT_TRUE(t::wait_until([&] { return count_requests("/image/new.png") == 1 && cached_files().size() == 1; }));
    ASSERT_TRUE(t::wait_until([&] {
        const auto it = ctx_->session.icons.files.find(1);
        return it != ctx_->session.icons.files.end() && it->second == cached_files()[0];
    }));
    EXPECT_EQ(QImage(QString::fromStdString(cached_files()[0].string())).pixelColor(8, 8), QColor("#1565C0"));
}

TEST_F(AppIcons, AHostilePictureIsRefusedAndNotAskedForAgain) {
    const std::string png = png_of(8, 8, "red");
    serve({
        app_json(1, "Escape", "../../x"),
        app_json(2, "Elsewhere", "http://other/x.png"),
        app_json(3, "Big", "image/big.png"),
        app_json(4, "Page", "image/page.png"),
        app_json(5, "Fake", "image/fake.png"),
        app_json(6, "Moved", "image/moved.png"),
        app_json(7, "Gone", "image/gone.png"),
        app_json(8, "Huge", "image/huge.png"),
    });
    server_.route("/image/big.png", {200, png + std::string(app::MAX_ICON_BYTES, '\0'), as_png});
    server_.route("/image/page.png", {200, "<html><body>not a picture</body></html>", {{"Content-Type", "text/html"}}});
    // The right signature, then nothing a reader can decode.
    server_.route("/image/fake.png", {200, png.substr(0, 16) + std::string(200, 'x'), as_png});
    server_.route("/image/moved.png", test::Response::redirect(server_.base_url() + "/image/target.png"));
    server_.route("/image/target.png", {200, png, as_png});
    // A few kilobytes that unpack to 5000 by 5000 pixels.
    server_.route("/image/huge.png", {200, png_of(5000, 5000, "white", QImage::Format_Mono), as_png});

    connect();
    for (int id = 1; id <= 8; ++id) EXPECT_TRUE(refused(id)) << id;
    EXPECT_TRUE(ctx_->session.icons.files.empty());
    EXPECT_TRUE(cached_files().empty());
    // Only the plain paths were asked for, each once, and the redirect was not followed.
    const std::set<std::string> asked = {"/health",          "/application",    "/message",
                                         "/image/big.png",   "/image/page.png", "/image/fake.png",
                                         "/image/moved.png", "/image/gone.png", "/image/huge.png"};
    for (const auto& r : server_.requests()) EXPECT_TRUE(asked.contains(r.path())) << r.target;
    for (const auto& path : asked)
        if (path.rfind("/image/", 0) == 0) EXPECT_EQ(count_requests(path), 1u) << path;
    t::settle();
    ASSERT_TRUE(card_icon(3));
    EXPECT_FALSE(card_icon(3)->isVisible());

    // The next list with the same pictures asks for none of them again.
    const std::size_t before = server_.request_count();
    connect();
    t::settle();
    std::size_t pictures = 0;
    const auto all = server_.requests();
    for (std::size_t i = before; i < all.size(); ++i)
        if (all[i].path().rfind("/image/", 0) == 0) ++pictures;
    EXPECT_EQ(pictures, 0u);
}

TEST_F(AppIcons, AServerErrorIsAskedAgainLaterAndAPictureOfAnOldServerIsDropped) {
    serve({app_json(1, "Backups", "image/later.png")});
    server_.route("/image/later.png", test::Response::json(503, R"({"error":"busy"})"));
    connect();
    ASSERT_TRUE(t::wait_until([&] { return ctx_->session.icons.failed.contains(1); }));
    EXPECT_TRUE(logged("icons: application picture not fetched; asked again later app_id=1"));
    EXPECT_FALSE(ctx_->session.icons.settled.contains(1));

    // The same list at once asks for nothing; once the wait has passed, it asks again.
    const std::vector<gotify::GotifyApplication> apps = {{1, "Backups", "", 0, "image/later.png"}};
    app::refresh_app_icons(*ctx_, apps);
    t::settle();
    EXPECT_EQ(count_requests("/image/later.png"), 1u);
    server_.route("/image/later.png", {200, png_of(8, 8, "green"), as_png});
    ctx_->session.icons.failed[1].at -= app::ICON_RETRY_AFTER;
    app::refresh_app_icons(*ctx_, apps);
    // The server switched while the picture was on its way: it is cached, not shown.
    app::reset_for(*ctx_, app::ServerConnection{server_.base_url(), kToken, "Other", "other"});
    ASSERT_TRUE(t::wait_until([&] { return logged("work=\"application pictures\""); }));
    EXPECT_EQ(count_requests("/image/later.png"), 2u);
    EXPECT_TRUE(ctx_->session.icons.files.empty());
    EXPECT_EQ(cached_files().size(), 1u);
}

TEST_F(AppIcons, TheListAskedForAnUnknownApplicationBringsItsPicture) {
    serve({app_json(1, "Backups", "")});
    connect();
    EXPECT_TRUE(ctx_->session.icons.files.empty());
    // A message of an application made since arrives: the list asked for then names its picture.
    server_.route("/application", test::Response::json(200, "[" + app_json(1, "Backups", "") + "," +
                                                                app_json(9, "New", "image/n.png") + "]"));
    server_.route("/image/n.png", {200, png_of(8, 8, "blue"), as_png});
    app::refresh_application_list(*ctx_);
    ASSERT_TRUE(t::wait_until([&] { return ctx_->session.icons.files.contains(9); }));
    EXPECT_EQ(count_requests("/image/n.png"), 1u);
}

TEST_F(AppIcons, ASessionAsksForTheFirstFewHundredApplicationsOnly) {
    std::vector<gotify::GotifyApplication> apps;
    for (int id = 1; id <= static_cast<int>(app::MAX_ICON_APPS) + 10; ++id)
        apps.push_back({id, "A", "", 0, "image/" + std::to_string(id) + ".png"});
    app::refresh_app_icons(*ctx_, apps);
    ASSERT_TRUE(t::wait_until([&] { return logged("icons: application pictures looked for"); }));
    std::size_t asked = 0;
    for (const auto& r : server_.requests()) asked += r.path().rfind("/image/", 0) == 0;
    EXPECT_EQ(asked, app::MAX_ICON_APPS);
    EXPECT_TRUE(logged("icons: more applications than pictures asked for limit=256"));
}
