/*
 * Swaps a markdown row's excerpt for its plain text before display.
 */
#include "app/window_rows.hpp"

#include "feed/markdown.hpp"

namespace norvane::app {

void prepare_for_window(feed::MessageRow& row) {
    if (row.markdown) feed::set_excerpt(row, feed::markdown_plain_text(row.body));
}

}  // namespace norvane::app
