#pragma once
// The sidebar's applications as a list model: a landed slice of rows changes the counts of the
// entries it touched, and the list's delegates stay as they are.
#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "ui/main_window.hpp"

namespace norvane::ui {

class AppListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY count_changed)

public:
    enum Role { app_id_role = Qt::UserRole + 1, name_role, count_role };

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(entries_.size()); }
    const std::vector<AppEntry>& entries() const { return entries_; }
    QString name_of(qint64 id) const;

    // The same applications in the same order change only the counts and names that differ;
    // anything else replaces the list.
    void set_entries(std::vector<AppEntry> entries);

signals:
    void count_changed();
    // A name changed: whatever shows the chosen application's name follows.
    void names_changed();

private:
    std::vector<AppEntry> entries_;
};

}  // namespace norvane::ui
