/*
 * Reads, writes and edits config.json through two views of it: the typed AppConfig, and the
 * ordered document that also holds keys the program does not know. Loading turns text into
 * AppConfig by way of config_from_text. Changes go through edit_config, which fetches the document
 * afresh, lets a callback alter it and saves only if that succeeds. The server edits rely on the
 * document having passed config_from_text, the check named in config_file, and so read entry ids
 * without testing them. A new setting needs a line in both config_layout and config_from_text.
 */
#include "storage/config.hpp"

#include <algorithm>
#include <functional>

#include "storage/file_io.hpp"
#include "storage/paths.hpp"

namespace norvane::storage {
namespace {

using json::Fields;

Result<ServerEntry> server_from(json::Value v) {
    if (!v.is_object()) return Err(json::expected_error(v, "a server entry object"));
    ServerEntry s;
    Fields f(v);
    // A missing "enabled" keeps the struct's true. The chain stops at the first field that fails,
    // so f.error() describes that one.
    bool ok = f.text("id", s.id, Fields::required) && f.text("name", s.name, Fields::required) &&
              f.text("base_url", s.base_url, Fields::required) && f.text("token", s.token, Fields::required) &&
              f.boolean("enabled", s.enabled, Fields::optional);
    std::optional<std::string> pin, ca_file, user;
    ok = ok && f.text_or_null("trusted_certificate_sha256", pin, Fields::optional) &&
         f.text_or_null("ca_file", ca_file, Fields::optional) && f.text_or_null("user", user, Fields::optional);
    if (!ok) return Err(f.error());
    // Missing and null both end as an empty string, which write_trust and config_layout take as
    // not set.
    s.trust.certificate_sha256 = pin.value_or("");
    s.trust.ca_file = ca_file.value_or("");
    s.user = user.value_or("");
    return s;
}

// Erasing matters for set_server_trust, whose entry comes from the file and may hold an old value;
// on the new entry in config_layout it does nothing.
void write_trust(json::Ordered& entry, const ServerTrust& trust) {
    if (trust.certificate_sha256.empty())
        entry.erase("trusted_certificate_sha256");
    else
        entry["trusted_certificate_sha256"] = trust.certificate_sha256;
    if (trust.ca_file.empty())
        entry.erase("ca_file");
    else
        entry["ca_file"] = trust.ca_file;
}

// The order of the assignments is the order of the keys in the file. Trust and user are left out
// when empty, while an unset selected_server is written as null.
json::Ordered config_layout(const AppConfig& c) {
    json::Ordered servers = json::Ordered::array();
    for (const auto& s : c.servers) {
        json::Ordered entry{
            {"id", s.id}, {"name", s.name}, {"base_url", s.base_url}, {"token", s.token}, {"enabled", s.enabled}};
        write_trust(entry, s.trust);
        if (!s.user.empty()) entry["user"] = s.user;
        servers.push_back(std::move(entry));
    }
    json::Ordered o = json::Ordered::object();
    o["version"] = c.version;
    o["servers"] = std::move(servers);
    o["selected_server"] = c.selected_server ? json::Ordered(*c.selected_server) : json::Ordered(nullptr);
    o["appearance"] = c.appearance;
    o["desktop_notifications"] = c.desktop_notifications;
    o["sound"] = c.sound;
    o["notify_high"] = c.notify_high;
    o["notify_max"] = c.notify_max;
    o["notifications_paused"] = c.notifications_paused;
    o["start_with_windows"] = c.start_with_windows;
    o["start_minimized"] = c.start_minimized;
    o["close_to_tray"] = c.close_to_tray;
    o["load_remote_images"] = c.load_remote_images;
    o["compact_cards"] = c.compact_cards;
    o["keep_messages"] = c.keep_messages;
    return o;
}

// The lambda decides whether the file on disk counts as valid, by the same strict reading as a
// load; the settings it reads are thrown away.
const StoredFile config_file{
    "norvane::storage::config",
    "config.json",
    &config_path,
    [](std::string_view text) { return config_from_text(text).ok(); },
};

json::Ordered config_document() {
    return stored_document(config_file, config_layout(AppConfig{}));
}

// "servers" is optional to the reader, so a valid file can lack it; the array is then added here.
// The reference points into `doc`.
json::Ordered& servers_of(json::Ordered& doc) {
    if (!doc.contains("servers")) put_key(doc, "servers", json::Ordered::array(), "version");
    return doc["servers"];
}

// `at` and `get` throw on a missing or non-text id; server_from refuses such an entry when the
// document is checked.
std::vector<std::string> ids_of(const json::Ordered& servers) {
    std::vector<std::string> ids;
    for (const auto& s : servers) ids.push_back(s.at("id").get<std::string>());
    return ids;
}

json::Ordered* find_entry(json::Ordered& servers, std::string_view id) {
    for (auto& s : servers)
        if (s.at("id").get<std::string>() == id) return &s;
    return nullptr;
}

// Touches these keys alone, so an entry's id, trust and unknown keys survive an update.
void write_fields(json::Ordered& entry, const ServerFields& f) {
    entry["name"] = f.name;
    entry["base_url"] = f.base_url;
    entry["token"] = f.token;
    entry["enabled"] = f.enabled;
    if (f.user.empty())
        entry.erase("user");
    else
        entry["user"] = f.user;
}

Status edit_config(const std::function<Status(json::Ordered&)>& edit) {
    json::Ordered doc = config_document();
    // A failed edit returns before save_text, so whatever it had already changed in `doc` is
    // dropped with it.
    if (auto edited = edit(doc); !edited) return edited;
    return save_text(config_file, layout_text(doc));
}

}  // namespace

// Keeps ASCII letters, digits, '.' and '_'; a run of anything else, '-' included, becomes one '-',
// and none is put at the front. "My  Server!" gives "my-server-", then "my-server" once its end is
// trimmed. A name wholly in Chinese leaves nothing and becomes "server".
std::string unique_server_id(std::string_view id_hint, const std::vector<std::string>& taken) {
    std::string base;
    for (char c : id_hint) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
        if (keep) {
            base += c;
        } else if (!base.empty() && base.back() != '-') {
            base += '-';
        }
    }
    while (!base.empty() && (base.back() == '-' || base.back() == '.')) base.pop_back();
    if (base.empty()) base = "server";
    auto free = [&](const std::string& id) { return std::find(taken.begin(), taken.end(), id) == taken.end(); };
    if (free(base)) return base;
    // Ends because `taken` is finite: with "server" and "server-2" taken, n = 3 gives "server-3".
    for (std::size_t n = 2;; ++n) {
        std::string id = base + "-" + std::to_string(n);
        if (free(id)) return id;
    }
}

