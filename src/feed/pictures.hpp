#pragma once
// Pictures of messages (a message's bigImageUrl and the pictures of a markdown body), bounded
// twice: the fetched files are kept in a cache with a byte budget, and each is decoded no
// larger than the detail pane shows it. Qt-free; the window decodes with these numbers.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

namespace norvane::feed {

// The fetched files of a session, least recently used first out, within a byte budget (a file
// counts with its URL). A picture that failed (an empty answer) is not kept, nor one that does
// not fit the budget alone; one that fails to decode is forgotten by whoever decodes it, so that
// the next look fetches it again rather than keeping bytes that show nothing.
class PictureCache {
public:
    static constexpr std::size_t default_budget = 32 * 1024 * 1024;

    explicit PictureCache(std::size_t budget = default_budget) : budget_(budget) {}

    // Keeps the file as the most recently used, replacing an older copy, and lets the least
    // recently used ones go until the whole is within the budget.
    void put(const std::string& url, std::string bytes);
    // The file, now the most recently used; null when it is not kept. The pointer is good until
    // the next put or forget.
    const std::string* find(const std::string& url);
    void forget(const std::string& url);

    std::size_t bytes() const { return bytes_; }
    std::size_t count() const { return index_.size(); }
    std::size_t budget() const { return budget_; }

private:
    struct Entry {
        std::string url, bytes;
    };
    static std::size_t cost(const Entry& e) { return e.url.size() + e.bytes.size(); }

    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::list<Entry> order_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

struct PictureSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const PictureSize&) const = default;
};

// At 4 bytes a pixel, 8 MiB decoded: eight pictures of one message stay within 64 MiB.
inline constexpr std::int64_t max_picture_pixels = 2 * 1024 * 1024;

// The size to decode a picture of size `full` at, for a pane `pane_width` device pixels wide:
// no wider than the pane, at most `max_pixels` pixels, the aspect ratio kept (each side at least
// 1), never larger than the picture itself. {0, 0} when the picture gives no usable size (its
// header unreadable): such a picture is not decoded at all.
PictureSize picture_decode_size(PictureSize full, std::int32_t pane_width,
                                std::int64_t max_pixels = max_picture_pixels);

}  // namespace norvane::feed
