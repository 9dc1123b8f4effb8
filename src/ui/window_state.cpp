/*
 * Keeps the window's state objects consistent when one change touches several fields or another
 * object. The selection is an id with its index, both negative when nothing is selected; select()
 * sets the pair, and the list's change signals lead to follow_selection(), which looks the index
 * up again from the id. Fields are written before the signal that announces them, so a binding
 * evaluated during the emit reads the new values. The clock is a single-shot timer that each tick
 * arms again.
 */
#include "ui/window_state.hpp"

#include "ui/app_list_model_qt.hpp"
#include "ui/row_model_qt.hpp"
#include "ui/time_words.hpp"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace norvane::ui {

FeedState::FeedState(QObject* parent) : QObject(parent) {
    // Precise: a coarse timer may fire early, in the minute before the one it was set for.
    clock_.setSingleShot(true);
    clock_.setTimerType(Qt::PreciseTimer);
    connect(&clock_, &QTimer::timeout, this, &FeedState::tick);
}

void FeedState::run_clock() {
    tick();
}

// Stopping the timer is enough to hold the value: only tick() arms it, so time moves again only
// after run_clock().
void FeedState::freeze_clock(qint64 seconds) {
    clock_.stop();
    put(this, now_, seconds, &FeedState::now_changed);
}

void FeedState::tick() {
    // Read again at every tick rather than counted on: after a sleep or a change of the clock
    // the next tick shows the true time.
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    put(this, now_, ms / 1000, &FeedState::now_changed);
    // At 125,500 ms `now` becomes 125 and the wait is 54,500 ms, which ends at 180,000, a minute's
    // start. The wait is at most 60,000, so it fits an int.
    clock_.start(static_cast<int>(ms_to_next_minute(ms)));
}

void FeedState::set_app_model(AppListModel* applications) {
    applications_ = applications;
    // The filter's name is read through the same signal as its id, so a renamed application
    // refreshes the name while the filter stays put.
    connect(applications_, &AppListModel::names_changed, this, &FeedState::app_filter_changed);
}

QString FeedState::app_filter_name() const {
    // A negative filter means no application. For any other, set_app_model() must have run first.
    return app_filter_ < 0 ? QString() : applications_->name_of(app_filter_);
}

QVariantMap FeedState::selected_row() const {
    return model_ ? model_->row_at(selected_index_) : QVariantMap();
}

void FeedState::set_model(RowListModel* model) {
    if (model == model_) return;
    // Without this the previous model would go on moving the selection. On the first call the
    // links are empty and disconnecting them does nothing.
    for (auto& c : model_links_) QObject::disconnect(c);
    model_ = model;
    if (model_) {
        model_links_[0] = connect(model_, &QAbstractItemModel::rowsInserted, this, &FeedState::follow_selection);
        model_links_[1] = connect(model_, &QAbstractItemModel::rowsRemoved, this, &FeedState::follow_selection);
        model_links_[2] = connect(model_, &QAbstractItemModel::modelReset, this, &FeedState::follow_selection);
        // Changed data leaves the index alone, so follow_selection() would stay silent; the signal
        // goes out directly to have selected_row read again.
        model_links_[3] = connect(model_, &QAbstractItemModel::dataChanged, this, &FeedState::selection_changed);
    }
    emit messages_changed();
    follow_selection();
}

void FeedState::select(qint64 id) {
    const int index = model_ && id >= 0 ? model_->index_of(id) : -1;
    const qint64 kept = index >= 0 ? id : -1;
    if (kept == selected_id_ && index == selected_index_) return;
    selected_id_ = kept;
    selected_index_ = index;
    emit selection_changed();
}

// With id 42 at index 3, two rows inserted above give index 5 and the same id. Rows added below
// change nothing and raise no signal.
void FeedState::follow_selection() {
    if (selected_id_ < 0) return;
    const int index = model_ ? model_->index_of(selected_id_) : -1;
    if (index == selected_index_) return;
    if (index < 0) {
        selected_id_ = -1;
        selected_index_ = -1;
        emit selection_changed();
        return;
    }
    selected_index_ = index;
    emit selection_changed();
}

void FeedState::set_detail(qint64 id, QString markdown, QString plain, QStringList chunks, bool plain_because_of_size) {
    detail_id_ = id;
    detail_markdown_ = std::move(markdown);
    detail_plain_ = std::move(plain);
    detail_chunks_ = std::move(chunks);
    detail_plain_because_of_size_ = plain_because_of_size;
    emit detail_changed();
    // Picture and error belong to the message shown before, so a caller sets new ones after
    // set_detail(), not before.
    set_detail_image(QString());
    set_detail_error(QString());
}

bool* SettingsState::field(const QString& key) {
    struct Entry {
        const char* key;
        bool SettingsState::*field;
    };
    // Holds member pointers, not addresses, so one table serves every instance.
    static const Entry entries[] = {
        {"desktop_notifications", &SettingsState::desktop_notifications_},
        {"sound", &SettingsState::sound_},
        {"notify_high", &SettingsState::notify_high_},
        {"notify_max", &SettingsState::notify_max_},
        {"start_with_windows", &SettingsState::start_with_windows_},
        {"start_minimized", &SettingsState::start_minimized_},
        {"close_to_tray", &SettingsState::close_to_tray_},
        {"load_remote_images", &SettingsState::load_remote_images_},
        {"compact_cards", &SettingsState::compact_cards_},
    };
    for (const Entry& e : entries)
        if (key == QLatin1String(e.key)) return &(this->*(e.field));
    return nullptr;
}

bool SettingsState::set_switch(const QString& key, bool value) {
    bool* f = field(key);
    if (!f) return false;
    if (*f != value) {
        *f = value;
        emit changed();
    }
    return true;
}

bool SettingsState::switch_value(const QString& key) const {
    const bool* f = const_cast<SettingsState*>(this)->field(key);
    // An unknown key reads as false, just like a switch that is off.
    return f && *f;
}

void SettingsState::set_theme(int theme, int appearance_index) {
    if (theme == theme_ && appearance_index == appearance_index_) return;
    theme_ = theme;
    appearance_index_ = appearance_index;
    emit theme_changed();
}

void ServersState::set_check(int state, QString message) {
    if (state == check_state_ && message == check_message_) return;
    check_state_ = state;
    check_message_ = std::move(message);
    emit check_changed();
}

}  // namespace norvane::ui

namespace norvane::ui {
namespace {

// A number from QML as whole seconds: a missing one (NaN) is 0, "unknown"; any other is bounded
// to what the calendar handles, so the conversion is always defined.
std::int64_t seconds_of(double v) {
    // Infinities also give 0, not the nearest bound.
    if (!std::isfinite(v)) return 0;
    // Clamping comes before the cast, because converting a double outside the integer's range is
    // undefined. Fractions are cut toward zero: 12.9 gives 12.
    return static_cast<std::int64_t>(std::clamp(v, -1e13, 1e13));
}

}  // namespace

QString TimeWords::label(double timestamp, double now) const {
    return QString::fromStdString(feed::time_label(seconds_of(timestamp), seconds_of(now)));
}

QString TimeWords::exact(double timestamp) const {
    return QString::fromStdString(feed::exact_time_label(seconds_of(timestamp)));
}

}  // namespace norvane::ui
