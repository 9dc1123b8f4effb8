#include "gotify/gap_fill.hpp"

#include <algorithm>
#include <optional>

namespace norvane::gotify {

Result<std::vector<GotifyMessage>> messages_above(GotifyClient& client, std::int64_t above_id, std::size_t bound,
                                                  std::uint32_t page_size, bool& cut_off) {
    cut_off = false;
    std::vector<GotifyMessage> newest_first;
    std::optional<std::int64_t> since;
    for (;;) {
        auto page = client.messages(since, page_size);
        if (!page) return Err(page.error());
        for (auto& m : page.value()) {
            if (m.id <= above_id) return newest_first;
            // Pages run strictly downwards; an id out of that order was delivered already.
            if (!newest_first.empty() && m.id >= newest_first.back().id) continue;
            if (newest_first.size() == bound) {
                cut_off = true;
                return newest_first;
            }
            newest_first.push_back(std::move(m));
        }
        // A short page is the last one (the server then says since 0 and gives no next link).
        if (page->size() < page_size || newest_first.empty()) return newest_first;
        const std::int64_t lowest = newest_first.back().id;
        // A server that does not move on would be asked the same page for ever.
        if (lowest <= 1 || (since && lowest >= *since)) return newest_first;
        since = lowest;
    }
}

Result<GapFill> gap_fill(const std::string& base_url, const std::string& token, std::int64_t above_id,
                         std::size_t bound, std::uint32_t page_size, const ServerTrust& trust) {
    auto client = GotifyClient::create(base_url, token, trust);
    if (!client) return Err(client.error());
    auto apps = client->applications();
    if (!apps) return Err(apps.error());
    GapFill out;
    out.apps = std::move(apps.value());
    auto msgs = messages_above(client.value(), above_id, bound, page_size, out.cut_off);
    if (!msgs) return Err(msgs.error());
    out.msgs = std::move(msgs.value());
    std::reverse(out.msgs.begin(), out.msgs.end());
    return out;
}

}  // namespace norvane::gotify
