#include "app/window_rows.hpp"

#include "feed/markdown.hpp"

namespace norvane::app {

void prepare_for_window(feed::MessageRow& row) {
    if (row.markdown) row.excerpt = feed::body_excerpt(feed::markdown_plain_text(row.body));
}

}  // namespace norvane::app
