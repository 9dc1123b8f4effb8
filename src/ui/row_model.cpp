/*
 * Holds the message rows that QML shows and reports each change to the views attached. Calls on
 * RowModel are forwarded to the RowListModel inside its Impl, which wraps every change of length
 * in Qt's begin and end notices, so a view's idea of the count stays in step with rows_. Once the
 * end notice is out, the count and revision signals follow for bindings that don't go through the
 * model. Bulk removals finish in dropped(), which moves the old rows to a background thread when
 * there are enough of them.
 */
#include "ui/row_model.hpp"

#include "ui/row_model_qt.hpp"

#include "common/thread_name.hpp"

#include <QUrl>

#include <algorithm>
#include <iterator>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace norvane::ui {

namespace {

// A removal that drops this many rows (a burst's feed replaced by a refetch, 清空全部) frees them
// on a thread of its own and has the window hand the freed heap back; smaller ones, such as a
// search narrowing the list, are freed at once and not worth the walk over the heap.
constexpr int kManyRowsDropped = 1000;

// Frees the rows of a large removal on a thread of its own: tens of thousands of rows take the UI
// thread tens of milliseconds to free, in the very frame that should show them gone. One thread at
// a time; the last is waited for at exit.
class Disposal {
public:
    ~Disposal() { finish(); }

    void drop(std::vector<feed::SharedRow> rows) {
        // Assigning to a std::thread that is still joinable ends the program, so the earlier
        // thread is joined first. The caller waits here if that one is still freeing its rows.
        finish();
        try {
            // The lambda is mutable so that it can empty its own capture, which makes the freeing
            // happen on this thread.
            thread_ = std::thread([rows = std::move(rows)]() mutable {
                name_this_thread("rows-free");
                rows = {};
            });
        } catch (const std::system_error&) {
            // No thread to be had: the rows went here, with the task that held them.
        }
    }

private:
    void finish() {
        if (thread_.joinable()) thread_.join();
    }
    std::thread thread_;
};

QVariant field(const feed::MessageRow& row, int role) {
    switch (role) {
        case RowListModel::app_name_role: return QString::fromStdString(row.app_name);
        case RowListModel::body_role: return QString::fromStdString(row.body);
        case RowListModel::link_role: return QString::fromStdString(row.link);
        case RowListModel::title_role: return QString::fromStdString(row.title);
        // JavaScript numbers are doubles; whole numbers up to 2^53 come through exactly.
        case RowListModel::app_id_role: return static_cast<double>(row.app_id);
        case RowListModel::id_role: return QVariant::fromValue<qlonglong>(row.id);
        case RowListModel::timestamp_role: return QVariant::fromValue<qlonglong>(row.timestamp);
        case RowListModel::priority_class_role: return static_cast<int>(row.priority_class);
        case RowListModel::has_link_role: return row.has_link;
        // Not a stored field: the text is worked out from the row on each read.
        case RowListModel::excerpt_role: return QString::fromStdString(feed::card_text(row));
        case RowListModel::markdown_role: return row.markdown;
        case RowListModel::image_url_role: return QString::fromStdString(row.image_url);
        // app_icon_role ends up here too, because the picture isn't part of the row; data() and
        // row_at() answer that role from icons_ before they call this.
        default: return {};
    }
}

}  // namespace

int RowListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: Qt asks with a valid parent for the children of a row, and a row has none.
    return parent.isValid() ? 0 : count();
}

QVariant RowListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const feed::MessageRow& row = *rows_[static_cast<std::size_t>(index.row())];
    if (role == app_icon_role) return icons_.value(row.app_id);
    return field(row, role);
}

QHash<int, QByteArray> RowListModel::roleNames() const {
    return {
        {app_name_role, "app_name"},   {body_role, "body"},
        {link_role, "link"},           {title_role, "title"},
        {app_id_role, "app_id"},       {id_role, "id"},
        {timestamp_role, "timestamp"}, {priority_class_role, "priority_class"},
        {has_link_role, "has_link"},   {excerpt_role, "excerpt"},
        {markdown_role, "markdown"},   {image_url_role, "image_url"},
        {app_icon_role, "app_icon"},
    };
}

QVariantMap RowListModel::row_at(int index) const {
    static const feed::MessageRow empty_row;
    const feed::MessageRow& row = index >= 0 && index < count() ? *rows_[static_cast<std::size_t>(index)] : empty_row;
    QVariantMap map;
    // The keys come from roleNames(), so a role added there shows up in this map as well.
    const auto names = roleNames();
    for (auto it = names.begin(); it != names.end(); ++it) {
        map.insert(QString::fromLatin1(it.value()),
                   it.key() == app_icon_role ? QVariant(icons_.value(row.app_id)) : field(row, it.key()));
    }
    return map;
}

void RowListModel::set_app_icons(QHash<qint64, QString> icons) {
    // An unchanged table sends no notice, which spares the views a reread of every icon.
    if (icons == icons_) return;
    icons_ = std::move(icons);
    // With no rows, index(count() - 1) would be invalid, hence the check. Naming the one role lets
    // views leave the other fields alone.
    if (!rows_.empty()) emit dataChanged(index(0), index(count() - 1), {app_icon_role});
}