Result<std::string> add_server(const ServerFields& server, std::string_view id_hint, bool select) {
    std::string id;
    auto saved = edit_config([&](json::Ordered& doc) -> Status {
        json::Ordered& servers = servers_of(doc);
        // The id is picked against the same document that gets saved, and leaves the lambda
        // through the captured `id`.
        id = unique_server_id(id_hint, ids_of(servers));
        json::Ordered entry = json::Ordered::object();
        entry["id"] = id;
        write_fields(entry, server);
        servers.push_back(std::move(entry));
        // Comes after the append, because put_key may add a key to `doc` and `servers` refers into
        // it.
        if (select) put_key(doc, "selected_server", id, "servers");
        return ok_status();
    });
    if (!saved) return Err(saved.error());
    return id;
}

Status update_server(std::string_view id, const ServerFields& server) {
    return edit_config([&](json::Ordered& doc) -> Status {
        json::Ordered* entry = find_entry(servers_of(doc), id);
        if (!entry) return Err("no server with id " + std::string(id));
        write_fields(*entry, server);
        return ok_status();
    });
}

Status remove_server(std::string_view id) {
    return edit_config([&](json::Ordered& doc) -> Status {
        json::Ordered& servers = servers_of(doc);
        for (auto it = servers.begin(); it != servers.end(); ++it) {
            if (it->at("id").get<std::string>() != id) continue;
            servers.erase(it);
            auto selected = doc.find("selected_server");
            // selected_server may be absent or null, so its type is tested before its text is
            // read; a selection of another server stays.
            if (selected != doc.end() && selected->is_string() && selected->get<std::string>() == id)
                *selected = nullptr;
            return ok_status();
        }
        return Err("no server with id " + std::string(id));
    });
}

