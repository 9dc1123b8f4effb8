#pragma once
// The toolkit side of RowModel: a list model with one role per MessageRow field, named as the
// fields, plus what QML bindings need to follow it (a row count and a change counter).
#include <QAbstractListModel>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QHash>
#include <QString>

#include <functional>

#include "ui/row_model.hpp"
#include "ui/top_first_rows.hpp"

namespace norvane::ui {

class RowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY count_changed)
    Q_PROPERTY(int revision READ revision NOTIFY revision_changed)

public:
    enum Role {
        app_name_role = Qt::UserRole + 1,
        body_role,
        link_role,
        title_role,
        app_id_role,
        id_role,
        timestamp_role,
        priority_class_role,
        has_link_role,
        excerpt_role,
        markdown_role,
        image_url_role,
        app_icon_role,  // the file: URL of the application's cached picture; "" without one
    };

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    int revision() const { return revision_; }

    // Every field of the row at `index`; the empty row when there is none, so a binding on a
    // stale selection reads empty texts and zeros instead of failing.
    Q_INVOKABLE QVariantMap row_at(int index) const;

    void append(feed::SharedRow row);
    void prepend(feed::SharedRow row);
    void prepend_many(std::vector<feed::SharedRow> rows);
    void reset(std::vector<feed::SharedRow> rows);
    void remove_at(int index);
    // The rows of a list kept newest first by id, each put where its id belongs; one insertion
    // notice per run of rows that land together.
    void insert_by_id(std::vector<feed::SharedRow> rows);
    // Replaces the rows `change` gives a new copy of (same id); one change notice per row.
    void update(const std::function<feed::SharedRow(const feed::SharedRow&)>& change);
    // Where the row of this id is; -1 when the list does not hold it.
    int index_of(qint64 id) const;
    RowModel::Removal remove_if(const std::function<bool(const feed::MessageRow&)>& gone);
    const TopFirstRows& rows() const { return rows_; }
    // The applications' pictures by application id; every row's app_icon follows at once.
    void set_app_icons(QHash<qint64, QString> icons);

signals:
    void count_changed();
    void revision_changed();
    // Many rows left the list (a burst's feed replaced, 清空全部): whoever holds garbage of theirs
    // may collect it now, and hand the freed heap back.
    void many_rows_dropped();

private:
    void changed();
    // After `rows` rows left the list: when many went, `gone` (holding them) is freed elsewhere
    // and the window told.
    void dropped(int rows, std::vector<feed::SharedRow> gone);

    TopFirstRows rows_;
    int revision_ = 0;
    QHash<qint64, QString> icons_;
};

struct RowModel::Impl {
    RowListModel model;
};

}  // namespace norvane::ui