void RowListModel::append(feed::SharedRow row) {
    const int at = count();
    // The notice takes the first and last position the new rows will have; for one row at the end
    // both equal the old count.
    beginInsertRows({}, at, at);
    rows_.push_bottom(std::move(row));
    endInsertRows();
    changed();
}

void RowListModel::prepend(feed::SharedRow row) {
    beginInsertRows({}, 0, 0);
    rows_.push_top(std::move(row));
    endInsertRows();
    changed();
}

void RowListModel::prepend_many(std::vector<feed::SharedRow> rows) {
    // An empty batch would announce the range 0 to -1, which Qt doesn't accept.
    if (rows.empty()) return;
    // Three rows a, b, c are announced as 0 to 2, and pushing them in turn leaves c, b, a on top.
    beginInsertRows({}, 0, static_cast<int>(rows.size()) - 1);
    for (auto& row : rows) rows_.push_top(std::move(row));
    endInsertRows();
    changed();
}

void RowListModel::reset(std::vector<feed::SharedRow> rows) {
    const int before = count();
    beginResetModel();
    // A fresh array rather than assign(): the old one, sized for the most rows it ever held, goes.
    std::vector<feed::SharedRow> gone = std::exchange(rows_, TopFirstRows(std::move(rows))).release();
    endResetModel();
    // The count signal goes out only when the number differs, but the revision always moves, since
    // the same number of rows may have other content.
    if (count() != before) emit count_changed();
    ++revision_;
    emit revision_changed();
    // What counts is how far the list shrank, not how many rows were released: 5000 rows replaced
    // by 4800 give 200, and a list that grew gives a negative number. Both stay under the limit.
    dropped(before - count(), std::move(gone));
}

void RowListModel::dropped(int rows, std::vector<feed::SharedRow> gone) {
    // Below the limit `gone` is simply freed on return, on the calling thread.
    if (rows < kManyRowsDropped) return;
    // One for all lists of the process, so large removals from different lists also wait for each
    // other.
    static Disposal disposal;
    disposal.drop(std::move(gone));
    // Once the window has followed the change: whoever holds garbage of the rows may collect it.
    emit many_rows_dropped();
}

RowModel::Removal RowListModel::remove_if(const std::function<bool(const feed::MessageRow&)>& gone) {
    RowModel::Removal removal;
    std::vector<feed::SharedRow> kept;
    // The first pass only asks and records, so `gone` sees an unchanged list and the kind of
    // notice can be chosen before anything moves.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (gone(*rows_[i])) {
            removal.ids.push_back(rows_[i]->id);
            removal.positions.push_back(i);
        }
    }
    if (removal.positions.empty()) return removal;
    const std::size_t first = removal.positions.front(), last = removal.positions.back();
    const int removed = static_cast<int>(removal.positions.size());
    std::vector<feed::SharedRow> out;
    // Positions are ascending and distinct, so they have no gap exactly when the span equals their
    // number: 3, 4, 5 span 3 and go as a range, while 3, 5 span 3 for two rows and take the reset.
    // Removing every row also takes the reset.
    if (last - first + 1 == removal.positions.size() && removal.positions.size() < rows_.size()) {
        // Together: the cards around them stay as they are.
        beginRemoveRows({}, static_cast<int>(first), static_cast<int>(last));
        // The end is exclusive here, while the notice above names the last row itself.
        out = rows_.take(first, last + 1);
        if (removed >= kManyRowsDropped) rows_.shrink_to_fit();
        endRemoveRows();
    } else {
        kept.reserve(rows_.size() - removal.positions.size());
        // `next` walks the ascending positions alongside `i`, so each row is sorted into kept or
        // gone without a search.
        std::size_t next = 0;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (next < removal.positions.size() && removal.positions[next] == i)
                ++next;
            else
                kept.push_back(std::move(rows_[i]));
        }
        beginResetModel();
        // A fresh array, as in reset(): the room for the most rows goes too.
        out = std::exchange(rows_, TopFirstRows(std::move(kept))).release();
        endResetModel();
    }
    changed();
    dropped(removed, std::move(out));
    return removal;
}

void RowListModel::remove_at(int index) {
    if (index < 0 || index >= count()) return;
    beginRemoveRows({}, index, index);
    // The bounds are first and one past last, so this takes out a single row.
    rows_.erase(static_cast<std::size_t>(index), static_cast<std::size_t>(index) + 1);
    endRemoveRows();
    changed();
}

