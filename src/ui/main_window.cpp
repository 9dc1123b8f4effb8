/*
 * Drives a QML window from plain C++ types. Values go in and out through named properties of the
 * root object, converted between standard and Qt types on the way. User actions come back as QML
 * signals, which create connects to slots of WindowBridge, and the slots call the std::function
 * handlers stored in Impl. create has to come first, as the other methods work on the window it
 * builds; handlers may be set or replaced afterwards.
 */
#include "ui/main_window.hpp"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMetaProperty>
#include <QMutex>
#include <QMutexLocker>
#include <QPalette>
#include <QQuickImageProvider>
#include <QCloseEvent>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlError>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include "icons/icons.hpp"
#include "log/log.hpp"
#include "norvane/version.hpp"
#include "ui/free_memory.hpp"
#include "ui/main_window_qt.hpp"
#include "ui/platform_check.hpp"
#include "ui/row_model_qt.hpp"
#include "ui/scene_graph.hpp"

namespace norvane::ui {

namespace {

constexpr log::Logger logger{"norvane::ui"};

// qt_add_qml_module puts the module's files under its URI path (no /qt/qml prefix on Qt 6.4).
const char* const main_qml = "qrc:/Norvane/Ui/Main.qml";

// An empty handler turns the user's action into nothing, so the owner registers just the handlers
// it needs.
template <class F, class... A>
void call(const F& handler, A&&... args) {
    if (handler) handler(std::forward<A>(args)...);
}

// Joins the whole list, as one fault in a QML file often brings several errors and the first need
// not be the telling one.
std::string errors_text(const QList<QQmlError>& errors) {
    QStringList lines;
    for (const QQmlError& e : errors) lines << e.toString();
    return lines.join(QStringLiteral("; ")).toStdString();
}

}  // namespace

// The slots named after a QML signal are connected by text in create: a new name or argument type
// here must also go into the table there and into Main.qml.
void WindowBridge::card_clicked(int index) {
    call(owner_.card_clicked, index);
}
void WindowBridge::filter_changed(int filter) {
    call(owner_.filter_changed, filter);
}
void WindowBridge::about_clicked() {
    call(owner_.about_clicked);
}
void WindowBridge::theme_changed(int index) {
    call(owner_.theme_changed, index);
}
// One signal serves several switches, and the label tells the handler which of them moved.
void WindowBridge::toggle_changed(const QString& label, bool value) {
    call(owner_.toggle_changed, label.toStdString(), value);
}
void WindowBridge::test_connection() {
    call(owner_.test_connection);
}
void WindowBridge::send_test_notification() {
    call(owner_.send_test_notification);
}
void WindowBridge::add_server_sign_in(const QString& base_url, const QString& name, const QString& user,
                                      const QString& password) {
    QByteArray bytes = password.toUtf8();
    Secret secret(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // The fill comes after the Secret is built, because it overwrites the very bytes the string
    // was copied from.
    bytes.fill('\0');
    call(owner_.add_server_sign_in, base_url.toStdString(), name.toStdString(), user.toStdString(), std::move(secret));
}
void WindowBridge::add_server_token(const QString& base_url, const QString& name, const QString& token) {
    call(owner_.add_server_token, base_url.toStdString(), name.toStdString(), token.toStdString());
}
void WindowBridge::edit_server(const QString& id, const QString& base_url, const QString& name, const QString& token,
                               bool enabled) {
    call(owner_.edit_server, id.toStdString(), base_url.toStdString(), name.toStdString(), token.toStdString(),
         enabled);
}
void WindowBridge::remove_server(const QString& id) {
    call(owner_.remove_server, id.toStdString());
}
void WindowBridge::select_server(const QString& id) {
    call(owner_.select_server, id.toStdString());
}
void WindowBridge::server_address_changed(const QString& base_url) {
    call(owner_.server_address_changed, base_url.toStdString());
}
void WindowBridge::older_requested() {
    call(owner_.older_requested);
}
void WindowBridge::app_filter_changed(int app_id) {
    call(owner_.app_filter_changed, app_id);
}
void WindowBridge::search_changed(const QString& text) {
    call(owner_.search_changed, text.toStdString());
}
void WindowBridge::delete_requested(int index) {
    call(owner_.delete_requested, index);
}
void WindowBridge::clear_all_requested() {
    call(owner_.clear_all_requested);
}
void WindowBridge::clear_app_requested(int app_id) {
    call(owner_.clear_app_requested, app_id);
}
void WindowBridge::link_activated(const QString& url) {
    call(owner_.link_activated, url.toStdString());
}
// Makes the window's accent the link colour of the application palette. The comparison avoids
// setting an equal palette, which Qt would announce to the whole application for nothing. An
// `accent` that is not a valid colour leaves the palette as it was.
void WindowBridge::accent_changed() {
    const QColor accent = owner_.window->property("accent").value<QColor>();
    QPalette palette = QGuiApplication::palette();
    if (!accent.isValid() || palette.color(QPalette::Link) == accent) return;
    palette.setColor(QPalette::Link, accent);
    QGuiApplication::setPalette(palette);
}
void WindowBridge::copy_text(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

// Holds the one picture the detail pane shows. The scene graph may ask for it from its own
// thread, hence the lock.
class PictureProvider : public QQuickImageProvider {
public:
    PictureProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    void set(QImage image) {
        QMutexLocker lock(&mutex_);
        image_ = std::move(image);
    }

    // The id and the requested size are ignored: whatever name is asked for, the current picture
    // comes back at full size. The returned QImage shares its pixels with image_ and stays valid
    // if set replaces the picture later, so the lock is needed just for the copy.
    QImage requestImage(const QString&, QSize* size, const QSize&) override {
        QMutexLocker lock(&mutex_);
        if (size) *size = image_.size();
        return image_;
    }

private:
    QMutex mutex_;
    QImage image_;
};

// Installed on the window by create. Returning true swallows the event, so a close the owner
// refuses does not reach the window. With no handler set the close goes ahead, and other events
// pass through.
bool WindowBridge::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Close || watched != owner_.window.get()) return false;
    const bool close = owner_.close_requested ? owner_.close_requested() : true;
    if (!close) {
        event->ignore();
        return true;
    }
    // The close goes on after this returns; the loop ends once the event is handled.
    owner_.quit_loop();
    return false;
}

// Moves the signal connection from the old model to the new one and takes over the ownership. On
// the first call there is no connection yet, and disconnecting an empty handle does nothing. The
// engine is the context object, so the connection ends with it. Callers give the window its new
// model before they come here.
void MainWindow::Impl::use_messages(std::shared_ptr<RowModel> model) {
    QObject::disconnect(messages_dropped);
    messages_dropped = QObject::connect(&model->impl().model, &RowListModel::many_rows_dropped, engine.get(),
                                        [this] { collect_after_drop(); });
    // The old model may only go once the window no longer refers to it.
    messages = std::move(model);
}

// The cards of thousands of rows leave script objects behind. Collected at once, their pages go
// back with the heap the rows freed; collected once more a second later, with the heap handed
// back again, so go those of the cards deleted after the reset and of the rows that replaced them.
void MainWindow::Impl::collect_after_drop() {
    QQmlEngine* e = engine.get();
    e->collectGarbage();
    // The engine is the timer's context: if it is destroyed within the second, the lambda does not
    // run and `e` is not used after its end. For the same reason the lambda captures the engine
    // and not the Impl.
    QTimer::singleShot(std::chrono::seconds(1), e, [e] {
        e->collectGarbage();
        return_free_memory();
    });
}

// A request made while no loop runs is not remembered: a later run_event_loop starts as usual.
// exit marks the loop as finished, and exec returns once the current event has been handled.
void MainWindow::Impl::quit_loop() {
    if (loop) loop->exit(0);
}

MainWindow::MainWindow() : impl_(std::make_unique<Impl>()) {}

MainWindow::~MainWindow() {
    // create can fail before there is a window, and the destructor then runs on a half-built
    // object, hence the test. The filter is taken off first so that events sent during the
    // teardown do not reach the bridge.
    if (impl_->window) impl_->window->removeEventFilter(impl_->bridge.get());
    // The QML objects refer to the engine and the model: drop them first.
    impl_->window.reset();
    impl_->engine.reset();
    impl_->bridge.reset();
}

// Builds the application object if there is none, then the engine, the window and the bridge, in
// that order. Once `w` exists, a return with an Err destroys it and with it whatever has been
// built so far. A null `messages` is replaced by a new model.
Result<std::shared_ptr<MainWindow>> MainWindow::create(std::shared_ptr<RowModel> messages) {
    if (!QCoreApplication::instance()) {
        // Qt aborts the process when its platform cannot start: ask before it tries.
        if (auto usable = check_ui_platform(); !usable) return Err(usable.error());
        choose_scene_graph();
        // Kept for the life of the process: the tray and other Qt objects may outlive the window.
        static int argc = 1;
        // The argument count, the name and the array are static because QApplication goes on
        // referring to them for as long as it exists.
        static char arg0[] = "norvane";
        static char* argv[] = {arg0, nullptr};
        new QApplication(argc, argv);
        end_ui_platform_check();
    } else if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return Err("a window needs a GUI application object, but a console one exists");
    }
    // Hiding to the tray must not end the event loop.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The program's own icon on the window (the taskbar, the window switcher, X11's _NET_WM_ICON), and
    // the desktop entry it belongs to (Wayland finds the icon and the name through it).
    QGuiApplication::setWindowIcon(icons::icon("norvane", 128));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(norvane::app_id));

    std::shared_ptr<MainWindow> w(new MainWindow());
    Impl& d = *w->impl_;
    d.engine = std::make_unique<QQmlEngine>();
    QObject::connect(d.engine.get(), &QQmlEngine::warnings, [](const QList<QQmlError>& warnings) {
        logger.warn("ui: qml warning", {{"error", errors_text(warnings)}});
    });
    // The connection above already sends the warnings to the log, so the engine need not print
    // them as well.
    d.engine->setOutputWarningsToStandardError(false);

    d.pictures = new PictureProvider();
    d.engine->addImageProvider(QStringLiteral("norvane"), d.pictures);

    QQmlComponent component(d.engine.get(), QUrl(QString::fromLatin1(main_qml)));
    if (component.isError()) return Err(errors_text(component.errors()));
    if (!messages) messages = make_row_model();
    // The model is passed in at creation so that bindings on `messages` find it at their first
    // evaluation. Set afterwards, they would first run without a model.
    QObject* root = component.createWithInitialProperties(
        {{QStringLiteral("messages"), QVariant::fromValue(static_cast<QObject*>(&messages->impl().model))}});
    if (!root) return Err(errors_text(component.errors()));
    // QML has a plain pointer to the model and does not own it, so Impl holds the shared_ptr from
    // here on.
    d.use_messages(std::move(messages));
    // The created object has no parent and belongs to the caller. A window passes into d.window
    // below, and a root of another kind has to be deleted here.
    auto* window = qobject_cast<QQuickWindow*>(root);
    if (!window) {
        delete root;
        return Err(std::string(main_qml) + ": the root object is not a window");
    }
    d.window.reset(window);
    // Made once d.window is set, because the bridge reaches the window through the Impl it refers
    // to: accent_changed and eventFilter both use it.
    d.bridge = std::make_unique<WindowBridge>(d);

    struct Link {
        const char* signal;
        const char* slot;
    };
    // The signals are declared in QML and have no C++ member to point at, so they are connected by
    // their text. Name and argument types must match Main.qml exactly, with a QML string appearing
    // as QString.
    const Link links[] = {
        {SIGNAL(card_clicked(int)), SLOT(card_clicked(int))},
        {SIGNAL(filter_changed(int)), SLOT(filter_changed(int))},
        {SIGNAL(about_clicked()), SLOT(about_clicked())},
        {SIGNAL(theme_changed(int)), SLOT(theme_changed(int))},
        {SIGNAL(toggle_changed(QString, bool)), SLOT(toggle_changed(QString, bool))},
        {SIGNAL(test_connection()), SLOT(test_connection())},
        {SIGNAL(send_test_notification()), SLOT(send_test_notification())},
        {SIGNAL(add_server_sign_in(QString, QString, QString, QString)),
         SLOT(add_server_sign_in(QString, QString, QString, QString))},
        {SIGNAL(add_server_token(QString, QString, QString)), SLOT(add_server_token(QString, QString, QString))},
        {SIGNAL(edit_server(QString, QString, QString, QString, bool)),
         SLOT(edit_server(QString, QString, QString, QString, bool))},
        {SIGNAL(remove_server(QString)), SLOT(remove_server(QString))},
        {SIGNAL(select_server(QString)), SLOT(select_server(QString))},
        {SIGNAL(server_address_changed(QString)), SLOT(server_address_changed(QString))},
        {SIGNAL(older_requested()), SLOT(older_requested())},
        {SIGNAL(app_filter_changed(int)), SLOT(app_filter_changed(int))},
        {SIGNAL(search_changed(QString)), SLOT(search_changed(QString))},
        {SIGNAL(delete_requested(int)), SLOT(delete_requested(int))},
        {SIGNAL(clear_all_requested()), SLOT(clear_all_requested())},
        {SIGNAL(clear_app_requested(int)), SLOT(clear_app_requested(int))},
        {SIGNAL(copy_text(QString)), SLOT(copy_text(QString))},
        {SIGNAL(link_activated(QString)), SLOT(link_activated(QString))},
    };
    for (const Link& link : links) {
        // A signal missing from Main.qml makes create fail at once, where otherwise a control
        // would silently do nothing. SIGNAL puts one code character before the signature, and the
        // + 1 skips it, so the message names about_clicked() without that character.
        if (!QObject::connect(window, link.signal, d.bridge.get(), link.slot)) {
            return Err(std::string(main_qml) + ": missing signal " + (link.signal + 1));
        }
    }
    window->installEventFilter(d.bridge.get());
    // `accent` is declared in QML too, so its notify signal is looked up through the meta object.
    // connect takes either two signatures or two QMetaMethods, which is why the slot is looked up
    // by name as well.
    const QMetaProperty accent = window->metaObject()->property(window->metaObject()->indexOfProperty("accent"));
    QObject::connect(window, accent.notifySignal(), d.bridge.get(),
                     d.bridge->metaObject()->method(d.bridge->metaObject()->indexOfSlot("accent_changed()")));
    // The connection reports later changes; this call applies the colour the window already has.
    d.bridge->accent_changed();
    w->set_app_version(norvane::version);
    return w;
}