Status set_server_trust(std::string_view id, const ServerTrust& trust) {
    ServerTrust stored = trust;
    // Checked before the file is read, so a bad fingerprint changes nothing. An empty one skips
    // the check, since it asks for the key's removal; ca_file is stored as given.
    if (!trust.certificate_sha256.empty()) {
        auto hex = normalised_sha256(trust.certificate_sha256);
        if (!hex) return Err("not a SHA-256 fingerprint: " + trust.certificate_sha256);
        stored.certificate_sha256 = *hex;
    }
    return edit_config([&](json::Ordered& doc) -> Status {
        json::Ordered* entry = find_entry(servers_of(doc), id);
        if (!entry) return Err("no server with id " + std::string(id));
        write_trust(*entry, stored);
        return ok_status();
    });
}

Status select_server(const std::optional<std::string>& id) {
    return edit_config([&](json::Ordered& doc) -> Status {
        json::Ordered& servers = servers_of(doc);
        if (id && !find_entry(servers, *id)) return Err("no server with id " + *id);
        put_key(doc, "selected_server", id ? json::Ordered(*id) : json::Ordered(nullptr), "servers");
        return ok_status();
    });
}

Result<AppConfig> config_from_text(std::string_view text) {
    auto parsed = parse_object(text, "a configuration object");
    if (!parsed.ok()) return Err(parsed.error());
    const json::Value root = parsed->root();

    AppConfig c;
    Fields f(root);
    // An absent key leaves the struct's default. Reading stops at the first failure, so with both
    // "sound" and "keep_messages" of a wrong type the error is about "sound", wherever they stand
    // in the file.
    bool ok = f.u32("version", c.version, Fields::optional) &&
              f.text_or_null("selected_server", c.selected_server, Fields::optional) &&
              f.text("appearance", c.appearance, Fields::optional) &&
              f.boolean("desktop_notifications", c.desktop_notifications, Fields::optional) &&
              f.boolean("sound", c.sound, Fields::optional) &&
              f.boolean("notify_high", c.notify_high, Fields::optional) &&
              f.boolean("notify_max", c.notify_max, Fields::optional) &&
              f.boolean("notifications_paused", c.notifications_paused, Fields::optional) &&
              f.boolean("start_with_windows", c.start_with_windows, Fields::optional) &&
              f.boolean("start_minimized", c.start_minimized, Fields::optional) &&
              f.boolean("close_to_tray", c.close_to_tray, Fields::optional) &&
              f.boolean("load_remote_images", c.load_remote_images, Fields::optional) &&
              f.boolean("compact_cards", c.compact_cards, Fields::optional) &&
              f.u32("keep_messages", c.keep_messages, Fields::optional);
    if (!ok) return Err(f.error());

    if (auto servers = f.value("servers", Fields::optional)) {
        if (!servers->is_array()) return Err(json::expected_error(*servers, "an array of server entries"));
        for (const json::Value item : servers->items()) {
            auto entry = server_from(item);
            // One bad entry fails the whole configuration, so a load then loses the file's
            // preferences to the defaults too.
            if (!entry.ok()) return Err(entry.error());
            c.servers.push_back(std::move(entry).value());
        }
    }
    return c;
}

std::string config_to_text(const AppConfig& config) {
    return layout_text_lossy(config_layout(config));
}

AppConfig load_config() {
    return load_or_defaults<AppConfig>(config_file, config_from_text);
}

Status save_config(const AppConfig& config) {
    return edit_config([&](json::Ordered& doc) -> Status {
        // The entries keep their own unknown keys: each takes the first unused entry of its id.
        json::Ordered layout = config_layout(config);
        const json::Ordered old =
            doc.contains("servers") && doc["servers"].is_array() ? doc["servers"] : json::Ordered::array();
        // Keeps entries of one id apart: with two "a" in the file and three in `config`, the first
        // two take one each in order and the third starts empty.
        std::vector<bool> used(old.size(), false);
        json::Ordered servers = json::Ordered::array();
        for (const auto& entry : layout["servers"]) {
            json::Ordered merged = json::Ordered::object();
            for (std::size_t i = 0; i < old.size(); ++i) {
                if (used[i] || !old[i].is_object() || old[i].value("id", std::string()) != entry["id"]) continue;
                used[i] = true;
                merged = old[i];
                break;
            }
            merge_layout(merged, entry);
            servers.push_back(std::move(merged));
        }
        // The array follows the order of `config`; an old entry that nothing claimed is not
        // carried into it.
        layout["servers"] = std::move(servers);
        merge_layout(doc, layout);
        return ok_status();
    });
}

}  // namespace norvane::storage