void RowListModel::insert_by_id(std::vector<feed::SharedRow> rows) {
    if (rows.empty()) return;
    // Newest first, the order the held list must already have for the single walk down to find the
    // right places.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a->id > b->id; });
    // Walk down the list once: each run of new rows that falls between the same two held rows
    // goes in with one notice.
    std::size_t at = 0;
    std::size_t next = 0;
    // Held 9, 5, 2 and new 7, 6, 3: `at` stops at 5, and 7 and 6 go in as positions 1 to 2. `at`
    // moves on to 3, where 5 now is, then to 4, and 3 goes in above 2. A new row whose id is
    // already held lands directly above the held one; nothing is merged.
    while (next < rows.size()) {
        while (at < rows_.size() && rows_[at]->id > rows[next]->id) ++at;
        std::size_t end = next + 1;
        // Past the last held row nothing bounds the run, so all remaining new rows go in together.
        const bool bounded = at < rows_.size();
        while (end < rows.size() && (!bounded || rows[end]->id > rows_[at]->id)) ++end;
        const int first = static_cast<int>(at);
        beginInsertRows({}, first, first + static_cast<int>(end - next) - 1);
        rows_.insert(at, rows.begin() + static_cast<std::ptrdiff_t>(next),
                     rows.begin() + static_cast<std::ptrdiff_t>(end));
        endInsertRows();
        // Steps over the rows just inserted, back to the held row they were put in front of.
        at += end - next;
        next = end;
    }
    changed();
}

void RowListModel::update(const std::function<feed::SharedRow(const feed::SharedRow&)>& change) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // `change` gets a reference into the list, so it must not add or remove rows itself.
        feed::SharedRow fresh = change(rows_[i]);
        if (!fresh) continue;
        rows_[i] = std::move(fresh);
        const QModelIndex at = index(static_cast<int>(i));
        // No roles are named, which tells views that any field of the row may differ.
        emit dataChanged(at, at);
    }
}

int RowListModel::index_of(qint64 id) const {
    // A linear search from the top; with a repeated id the uppermost row wins.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i]->id == id) return static_cast<int>(i);
    return -1;
}

// Called after the end notice, so a handler of either signal already reads the new list. The
// revision is raised before its signal, so a binding sees the new number.
void RowListModel::changed() {
    emit count_changed();
    ++revision_;
    emit revision_changed();
}

RowModel::RowModel() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is a complete type; unique_ptr can't delete it from the header, which
// only declares it.
RowModel::~RowModel() = default;

void RowModel::append(feed::SharedRow row) {
    impl_->model.append(std::move(row));
}
void RowModel::prepend(feed::SharedRow row) {
    impl_->model.prepend(std::move(row));
}
void RowModel::prepend_many(std::vector<feed::SharedRow> rows) {
    impl_->model.prepend_many(std::move(rows));
}
void RowModel::reset(std::vector<feed::SharedRow> rows) {
    impl_->model.reset(std::move(rows));
}
void RowModel::insert_by_id(std::vector<feed::SharedRow> rows) {
    impl_->model.insert_by_id(std::move(rows));
}
void RowModel::update(const std::function<feed::SharedRow(const feed::SharedRow&)>& change) {
    impl_->model.update(change);
}
std::optional<std::size_t> RowModel::index_of(std::int64_t id) const {
    const int at = impl_->model.index_of(id);
    if (at < 0) return std::nullopt;
    return static_cast<std::size_t>(at);
}
void RowModel::remove_at(std::size_t i) {
    impl_->model.remove_at(static_cast<int>(i));
}
RowModel::Removal RowModel::remove_if(const std::function<bool(const feed::MessageRow&)>& gone) {
    return impl_->model.remove_if(gone);
}
int RowModel::Removal::index_after(int index) const {
    if (index < 0) return -1;
    const auto i = static_cast<std::size_t>(index);
    // Counts the removed rows above `index`. With positions 2 and 5, index 3 has one above it and
    // becomes 2, index 6 has two and becomes 4, and index 5 was itself removed.
    const auto before = std::lower_bound(positions.begin(), positions.end(), i);
    if (before != positions.end() && *before == i) return -1;
    return index - static_cast<int>(before - positions.begin());
}
void RowModel::set_app_icons(const std::map<std::int64_t, std::filesystem::path>& files) {
    QHash<qint64, QString> icons;
    // Going through UTF-16 keeps file names outside ASCII intact whatever the narrow encoding of
    // the system is.
    for (const auto& [app_id, file] : files)
        icons.insert(app_id, QUrl::fromLocalFile(QString::fromStdU16String(file.u16string())).toString());
    impl_->model.set_app_icons(std::move(icons));
}

std::size_t RowModel::size() const {
    return impl_->model.rows().size();
}
const feed::MessageRow& RowModel::at(std::size_t i) const {
    return *impl_->model.rows().at(i);
}
// Refers into the list's own storage; copy the handle before changing the list.
const feed::SharedRow& RowModel::shared_at(std::size_t i) const {
    return impl_->model.rows().at(i);
}
const TopFirstRows& RowModel::rows() const {
    return impl_->model.rows();
}
RowModel::Impl& RowModel::impl() const {
    return *impl_;
}

std::shared_ptr<RowModel> make_row_model() {
    return std::make_shared<RowModel>();
}

std::vector<feed::SharedRow> share_rows(std::vector<feed::MessageRow> rows) {
    std::vector<feed::SharedRow> shared;
    shared.reserve(rows.size());
    for (auto& row : rows) shared.push_back(share_row(std::move(row)));
    return shared;
}

}  // namespace norvane::ui