// For callbacks that may outlive the window: they can test whether it still exists without keeping
// it alive. It relies on create having put the object into a shared_ptr.
std::weak_ptr<MainWindow> MainWindow::weak() {
    return weak_from_this();
}
MainWindow::Impl& MainWindow::impl() const {
    return *impl_;
}

namespace {

// setProperty returns false when the root object does not declare the property, or when the value
// does not convert to its type. An undeclared name still ends up as a dynamic property, which QML
// bindings do not see. The warning is therefore the sign that a name here and in Main.qml have
// drifted apart; the caller carries on.
void write(QQuickWindow& window, const char* name, const QVariant& value) {
    if (!window.setProperty(name, value)) {
        logger.warn("ui: window property could not be written", {{"property", name}});
    }
}

}  // namespace

// The plain int and bool properties: a setter and a getter over the QML property of that name.
#define NORVANE_UI_PROPERTY(name, type)                       \
    void MainWindow::set_##name(type v) {                     \
        write(*impl_->window, #name, QVariant::fromValue(v)); \
    }                                                         \
    type MainWindow::name() const {                           \
        return impl_->window->property(#name).value<type>();  \
    }

// The first argument is both the C++ name and the QML one: app_filter gives set_app_filter and
// app_filter(), which write and read the property "app_filter". No copy is kept on the C++ side,
// so a getter also sees what QML itself has changed. A value that does not convert reads as 0 or
// false.
NORVANE_UI_PROPERTY(priority_filter, int)
NORVANE_UI_PROPERTY(selected_index, int)
NORVANE_UI_PROPERTY(appearance_index, int)
NORVANE_UI_PROPERTY(server_online, bool)
NORVANE_UI_PROPERTY(connected, bool)
NORVANE_UI_PROPERTY(show_about, bool)
NORVANE_UI_PROPERTY(desktop_notifications, bool)
NORVANE_UI_PROPERTY(play_sound, bool)
NORVANE_UI_PROPERTY(notify_high, bool)
NORVANE_UI_PROPERTY(notify_max, bool)
NORVANE_UI_PROPERTY(start_with_windows, bool)
NORVANE_UI_PROPERTY(start_minimized, bool)
NORVANE_UI_PROPERTY(close_to_tray, bool)
NORVANE_UI_PROPERTY(connecting, bool)
NORVANE_UI_PROPERTY(testing_connection, bool)
NORVANE_UI_PROPERTY(load_remote_images, bool)
NORVANE_UI_PROPERTY(app_filter, int)
NORVANE_UI_PROPERTY(total_count, int)
NORVANE_UI_PROPERTY(deleting, bool)

#undef NORVANE_UI_PROPERTY

void MainWindow::set_page(Page page) {
    write(*impl_->window, "page", static_cast<int>(page));
}
Page MainWindow::page() const {
    const int v = impl_->window->property("page").toInt();
    return v == 1 ? Page::settings : v == 2 ? Page::about : Page::messages;
}

void MainWindow::set_theme(ThemeMode theme) {
    write(*impl_->window, "theme", static_cast<int>(theme));
}
// Here the fallback is the last case: 0 is system, 1 is light, and other numbers read as dark.
ThemeMode MainWindow::theme() const {
    const int v = impl_->window->property("theme").toInt();
    return v == 0 ? ThemeMode::system : v == 1 ? ThemeMode::light : ThemeMode::dark;
}
bool MainWindow::is_dark() const {
    return impl_->window->property("is_dark").toBool();
}

// The text properties cross between UTF-8 std::string and QString in these pairs. One that holds
// nothing reads as an empty string.
void MainWindow::set_server_host(const std::string& host) {
    write(*impl_->window, "server_host", QString::fromStdString(host));
}
std::string MainWindow::server_host() const {
    return impl_->window->property("server_host").toString().toStdString();
}
void MainWindow::set_app_version(const std::string& version) {
    write(*impl_->window, "app_version", QString::fromStdString(version));
}
std::string MainWindow::app_version() const {
    return impl_->window->property("app_version").toString().toStdString();
}
void MainWindow::set_server_url(const std::string& url) {
    write(*impl_->window, "server_url", QString::fromStdString(url));
}
std::string MainWindow::server_url() const {
    return impl_->window->property("server_url").toString().toStdString();
}
void MainWindow::set_status_text(const std::string& text) {
    write(*impl_->window, "status_text", QString::fromStdString(text));
}
std::string MainWindow::status_text() const {
    return impl_->window->property("status_text").toString().toStdString();
}

void MainWindow::set_link_status(const std::string& text) {
    write(*impl_->window, "link_status", QString::fromStdString(text));
}
std::string MainWindow::link_status() const {
    return impl_->window->property("link_status").toString().toStdString();
}
void MainWindow::set_server_name(const std::string& name) {
    write(*impl_->window, "server_name", QString::fromStdString(name));
}
std::string MainWindow::server_name() const {
    return impl_->window->property("server_name").toString().toStdString();
}

namespace {

// The footer's names for the states, as Main.qml spells them.
const char* const older_state_names[] = {"", "loading", "end", "failed"};

}  // namespace

// The state's number is the index into older_state_names, so the table must keep the enum's order.
// A new state needs a name there and a higher bound in older_state().
void MainWindow::set_older_state(OlderState state) {
    write(*impl_->window, "older_state", QString::fromLatin1(older_state_names[static_cast<int>(state)]));
}
// Searches from 1 because index 0 is the empty name. "failed" is found at index 3 and becomes
// state number 3, while empty or unknown text falls through to idle.
OlderState MainWindow::older_state() const {
    const QString v = impl_->window->property("older_state").toString();
    for (int i = 1; i < 4; ++i) {
        if (v == QLatin1String(older_state_names[i])) return static_cast<OlderState>(i);
    }
    return OlderState::idle;
}

// QML receives a list of objects with the keys id, name and count. applications() reads the same
// keys back, so a key changed here must change there and in the QML. The whole list is replaced on
// each call, unlike AppListModel::set_entries, which can announce single rows.
void MainWindow::set_applications(const std::vector<AppEntry>& apps) {
    QVariantList list;
    for (const AppEntry& a : apps) {
        QVariantMap entry;
        entry.insert(QStringLiteral("id"), a.id);
        entry.insert(QStringLiteral("name"), QString::fromStdString(a.name));
        entry.insert(QStringLiteral("count"), a.count);
        list.append(entry);
    }
    write(*impl_->window, "applications", list);
}
std::vector<AppEntry> MainWindow::applications() const {
    std::vector<AppEntry> apps;
    for (const QVariant& v : impl_->window->property("applications").toList()) {
        const QVariantMap m = v.toMap();
        // The braces fill AppEntry by position, so the values must follow the order of its fields.
        // A missing key reads as 0 or as an empty string.
        apps.push_back({m.value(QStringLiteral("id")).toInt(), m.value(QStringLiteral("name")).toString().toStdString(),
                        m.value(QStringLiteral("count")).toInt()});
    }
    return apps;
}

void MainWindow::set_search_text(const std::string& text) {
    write(*impl_->window, "search_text", QString::fromStdString(text));
}
std::string MainWindow::search_text() const {
    return impl_->window->property("search_text").toString().toStdString();
}

// Switches the detail pane to another message. Picture and error are cleared along with the new
// text, or those of the message shown before would stay beneath it; set_detail_image and
// set_detail_error fill them in later.
void MainWindow::set_detail(std::int64_t id, const std::string& markdown, const std::string& plain) {
    // std::int64_t is long on some platforms and long long on others. Naming qlonglong gives the
    // QVariant the same type on all of them.
    write(*impl_->window, "detail_id", QVariant::fromValue<qlonglong>(id));
    write(*impl_->window, "detail_markdown", QString::fromStdString(markdown));
    write(*impl_->window, "detail_plain", QString::fromStdString(plain));
    write(*impl_->window, "detail_image", QString());
    write(*impl_->window, "detail_error", QString());
}
std::int64_t MainWindow::detail_id() const {
    return impl_->window->property("detail_id").toLongLong();
}
std::string MainWindow::detail_markdown() const {
    return impl_->window->property("detail_markdown").toString().toStdString();
}

void MainWindow::set_detail_image(std::int64_t id, const std::string& encoded) {
    // A picture can arrive after the pane has moved on: while message 7 is shown, one for message
    // 5 is dropped.
    if (id != detail_id()) return;
    QImage image;
    if (!encoded.empty() &&
        !image.loadFromData(reinterpret_cast<const uchar*>(encoded.data()), static_cast<int>(encoded.size()))) {
        logger.warn("ui: picture could not be decoded", {{"id", id}, {"bytes", encoded.size()}});
    }
    // Reached with empty bytes, which are a plain request for no picture and log nothing, and
    // after a failed decode. Both take the old picture away.
    if (image.isNull()) {
        write(*impl_->window, "detail_image", QString());
        return;
    }
    // The provider must hold the new image before the property changes, because the new address
    // makes the window ask for it, possibly from another thread.
    impl_->pictures->set(std::move(image));
    // A new name for every picture: the window's image cache must not give back the last one.
    write(*impl_->window, "detail_image", QStringLiteral("image://norvane/detail/%1").arg(++impl_->picture_generation));
}
// True as soon as the address is set, which can be before the picture has been drawn.
bool MainWindow::detail_image_shown() const {
    return !impl_->window->property("detail_image").toString().isEmpty();
}

// Text and picture stay as they are, and the next set_detail clears the words again.
void MainWindow::set_detail_error(const std::string& words) {
    write(*impl_->window, "detail_error", QString::fromStdString(words));
}
std::string MainWindow::detail_error() const {
    return impl_->window->property("detail_error").toString().toStdString();
}

void MainWindow::set_messages(std::shared_ptr<RowModel> model) {
    if (!model) model = make_row_model();
    QObject* qt_model = &model->impl().model;
    // The property is written before use_messages lets the old model go. In the other order QML
    // could be left for a moment with a pointer to a destroyed object.
    write(*impl_->window, "messages", QVariant::fromValue(qt_model));
    impl_->use_messages(std::move(model));
}
std::shared_ptr<RowModel> MainWindow::messages() const {
    return impl_->messages;
}

// Setting a handler replaces the one before it, and an empty function removes it. Handlers run
// inside the QML signal that caused them, so slow work in one holds up the window. A handler
// should not replace itself while it runs: the bridge calls it by reference, and the assignment
// would destroy the function in use.
void MainWindow::on_card_clicked(std::function<void(int)> h) {
    impl_->card_clicked = std::move(h);
}
void MainWindow::on_filter_changed(std::function<void(int)> h) {
    impl_->filter_changed = std::move(h);
}
void MainWindow::on_about_clicked(std::function<void()> h) {
    impl_->about_clicked = std::move(h);
}
void MainWindow::on_theme_changed(std::function<void(int)> h) {
    impl_->theme_changed = std::move(h);
}
void MainWindow::on_toggle_changed(std::function<void(const std::string&, bool)> h) {
    impl_->toggle_changed = std::move(h);
}
void MainWindow::on_test_connection(std::function<void()> h) {
    impl_->test_connection = std::move(h);
}
void MainWindow::on_send_test_notification(std::function<void()> h) {
    impl_->send_test_notification = std::move(h);
}
void MainWindow::on_add_server_sign_in(SignInHandler h) {
    impl_->add_server_sign_in = std::move(h);
}
void MainWindow::on_add_server_token(TokenHandler h) {
    impl_->add_server_token = std::move(h);
}
void MainWindow::on_edit_server(EditHandler h) {
    impl_->edit_server = std::move(h);
}
void MainWindow::on_remove_server(std::function<void(const std::string&)> h) {
    impl_->remove_server = std::move(h);
}
void MainWindow::on_select_server(std::function<void(const std::string&)> h) {
    impl_->select_server = std::move(h);
}
void MainWindow::on_server_address_changed(std::function<void(const std::string&)> h) {
    impl_->server_address_changed = std::move(h);
}

// Works like set_applications, with text ids in place of numbers. A new field in ServerItem needs
// a line here, one in servers() and its use in the QML.
void MainWindow::set_servers(const std::vector<ServerItem>& servers) {
    QVariantList list;
    for (const auto& s : servers) {
        QVariantMap m;
        m.insert(QStringLiteral("id"), QString::fromStdString(s.id));
        m.insert(QStringLiteral("name"), QString::fromStdString(s.name));
        m.insert(QStringLiteral("host"), QString::fromStdString(s.host));
        m.insert(QStringLiteral("base_url"), QString::fromStdString(s.base_url));
        m.insert(QStringLiteral("enabled"), s.enabled);
        m.insert(QStringLiteral("active"), s.active);
        list.push_back(m);
    }
    write(*impl_->window, "servers", list);
}
// The items are rebuilt from the window's list in its order. They are copies: changing them has no
// effect until they go back through set_servers.
std::vector<ServerItem> MainWindow::servers() const {
    std::vector<ServerItem> out;
    const QVariantList list = impl_->window->property("servers").toList();
    for (const QVariant& v : list) {
        const QVariantMap m = v.toMap();
        out.push_back({m.value(QStringLiteral("id")).toString().toStdString(),
                       m.value(QStringLiteral("name")).toString().toStdString(),
                       m.value(QStringLiteral("host")).toString().toStdString(),
                       m.value(QStringLiteral("base_url")).toString().toStdString(),
                       m.value(QStringLiteral("enabled")).toBool(), m.value(QStringLiteral("active")).toBool()});
    }
    return out;
}
void MainWindow::set_server_check_state(ServerCheckState state) {
    write(*impl_->window, "server_check_state", static_cast<int>(state));
}
// The numbers 1 to 3 are spelled out and the rest reads as idle, so a new state without a line
// here would come back as idle.
ServerCheckState MainWindow::server_check_state() const {
    const int v = impl_->window->property("server_check_state").toInt();
    return v == 1   ? ServerCheckState::checking
           : v == 2 ? ServerCheckState::saved
           : v == 3 ? ServerCheckState::failed
                    : ServerCheckState::idle;
}
void MainWindow::set_server_check_message(const std::string& text) {
    write(*impl_->window, "server_check_message", QString::fromStdString(text));
}
std::string MainWindow::server_check_message() const {
    return impl_->window->property("server_check_message").toString().toStdString();
}
void MainWindow::set_server_address_warning(const std::string& text) {
    write(*impl_->window, "server_address_warning", QString::fromStdString(text));
}
std::string MainWindow::server_address_warning() const {
    return impl_->window->property("server_address_warning").toString().toStdString();
}

void MainWindow::on_older_requested(std::function<void()> h) {
    impl_->older_requested = std::move(h);
}
void MainWindow::on_app_filter_changed(std::function<void(int)> h) {
    impl_->app_filter_changed = std::move(h);
}
void MainWindow::on_search_changed(std::function<void(const std::string&)> h) {
    impl_->search_changed = std::move(h);
}
void MainWindow::on_delete_requested(std::function<void(int)> h) {
    impl_->delete_requested = std::move(h);
}
void MainWindow::on_clear_all_requested(std::function<void()> h) {
    impl_->clear_all_requested = std::move(h);
}
void MainWindow::on_clear_app_requested(std::function<void(int)> h) {
    impl_->clear_app_requested = std::move(h);
}
void MainWindow::on_link_activated(std::function<void(const std::string&)> h) {
    impl_->link_activated = std::move(h);
}
// This handler's answer counts: true lets the window close and ends the event loop, false keeps
// both going. A handler that wants the window out of sight instead can call hide and return false.
void MainWindow::on_close_requested(std::function<bool()> h) {
    impl_->close_requested = std::move(h);
}

void MainWindow::show() {
    QQuickWindow& w = *impl_->window;
    // showNormal also brings a minimised window back, for the tray and a second start alike.
    w.showNormal();
    // A window brought back from the tray or by a second start should come to the front.
    w.raise();
    w.requestActivate();
}

// Runs `then` once, after the next frame or after `limit`, since a window that is not exposed may
// draw no frame at all. With a limit of 500 ms and a frame at 40 ms, the work runs at 40 and the
// timer later finds nothing to do. The window is the context of both, so they also run on its
// thread, need no lock, and are dropped if it is destroyed first.
void MainWindow::after_first_frame(std::function<void()> then, std::chrono::milliseconds limit) {
    QQuickWindow* w = impl_->window.get();
    auto once = std::make_shared<std::function<void()>>(std::move(then));
    auto run = [once] {
        if (!*once) return;
        // The shared function is emptied before the call: should f run an event loop of its own,
        // the other trigger may arrive inside it and must find nothing left.
        auto f = std::move(*once);
        *once = nullptr;
        f();
    };
    // Queued: the frame may be swapped on the render thread, and the work must not delay it.
    QObject::connect(w, &QQuickWindow::frameSwapped, w, run,
                     static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    QTimer::singleShot(limit, w, run);
}

// Sends no close event, so close_requested is not asked and the event loop goes on. The window
// keeps its properties for the next show.
void MainWindow::hide() {
    impl_->window->hide();
}

bool MainWindow::visible() const {
    return impl_->window->isVisible();
}

// Each side is raised to the window's minimum by itself: with a minimum of 800 by 500, a request
// for 300 by 600 gives 800 by 600.
void MainWindow::resize(int width, int height) {
    QQuickWindow& w = *impl_->window;
    w.resize(std::max(width, w.minimumWidth()), std::max(height, w.minimumHeight()));
}

// In device-independent pixels, the same unit that resize takes.
std::pair<int, int> MainWindow::size() const {
    return {impl_->window->width(), impl_->window->height()};
}

// Blocks until the loop is ended, by quit_event_loop or by a close the owner allows. A call from
// inside a handler gets an Err, since Impl has room for one loop.
Status MainWindow::run_event_loop() {
    if (impl_->loop) return Err("the event loop is already running");
    QEventLoop loop;
    impl_->loop = &loop;
    loop.exec();
    // The loop is a local object, so the pointer must be cleared before it goes; it also lets
    // run_event_loop be called again.
    impl_->loop = nullptr;
    return ok_status();
}

void MainWindow::quit_event_loop() {
    impl_->quit_loop();
}

// winId creates the native window if there is none yet, so a call before show has that effect. The
// result is a system handle in the form of a pointer (an HWND on Windows, a window id on X11), not
// an address to read from, and it belongs to the window.
void* MainWindow::native_handle() const {
    return reinterpret_cast<void*>(impl_->window->winId());
}

}  // namespace norvane::ui
