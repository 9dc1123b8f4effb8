#include "app/finding.hpp"

#include <unordered_map>
#include <vector>

#include "log/log.hpp"

namespace norvane::app {
namespace {

constexpr log::Logger logger{"norvane::app::finding"};

}  // namespace

feed::RowFilter row_filter(const AppContext& ctx) {
    feed::RowFilter rule;
    rule.priority = ctx.current_filter;
    rule.app_id = ctx.app_filter;
    rule.query = ctx.search;
    return rule;
}

bool row_visible(const AppContext& ctx, const feed::MessageRow& row) {
    return feed::is_visible(row, row_filter(ctx));
}

void refresh_applications(AppContext& ctx) {
    auto w = ctx.window.lock();
    if (!w) return;
    std::unordered_map<std::int32_t, int> counts;
    for (const auto& row : ctx.all_messages->rows()) ++counts[row->app_id];
    // The server's applications, in its order of ids; rows keep the ids they were made with.
    std::vector<ui::AppEntry> apps;
    for (const auto& [id, app] : ctx.app_names) {
        const auto row_id = static_cast<std::int32_t>(id);
        apps.push_back({row_id, app.name, counts.count(row_id) ? counts[row_id] : 0});
    }
    w->set_applications(apps);
    w->set_total_count(static_cast<int>(ctx.all_messages->size()));
}

void app_filter_changed(AppContext& ctx, int app_id) {
    if (app_id < 0)
        ctx.app_filter.reset();
    else
        ctx.app_filter = app_id;
    logger.info("sidebar: application filter changed", {{"app_id", app_id}});
    filter_rows(ctx, ctx.current_filter);
    if (auto w = ctx.window.lock()) w->set_selected_index(-1);
}

void search_changed(AppContext& ctx, const std::string& text) {
    ctx.search = feed::SearchQuery(text);
    // The count only: what someone searches for is theirs.
    logger.debug("search: text changed", {{"chars", text.size()}});
    filter_rows(ctx, ctx.current_filter);
    if (auto w = ctx.window.lock()) w->set_selected_index(-1);
}

}  // namespace norvane::app
