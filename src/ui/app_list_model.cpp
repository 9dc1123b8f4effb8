/*
 * Holds the application entries in a vector and serves them to QML under named roles. New data
 * comes in through set_entries, which compares the ids position by position and then either resets
 * the model or announces the rows that differ. Lookups by row or by id read the same vector.
 */
#include "ui/app_list_model_qt.hpp"

#include <algorithm>

namespace norvane::ui {

int AppListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent asks for the children of a row, and the list is flat.
    return parent.isValid() ? 0 : count();
}

QVariant AppListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const AppEntry& e = entries_[static_cast<std::size_t>(index.row())];
    switch (role) {
        // A double: JavaScript numbers hold ids exactly up to 2^53.
        case app_id_role: return static_cast<double>(e.id);
        case name_role: return QString::fromStdString(e.name);
        case count_role: return e.count;
        default: return {};
    }
}

QHash<int, QByteArray> AppListModel::roleNames() const {
    return {{app_id_role, "app_id"}, {name_role, "name"}, {count_role, "count"}};
}

QString AppListModel::name_of(qint64 id) const {
    for (const AppEntry& e : entries_)
        if (e.id == id) return QString::fromStdString(e.name);
    return {};
}

void AppListModel::set_entries(std::vector<AppEntry> entries) {
    const bool same_ids = entries.size() == entries_.size() &&
                          std::equal(entries.begin(), entries.end(), entries_.begin(),
                                     [](const AppEntry& a, const AppEntry& b) { return a.id == b.id; });
    if (!same_ids) {
        const int before = count();
        beginResetModel();
        entries_ = std::move(entries);
        endResetModel();
        if (count() != before) emit count_changed();
        // Goes out even when no name changed, since an id may have come or gone and name_of then
        // answers differently.
        emit names_changed();
        return;
    }
    bool names = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        AppEntry& held = entries_[i];
        if (held.name == entries[i].name && held.count == entries[i].count) continue;
        names = names || held.name != entries[i].name;
        // The names are compared before this move, which empties the entry's name.
        held = std::move(entries[i]);
        const QModelIndex at = index(static_cast<int>(i));
        emit dataChanged(at, at);
    }
    if (names) emit names_changed();
}

}  // namespace norvane::ui
