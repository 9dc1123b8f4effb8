#include "app/context.hpp"

namespace norvane::app {

void filter_rows(AppContext& ctx, std::int32_t filter) {
    std::vector<feed::MessageRow> kept;
    for (const auto& row : ctx.all_messages->rows())
        if (feed::passes_filter(row, filter)) kept.push_back(row);
    ctx.visible_messages->reset(std::move(kept));
}

void replace_feed(AppContext& ctx, std::vector<feed::MessageRow> rows) {
    ctx.all_messages->reset(std::move(rows));
    filter_rows(ctx, ctx.current_filter);
}

std::optional<gotify::CatchUp> refetch_feed(AppContext& ctx, const std::string& base_url, const std::string& token) {
    auto fetched = gotify::catch_up(base_url, token, std::nullopt);
    if (!fetched) return std::nullopt;
    replace_feed(ctx, feed::build_rows(fetched->msgs, fetched->apps));
    if (auto w = ctx.window.lock()) {
        w->set_status_text(fetched->status_line);
        w->set_connected(true);
    }
    return fetched;
}

}  // namespace norvane::app
