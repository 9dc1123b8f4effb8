#include "app/finding.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "app/history.hpp"
#include "log/log.hpp"

namespace norvane::app {
namespace {

constexpr log::Logger logger{"norvane::app::finding"};

}  // namespace

feed::RowFilter row_filter(const AppContext& ctx) {
    feed::RowFilter rule;
    rule.priority = ctx.rows.current_filter;
    rule.app_id = ctx.rows.app_filter;
    rule.query = ctx.rows.search;
    return rule;
}

bool row_visible(const AppContext& ctx, const feed::MessageRow& row) {
    return feed::is_visible(row, row_filter(ctx));
}

void refresh_applications(AppContext& ctx) {
    auto w = ctx.window.lock();
    if (!w) return;
    std::unordered_map<std::int64_t, int> counts;
    for (const auto& row : ctx.rows.all_messages->rows()) ++counts[row->app_id];
    // The server's applications, those with loaded messages first, each part in the server's
    // order of ids: the order stays as it is while a slice only changes counts, so the sidebar
    // changes those counts and nothing else.
    std::vector<ui::AppEntry> apps;
    for (const auto& [id, app] : ctx.session.app_names) {
        const auto it = counts.find(id);
        apps.push_back({id, app.name, it == counts.end() ? 0 : it->second});
    }
    std::stable_partition(apps.begin(), apps.end(), [](const ui::AppEntry& a) { return a.count > 0; });
    w->set_applications(apps);
    w->set_total_count(static_cast<int>(ctx.rows.all_messages->size()));
    // The row of missing messages follows the lowest loaded row.
    show_missing_rows(ctx);
}

void app_filter_changed(AppContext& ctx, std::int64_t app_id) {
    // Choosing the chosen application again shows every application again.
    if (app_id < 0 || ctx.rows.app_filter == app_id)
        ctx.rows.app_filter.reset();
    else
        ctx.rows.app_filter = app_id;
    logger.info("sidebar: application filter changed", {{"app_id", ctx.rows.app_filter.value_or(-1)}});
    if (auto w = ctx.window.lock()) {
        w->set_page(ui::Page::messages);
        w->set_app_filter(ctx.rows.app_filter.value_or(-1));
    }
    filter_rows(ctx, ctx.rows.current_filter);
}

void search_changed(AppContext& ctx, const std::string& text) {
    ctx.rows.search = feed::SearchQuery(text);
    // The count only: what someone searches for is theirs.
    logger.debug("search: text changed", {{"chars", text.size()}});
    if (auto w = ctx.window.lock()) w->set_search_text(text);
    // The loaded rows that match show at once; the history's follow from its background search.
    search_history(ctx);
    filter_rows(ctx, ctx.rows.current_filter);
}

}  // namespace norvane::app
