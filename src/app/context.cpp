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

}  // namespace norvane::app
