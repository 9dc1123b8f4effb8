// The row model as the window sees it: roles named as the row fields, single-row insertion,
// a tick's rows at once, whole resets, bulk removal with one notice, and the empty row for a
// missing index.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "ui/row_model_qt.hpp"
#include "window_fixture.hpp"

namespace norvane::ui {
namespace {

feed::MessageRow full_row() {
    feed::MessageRow r;
    r.app_name = "青龙";
    r.body = "jd_bean_sign.js 已完成";
    r.link = "https://ci.example.com/pipelines/123";
    r.title = "脚本运行成功";
    r.app_id = 3;
    // Past 32 bits: the id a delete sends must be the server's own.
    r.id = 5'000'000'005;
    r.timestamp = 1'726'000'000;
    r.priority_class = feed::PriorityClass::max;
    r.has_link = true;
    r.excerpt = "jd_bean_sign.js";
    r.markdown = true;
    r.image_url = "https://ci.example.com/badge.png";
    return r;
}

TEST(RowModelTest, RolesCarryEveryFieldUnderItsName) {
    auto model = make_row_model();
    model->append(share_row(full_row()));
    RowListModel& qt = model->impl().model;
    // The application's picture comes from the table of cached files, as a file: URL; a change
    // of the table tells the window about that role only.
    QSignalSpy changed(&qt, &QAbstractItemModel::dataChanged);
    model->set_app_icons({{3, "/cache/icons/ab/3-cd.png"}, {4, "/cache/icons/ab/4-ef.png"}});
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{RowListModel::app_icon_role});
    model->set_app_icons({{3, "/cache/icons/ab/3-cd.png"}, {4, "/cache/icons/ab/4-ef.png"}});
    EXPECT_EQ(changed.count(), 1) << "the same table again is no change";
    const QVariantMap expected = {
        {"app_name", QStringLiteral("青龙")},
        {"body", QStringLiteral("jd_bean_sign.js 已完成")},
        {"link", QStringLiteral("https://ci.example.com/pipelines/123")},
        {"title", QStringLiteral("脚本运行成功")},
        {"app_id", 3},
        {"id", qlonglong{5'000'000'005}},
        {"timestamp", qlonglong{1'726'000'000}},
        {"priority_class", 3},
        {"has_link", true},
        {"excerpt", QStringLiteral("jd_bean_sign.js")},
        {"markdown", true},
        {"image_url", QStringLiteral("https://ci.example.com/badge.png")},
        {"app_icon", QStringLiteral("file:///cache/icons/ab/3-cd.png")},
    };
    const auto names = qt.roleNames();
    ASSERT_EQ(names.size(), expected.size());
    const QModelIndex index = qt.index(0);
    for (auto it = names.begin(); it != names.end(); ++it) {
        const QString name = QString::fromLatin1(it.value());
        ASSERT_TRUE(expected.contains(name)) << name.toStdString();
        EXPECT_EQ(qt.data(index, it.key()), expected[name]) << name.toStdString();
    }
    EXPECT_EQ(qt.row_at(0), expected);
}

TEST(RowModelTest, RemoveTakesOutOneRowAndIgnoresAMissingIndex) {
    auto model = make_row_model();
    for (int id : {1, 2, 3}) {
        auto r = full_row();
        r.id = id;
        model->append(share_row(r));
    }
    RowListModel& qt = model->impl().model;
    QSignalSpy removed(&qt, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&qt, &QAbstractItemModel::modelReset);
    model->remove_at(1);
    model->remove_at(7);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 1);
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(model->size(), 2u);
    EXPECT_EQ(model->at(0).id, 1);
    EXPECT_EQ(model->at(1).id, 3);
    EXPECT_EQ(qt.count(), 2);
}

// 清空全部, one application's messages cleared, a deleted message: however many rows go, the
// window gets one notice, a ranged removal when they lie together or else one reset, and a
// selection follows its row.
TEST(RowModelTest, RemoveIfTakesOutManyRowsWithOneNotice) {
    struct Case {
        const char* what;
        std::function<bool(const feed::MessageRow&)> gone;
        std::vector<int> kept;         // ids left, top to bottom
        int removed_notices;           // rowsRemoved
        int resets;                    // modelReset
        std::pair<int, int> range;     // first and last of the ranged removal
        std::vector<int> index_after;  // where the rows at 0..5 are now
    };
    const std::vector<Case> cases = {
        {"every row", [](const auto&) { return true; }, {}, 0, 1, {}, {-1, -1, -1, -1, -1, -1}},
        {"one row", [](const auto& r) { return r.id == 3; }, {1, 2, 4, 5, 6}, 1, 0, {2, 2}, {0, 1, -1, 2, 3, 4}},
        {"rows together", [](const auto& r) { return r.id <= 3; }, {4, 5, 6}, 1, 0, {0, 2}, {-1, -1, -1, 0, 1, 2}},
        {"one application's rows, spread",
         [](const auto& r) { return r.app_id == 1; },
         {2, 4, 6},
         0,
         1,
         {},
         {-1, 0, -1, 1, -1, 2}},
        {"none", [](const auto&) { return false; }, {1, 2, 3, 4, 5, 6}, 0, 0, {}, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        auto model = make_row_model();
        for (int id = 1; id <= 6; ++id) {
            auto r = full_row();
            r.id = id;
            r.app_id = id % 2 == 1 ? 1 : 2;
            model->append(share_row(r));
        }
        RowListModel& qt = model->impl().model;
        QAbstractItemModelTester tester(&qt, QAbstractItemModelTester::FailureReportingMode::Warning);
        QSignalSpy removed(&qt, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&qt, &QAbstractItemModel::modelReset);
        QSignalSpy count(&qt, &RowListModel::count_changed);

        const RowModel::Removal removal = model->remove_if(c.gone);
        ASSERT_EQ(removed.count(), c.removed_notices) << c.what;
        EXPECT_EQ(reset.count(), c.resets) << c.what;
        if (c.removed_notices == 1) {
            EXPECT_EQ(removed[0][1].toInt(), c.range.first) << c.what;
            EXPECT_EQ(removed[0][2].toInt(), c.range.second) << c.what;
        }
        EXPECT_EQ(count.count(), c.kept.size() == 6 ? 0 : 1) << c.what;
        std::vector<int> ids;
        for (int i = 0; i < qt.rowCount(); ++i) ids.push_back(qt.data(qt.index(i), RowListModel::id_role).toInt());
        EXPECT_EQ(ids, c.kept) << c.what;
        EXPECT_EQ(removal.ids.size() + c.kept.size(), 6u) << c.what;
        std::vector<int> moved;
        for (int i = 0; i < 6; ++i) moved.push_back(removal.index_after(i));
        EXPECT_EQ(moved, c.index_after) << c.what;
        EXPECT_EQ(removal.index_after(-1), -1) << c.what;
    }
}

TEST(RowModelTest, MissingRowReadsAsTheEmptyRow) {
    auto model = make_row_model();
    model->append(share_row(full_row()));
    for (int index : {-1, 1, 100}) {
        const QVariantMap row = model->impl().model.row_at(index);
        EXPECT_EQ(row["title"].toString(), QString()) << index;
        EXPECT_EQ(row["id"].toInt(), 0);
        EXPECT_EQ(row["priority_class"].toInt(), 0);
        EXPECT_FALSE(row["has_link"].toBool());
    }
    EXPECT_FALSE(model->impl().model.data(model->impl().model.index(5), RowListModel::title_role).isValid());
}

TEST(RowModelTest, AppendAndPrependInsertOneRowAndResetReplacesAll) {
    auto model = make_row_model();
    RowListModel& qt = model->impl().model;
    QSignalSpy inserted(&qt, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&qt, &QAbstractItemModel::modelReset);
    QSignalSpy count(&qt, &RowListModel::count_changed);
    QSignalSpy revision(&qt, &RowListModel::revision_changed);

    model->append(share_row(full_row()));
    auto second = full_row();
    second.id = 99;
    model->append(share_row(second));
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted[1][1].toInt(), 1);  // first
    EXPECT_EQ(inserted[1][2].toInt(), 1);  // last
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(model->size(), 2u);
    EXPECT_EQ(model->at(1).id, 99);

    // The newest goes on top: one row inserted at 0, and what the view reads there is that row.
    auto newest = full_row();
    newest.id = 100;
    model->prepend(share_row(newest));
    ASSERT_EQ(inserted.count(), 3);
    EXPECT_EQ(inserted[2][1].toInt(), 0);
    EXPECT_EQ(inserted[2][2].toInt(), 0);
    EXPECT_EQ(qt.data(qt.index(0), RowListModel::id_role).toInt(), 100);
    EXPECT_EQ(qt.data(qt.index(2), RowListModel::id_role).toInt(), 99);

    model->reset(share_rows(feed::mock_feed()));
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(inserted.count(), 3);
    EXPECT_EQ(model->size(), 12u);
    EXPECT_EQ(qt.rowCount(), 12);
    EXPECT_EQ(model->rows().front()->app_name, "GitLab Runner");
    EXPECT_EQ(count.count(), 4);

    // A reset to as many rows changes no count but must still be seen by bindings on the rows.
    model->reset(share_rows(feed::mock_feed()));
    EXPECT_EQ(count.count(), 4);
    EXPECT_EQ(revision.count(), 5);
}

TEST(RowModelTest, PrependManyInsertsATicksRowsWithOneNotice) {
    auto model = make_row_model();
    RowListModel& qt = model->impl().model;
    auto row = [](int id) {
        auto r = full_row();
        r.id = id;
        return r;
    };
    model->append(share_row(row(1)));
    QSignalSpy inserted(&qt, &QAbstractItemModel::rowsInserted);
    QSignalSpy count(&qt, &RowListModel::count_changed);

    model->prepend_many({share_row(row(2)), share_row(row(3)), share_row(row(4))});
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 2);
    EXPECT_EQ(count.count(), 1);
    // As three prepends in arrival order: the last to arrive is on top.
    std::vector<int> ids;
    for (int i = 0; i < qt.rowCount(); ++i) ids.push_back(qt.data(qt.index(i), RowListModel::id_role).toInt());
    EXPECT_EQ(ids, (std::vector<int>{4, 3, 2, 1}));

    // A tick without rows tells the view nothing (an empty insertion range is invalid for it).
    model->prepend_many({});
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(count.count(), 1);
}

}  // namespace
}  // namespace norvane::ui
