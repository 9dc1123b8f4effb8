#pragma once
// The visible list as the whole feed narrowed by the window's filters: the feed's own rows (the
// same shared copies, not equal ones) in the feed's order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/finding.hpp"

namespace norvane::app::testing {

inline ::testing::AssertionResult visible_is_the_feed_filtered(const AppContext& ctx) {
    std::vector<const feed::MessageRow*> want;
    for (const auto& row : ctx.rows.all_messages->rows())
        if (row_visible(ctx, *row)) want.push_back(row.get());
    std::vector<const feed::MessageRow*> got;
    for (const auto& row : ctx.rows.visible_messages->rows()) got.push_back(row.get());
    if (got == want) return ::testing::AssertionSuccess();
    auto ids = [](const std::vector<const feed::MessageRow*>& rows) {
        std::string out;
        for (const auto* r : rows) out += " " + std::to_string(r->id);
        return out;
    };
    // Equal ids with a failure left: the visible list holds copies of the feed's rows.
    return ::testing::AssertionFailure() << "visible:" << ids(got) << "; the feed filtered:" << ids(want);
}

}  // namespace norvane::app::testing
