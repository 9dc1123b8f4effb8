/*
 * Pairs a recency-ordered list with an index of iterators into it, so lookup, reordering and
 * eviction need no scan, and computes decode sizes separately.
 */
#include "feed/pictures.hpp"

#include <algorithm>
#include <cmath>

namespace norvane::feed {

void PictureCache::put(const std::string& url, std::string bytes) {
    // Runs before the checks below, so an empty or oversized file still drops the older copy.
    forget(url);
    Entry entry{url, std::move(bytes)};
    if (entry.bytes.empty() || cost(entry) > budget_) return;
    bytes_ += cost(entry);
    order_.push_front(std::move(entry));
    index_[url] = order_.begin();
    while (bytes_ > budget_) forget(order_.back().url);
}

const std::string* PictureCache::find(const std::string& url) {
    auto it = index_.find(url);
    if (it == index_.end()) return nullptr;
    // Splicing relinks the node, so the iterators in index_ stay valid.
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->bytes;
}

void PictureCache::forget(const std::string& url) {
    auto it = index_.find(url);
    if (it == index_.end()) return;
    bytes_ -= cost(*it->second);
    order_.erase(it->second);
    // Erased by iterator, because url may refer into the entry just destroyed, as in put's
    // eviction loop.
    index_.erase(it);
}

PictureSize picture_decode_size(PictureSize full, std::int32_t pane_width, std::int64_t max_pixels) {
    if (full.width <= 0 || full.height <= 0 || pane_width <= 0 || max_pixels <= 0) return {};
    double scale = std::min(1.0, static_cast<double>(pane_width) / full.width);
    const double pixels = static_cast<double>(full.width) * full.height * scale * scale;
    // Pixels grow with the scale's square, hence the root: 4000x4000, pane 2000, limit 1,000,000
    // gives 0.5, then 0.25, so 1000x1000.
    if (pixels > static_cast<double>(max_pixels)) scale *= std::sqrt(static_cast<double>(max_pixels) / pixels);
    auto side = [&](std::int32_t v) { return static_cast<std::int32_t>(std::max(1.0, std::floor(v * scale))); };
    return {side(full.width), side(full.height)};
}

}  // namespace norvane::feed
