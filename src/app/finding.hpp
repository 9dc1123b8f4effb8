#pragma once
// Narrowing the list: the application filter and the search field, on top of the priority
// filter. All on the UI thread.
#include <cstdint>
#include <string>

#include "app/context.hpp"

namespace norvane::app {

// The filters the window shows now.
feed::RowFilter row_filter(const AppContext& ctx);
bool row_visible(const AppContext& ctx, const feed::MessageRow& row);

// The sidebar's applications with the count of loaded rows each, and the feed's row count.
void refresh_applications(AppContext& ctx);

// -1 (or any negative id) clears the application filter.
void app_filter_changed(AppContext& ctx, std::int64_t app_id);
void search_changed(AppContext& ctx, const std::string& text);

}  // namespace norvane::app
