/*
 * Carries out what the user does in the server dialog and list, and keeps the running session in
 * step with the stored configuration. Adding, signing in again and edits that need checking go
 * through check_then, which runs verify_server on a worker and calls a save function on the UI
 * thread if it passes. Renames, removal and selection write the configuration directly through
 * after_direct_edit. Both routes end in publish_servers and follow_active_server. The context
 * holds the state they share: one check at a time, its cancel flag, and the certificate the dialog
 * shows.
 */
#include "app/servers.hpp"

#include "app/app_icons.hpp"
#include "app/background.hpp"
#include "app/history.hpp"
#include "app/connection.hpp"
#include "app/finding.hpp"
#include "app/resolve_config.hpp"
#include "app/server_setup.hpp"
#include "common/url.hpp"
#include "log/log.hpp"
#include "storage/config.hpp"
#include "words/words.hpp"

namespace norvane::app {
namespace {

constexpr log::Logger logger{"norvane::app::servers"};

std::string host_or_address(const std::string& base_url) {
    auto parsed = url::parse(base_url);
    if (parsed && parsed->has_host && !parsed->host.empty()) return parsed->host;
    return base_url;
}

void show_check(AppContext& ctx, ui::ServerCheckState state, const std::string& message) {
    // The context holds the window weakly, so an answer that arrives after the window has closed
    // is dropped here.
    if (auto w = ctx.window.lock()) w->set_server_check(state, message);
}

// A check that cannot start is worded like an unreachable server, and logged as what it is.
void check_not_started(AppContext& ctx) {
    // Undoes what check_then set before it tried to start the worker; otherwise every later check
    // would be ignored as already running.
    ctx.server_check_in_flight = false;
    ctx.server_check_cancel.reset();
    logger.warn("servers: check not started", {{"error", "no thread"}});
    show_check(ctx, ui::ServerCheckState::failed, std::string(words::text(words::Word::check_could_not_start)));
}

// The certificate a check was refused for, in the dialog (and remembered for 信任此证书), or none.
void show_certificate(AppContext& ctx, const std::string& base_url, const gotify::SetupOutcome& outcome) {
    auto w = ctx.window.lock();
    const bool refused = outcome.failure == gotify::SetupFailure::certificate_untrusted ||
                         outcome.failure == gotify::SetupFailure::certificate_changed;
    // Any other failure, or a refusal without a fingerprint, clears the certificate shown earlier,
    // so the dialog does not offer one that the latest check did not report.
    if (!refused || !outcome.certificate || outcome.certificate->presented_sha256.empty()) {
        ctx.dialog_certificate.reset();
        if (w) w->set_server_certificate(std::nullopt);
        return;
    }
    const gotify::CertificateRefusal& r = *outcome.certificate;
    // Starts as not trusted, even if the user had trusted an earlier certificate for this address:
    // a new refusal needs a new decision.
    ctx.dialog_certificate = AppContext::DialogCertificate{base_url, r.presented_sha256, false};
    if (!w) return;
    const bool changed = r.kind == gotify::CertificateRefusal::Kind::changed;
    w->set_server_certificate(ui::ServerCertificate{
        changed, r.presented.subject, r.presented.issuer, r.presented.not_before, r.presented.not_after,
        r.presented_sha256, gotify::fingerprint_text(r.presented_sha256),
        changed ? gotify::fingerprint_text(r.trusted_sha256) : std::string(), r.presented.problem});
}

// What a check of `base_url` trusts: the certificate the user just chose in the dialog for that
// address, else what the server's entry already trusts.
ServerTrust trust_for(const AppContext& ctx, const std::string& base_url, ServerTrust kept) {
    const auto& chosen = ctx.dialog_certificate;
    // All three conditions matter: a certificate merely shown is not trusted, and one trusted for
    // one host must not carry over when the user then types another. The chosen fingerprint
    // replaces the entry's old one.
    if (chosen && chosen->trusted && server_host_of(chosen->base_url) == server_host_of(base_url))
        kept.certificate_sha256 = chosen->sha256;
    return kept;
}

// What a save that could not be made says in the dialog; nullopt: saved.
using SaveRefusal = std::optional<std::string>;

SaveRefusal storage_refusal(const Status& saved) {
    // Success maps to nullopt, the reverse of Status, where a true value means saved.
    if (saved) return std::nullopt;
    logger.warn("servers: save_config failed", {{"error", saved.error()}});
    return words::fill(words::Word::config_save_failed, {saved.error()});
}

// Runs the checks on a worker, trusting `trust`; `save` gets what they found (the token to keep
// and whose it is) on the UI thread once they pass.
void check_then(AppContext& ctx, const std::string& base_url, Credentials credentials, const ServerTrust& trust,
                std::function<SaveRefusal(AppContext&, const Verified&)> save) {
    // Context state has room for one check, so a second request is dropped along with its
    // credentials until the first ends or is cancelled.
    if (ctx.server_check_in_flight) {
        logger.info("servers: a check is already running; request ignored");
        return;
    }
    ctx.server_check_in_flight = true;
    show_check(ctx, ui::ServerCheckState::checking, "");
    if (auto w = ctx.window.lock()) w->set_server_address_warning(plain_http_warning(base_url));
    logger.info("servers: checking the server",
                {{"server", url::without_user_info(base_url)}, {"sign_in", credentials.sign_in}});
    // std::function needs a copyable callable; the credentials travel in a shared box, and the
    // password is wiped by verify_server as soon as the sign-in request is sent.
    auto box = std::make_shared<Credentials>(std::move(credentials));
    // Shared by the context, which cancels through it, the worker, which polls it through a raw
    // pointer, and the completion, which reads it last. The worker's own copy keeps that pointer
    // valid after the context lets go.
    auto cancel = std::make_shared<gotify::CancelFlag>();
    ctx.server_check_cancel = cancel;
    // The completion receives the context as a parameter instead of capturing the caller's
    // reference, and everything else it needs is captured by value, because the calling handler
    // has long returned by then.
    const bool started = run_in_background<Verified>(
        ctx, [base_url, box, cancel, trust]() { return verify_server(base_url, std::move(*box), cancel.get(), trust); },
        [base_url, cancel, save = std::move(save)](AppContext& c, Verified v) {
            // A cancelled check saves nothing, whatever it found; a check begun since is not its own.
            if (cancel->cancelled()) {
                wipe(v.token);
                logger.info("servers: cancelled check ended", {{"server", url::without_user_info(base_url)}});
                return;
            }
            // Reached only when this check was not cancelled, so the flag and the cancel handle in
            // the context are still its own to clear.
            c.server_check_in_flight = false;
            c.server_check_cancel.reset();
            if (!v.outcome.ok()) {
                logger.warn("servers: check failed", {{"server", url::without_user_info(base_url)},
                                                      {"failure", static_cast<int>(v.outcome.failure)},
                                                      {"error", v.outcome.detail}});
                // Called for every failure, because it also clears a certificate left over from an
                // earlier attempt.
                show_certificate(c, base_url, v.outcome);
                show_check(c, ui::ServerCheckState::failed, setup_words(v.outcome));
                return;
            }
            // Clearing this loses nothing: the trust was copied into the save function before the
            // check began.
            c.dialog_certificate.reset();
            if (auto w = c.window.lock()) w->set_server_certificate(std::nullopt);
            // The save function sees the token by reference and must copy what it keeps, because
            // the token is wiped right after.
            auto refused = save(c, v);
            wipe(v.token);
            // The server passed but the entry was not stored, for instance as a duplicate, so the
            // list and the connection stay as they are.
            if (refused) {
                show_check(c, ui::ServerCheckState::failed, *refused);
                return;
            }
            show_check(c, ui::ServerCheckState::saved, "");
            publish_servers(c);
            follow_active_server(c);
        });
    if (!started) check_not_started(ctx);
}

}  // namespace

void cancel_server_check(AppContext& ctx) {
    // The handle exists only while a check runs, so a cancel that comes late or twice does
    // nothing.
    if (!ctx.server_check_cancel) return;
    logger.info("servers: check cancelled");
    ctx.server_check_cancel->cancel();
    ctx.server_check_cancel.reset();
    // Freed at once, without waiting for the worker, so the user can start another check while the
    // cancelled one winds down. Its completion sees its own flag set and leaves the new check's
    // state alone.
    ctx.server_check_in_flight = false;
    show_check(ctx, ui::ServerCheckState::idle, "");
}

namespace {

// The shared end of edits that need no server check. `what` goes into the log lines only, and the
// result tells the caller whether the configuration was written, so that further steps can depend
// on it.
bool after_direct_edit(AppContext& ctx, const Status& saved, const char* what) {
    if (!saved) {
        logger.warn(std::string("servers: ") + what + " failed", {{"error", saved.error()}});
        show_check(ctx, ui::ServerCheckState::failed, words::fill(words::Word::config_save_failed, {saved.error()}));
        return false;
    }
    logger.info(std::string("servers: ") + what + " saved");
    publish_servers(ctx);
    follow_active_server(ctx);
    return true;
}

std::string name_or_host(const std::string& name, const std::string& base_url) {
    return name.empty() ? host_or_address(base_url) : name;
}

// Adds the server as the active one, with what the dialog's check trusted for it.
Result<std::string> add_trusted_server(const storage::ServerFields& fields, const ServerTrust& trust) {
    auto id = storage::add_server(fields, host_or_address(fields.base_url), true);
    // With nothing trusted beyond the system's roots there is no second write, and a failed add
    // returns its own error here.
    if (!id || trust.empty()) return id;
    if (auto kept = storage::set_server_trust(*id, trust); !kept) return Err(kept.error());
    logger.info("servers: trusted certificate saved", {{"id", *id}});
    return id;
}

// The pointer refers into `config`, so it is valid only as long as that object lives; callers copy
// what a later callback needs.
const storage::ServerEntry* entry_of(const storage::AppConfig& config, const std::string& id) {
    for (const auto& s : config.servers)
        if (s.id == id) return &s;
    return nullptr;
}

// Another entry (not `except_id`) for the same account on the same server, or none. An entry
// whose user is not known matches nothing.
std::optional<storage::ServerEntry> duplicate_of(const storage::AppConfig& config, const std::string& base_url,
                                                 const std::string& user, const std::string& except_id = {}) {
    // Without this, two entries whose users are both unknown would count as the same account.
    if (user.empty()) return std::nullopt;
    for (const auto& s : config.servers)
        if (s.id != except_id && s.user == user && same_server_address(s.base_url, base_url)) return s;
    return std::nullopt;
}

// Always returns text, which is why callers that already found a duplicate can dereference the
// result directly.
SaveRefusal duplicate_refusal(const storage::ServerEntry& existing) {
    logger.info("servers: the server is already in the list", {{"id", existing.id}});
    return words::fill(words::Word::server_already_added, {existing.name});
}

// The save of a new entry once its check passed: refused when the same account of the server was
// added meanwhile (the check took a while), else added under its own id and logged with `added`.
std::function<SaveRefusal(AppContext&, const Verified&)> save_new_server(std::string base_url, std::string shown,
                                                                         ServerTrust trust, const char* added) {
    // The closure owns its strings because it runs after the caller has returned. `added` is kept
    // as a bare pointer, so it must outlive the check; the callers pass string literals.
    return [base_url = std::move(base_url), shown = std::move(shown), trust = std::move(trust), added](
               AppContext&, const Verified& v) -> SaveRefusal {
        // Compares the user the check reported, which may be spelt differently from the name
        // typed, and reads the configuration afresh.
        if (const auto existing = duplicate_of(storage::load_config(), base_url, v.user))
            return duplicate_refusal(*existing);
        // The fields are given by position: name, address, token, enabled, user. Swapping two
        // strings would still compile.
        auto id = add_trusted_server({shown, base_url, v.token, true, v.user}, trust);
        if (!id) return storage_refusal(Err(id.error()));
        logger.info(added, {{"id", *id}, {"server", base_url}});
        return std::nullopt;
    };
}

}  // namespace

void add_server_sign_in(AppContext& ctx, const std::string& base_url, const std::string& name, const std::string& user,
                        Secret password) {
    // Refused before anything reaches the server, so that no second client is made there.
    if (const auto existing = duplicate_of(storage::load_config(), base_url, user)) {
        password.clear();
        show_check(ctx, ui::ServerCheckState::failed, *duplicate_refusal(*existing));
        return;
    }
    const std::string shown = name_or_host(name, base_url);
    Credentials credentials;
    credentials.sign_in = true;
    credentials.user = user;
    credentials.password = std::move(password);
    // A new entry has no trust of its own, so only a certificate chosen in the dialog can add to
    // the system's roots.
    const ServerTrust trust = trust_for(ctx, base_url, {});
    check_then(ctx, base_url, std::move(credentials), trust,
               save_new_server(base_url, shown, trust, "servers: server added by signing in"));
}

void add_server_token(AppContext& ctx, const std::string& base_url, const std::string& name, const std::string& token) {
    // No early duplicate test is possible here: whose token it is becomes known only from the
    // check, and save_new_server compares it then.
    const std::string shown = name_or_host(name, base_url);
    Credentials credentials;
    credentials.token = token;
    const ServerTrust trust = trust_for(ctx, base_url, {});
    check_then(ctx, base_url, std::move(credentials), trust,
               save_new_server(base_url, shown, trust, "servers: server added with a token"));
}

namespace {

// Saves the checked fields of entry `id`, and its trust when the check trusted something new.
SaveRefusal save_checked(const std::string& id, const storage::ServerFields& fields, const ServerTrust& trust,
                         const ServerTrust& kept) {
    // The entry's own id is left out, or every edit that keeps the address and user would be
    // refused as a duplicate of itself.
    if (const auto existing = duplicate_of(storage::load_config(), fields.base_url, fields.user, id))
        return duplicate_refusal(*existing);
    auto updated = storage::update_server(id, fields);
    // One return serves two cases: a failed update gives its refusal, and a successful one with
    // unchanged trust gives nullopt without a second write.
    if (!updated || trust == kept) return storage_refusal(updated);
    logger.info("servers: trusted certificate saved", {{"id", id}});
    return storage_refusal(storage::set_server_trust(id, trust));
}

}  // namespace

void edit_server(AppContext& ctx, const std::string& id, const std::string& base_url, const std::string& name,
                 const std::string& token, bool enabled) {
    // `entry` points into this local copy, so the save closure below takes copies of the fields
    // and trust instead of the pointer.
    const storage::AppConfig config = storage::load_config();
    const storage::ServerEntry* entry = entry_of(config, id);
    if (!entry) {
        logger.warn("servers: edit of an unknown server", {{"id", id}});
        show_check(ctx, ui::ServerCheckState::failed, std::string(words::text(words::Word::server_gone)));
        return;
    }
    // The stored user is kept for now; a checked edit replaces it if the server names another.
    storage::ServerFields fields{name_or_host(name, base_url), base_url, token.empty() ? entry->token : token, enabled,
                                 entry->user};
    const ServerTrust trust = trust_for(ctx, base_url, entry->trust);
    // A server whose certificate the connection refuses is checked again, so that the dialog
    // shows the certificate and can offer to trust it.
    const bool refused_now = ctx.session.server && ctx.session.server->base_url == entry->base_url &&
                             ctx.session.link &&
                             (ctx.session.link->problem == gotify::LinkProblem::certificate_untrusted ||
                              ctx.session.link->problem == gotify::LinkProblem::certificate_changed);
    // Changing only the name or the enabled flag is saved without contacting the server. A new
    // address, a new token, a certificate just trusted or one the connection currently refuses
    // goes through the check.
    if (fields.base_url == entry->base_url && fields.token == entry->token && trust == entry->trust && !refused_now) {
        if (after_direct_edit(ctx, storage::update_server(id, fields), "edit"))
            show_check(ctx, ui::ServerCheckState::saved, "");
        return;
    }
    Credentials credentials;
    credentials.token = fields.token;
    check_then(ctx, base_url, std::move(credentials), trust,
               [id, fields, trust, kept = entry->trust](AppContext&, const Verified& v) mutable -> SaveRefusal {
                   // A token pasted for another account belongs to that account.
                   if (!v.user.empty()) fields.user = v.user;
                   return save_checked(id, fields, trust, kept);
               });
}

void sign_in_again(AppContext& ctx, const std::string& id, const std::string& base_url, const std::string& name,
                   const std::string& user, Secret password, bool enabled) {
    const storage::AppConfig config = storage::load_config();
    const storage::ServerEntry* entry = entry_of(config, id);
    if (!entry) {
        password.clear();
        logger.warn("servers: sign-in again for an unknown server", {{"id", id}});
        show_check(ctx, ui::ServerCheckState::failed, std::string(words::text(words::Word::server_gone)));
        return;
    }
    // Tested before the request so that no client is created for an account another entry already
    // holds; the entry being signed in again is excepted by its id.
    if (const auto existing = duplicate_of(config, base_url, user, id)) {
        password.clear();
        show_check(ctx, ui::ServerCheckState::failed, *duplicate_refusal(*existing));
        return;
    }
    logger.info("servers: signing in again", {{"id", id}});
    Credentials credentials;
    credentials.sign_in = true;
    credentials.user = user;
    credentials.password = std::move(password);
    const ServerTrust trust = trust_for(ctx, base_url, entry->trust);
    // The token stays empty until the sign-in yields one, and is filled in by the closure below.
    storage::ServerFields fields{name_or_host(name, base_url), base_url, {}, enabled, user};
    check_then(ctx, base_url, std::move(credentials), trust,
               [id, fields, trust, kept = entry->trust](AppContext&, const Verified& v) mutable -> SaveRefusal {
                   // The entry keeps its id, and with it the messages stored for it; only its token
                   // (and what was edited beside it) is new.
                   fields.token = v.token;
                   if (!v.user.empty()) fields.user = v.user;
                   auto refused = save_checked(id, fields, trust, kept);
                   // The closure holds its own copy of the new token, apart from the one
                   // check_then wipes, so it is cleared here whether or not the save worked.
                   wipe(fields.token);
                   if (!refused) logger.info("servers: token replaced by signing in again", {{"id", id}});
                   return refused;
               });
}

void remove_server(AppContext& ctx, const std::string& id) {
    logger.info("servers: remove requested", {{"id", id}});
    // Messages and icons go only after the configuration was written, so a failed removal leaves a
    // listed server with its history. By then follow_active_server has also run, and the session
    // no longer uses the removed entry.
    if (after_direct_edit(ctx, storage::remove_server(id), "removal")) {
        forget_server_history(ctx, id);
        forget_server_icons(id);
    }
}

void select_server(AppContext& ctx, const std::string& id) {
    logger.info("servers: made active", {{"id", id}});
    after_direct_edit(ctx, storage::select_server(id), "selection");
}

void server_address_changed(AppContext& ctx, const std::string& base_url) {
    if (auto w = ctx.window.lock()) w->set_server_address_warning(plain_http_warning(base_url));
}

void trust_certificate(AppContext& ctx, const std::string& sha256) {
    auto& shown = ctx.dialog_certificate;
    // The fingerprint is normalised before comparing, as the stored one is in that form. A
    // mismatch means the dialog has moved on to another certificate, so the request is refused.
    if (!shown || normalised_sha256(sha256) != shown->sha256) {
        logger.warn("servers: trust asked for a certificate the dialog does not show");
        return;
    }
    // Only marks the certificate; trust_for picks it up when the next check starts, and nothing is
    // stored until that check passes and is saved.
    shown->trusted = true;
    logger.info("servers: certificate trusted for the next check",
                {{"server", url::without_user_info(shown->base_url)}, {"sha256", shown->sha256}});
}

void server_dialog_opened(AppContext& ctx) {
    // A running check settles the certificate itself when it ends, so it is left alone until then;
    // otherwise a reopened dialog starts without an old one.
    if (!ctx.server_check_in_flight) ctx.dialog_certificate.reset();
}

void explain_test_failure(AppContext& ctx, const ServerConnection& server, const FetchOutcome& failed) {
    // This text also serves as a marker: the diagnosis below replaces it only if the window still
    // shows exactly the same words.
    const std::string first = words::fill(words::Word::test_failed, {fetch_failure_words(failed)});
    if (auto w = ctx.window.lock()) w->set_test_failure(first);
    run_for_session<gotify::SetupOutcome>(
        ctx, "connection test's diagnosis", false,
        [server] {
            auto health = gotify::check_health(server.base_url, server.trust);
            // The token is tried only once health passes, so an unreachable server is reported as
            // that and not as a token problem.
            return health.ok() ? gotify::check_token(server.base_url, server.token, server.trust) : health;
        },
        [first](AppContext& c, gotify::SetupOutcome found) {
            auto w = c.window.lock();
            // A test started since speaks for itself.
            if (!w || c.session.test_in_flight || w->test_failure() != first) return;
            logger.info("servers: connection test diagnosed",
                        {{"failure", static_cast<int>(found.failure)}, {"error", found.detail}});
            // The server answers properly now, so there is nothing more exact to say and the first
            // message stays.
            if (found.ok()) return;
            // The dialog's words for a certificate point at the dialog; here the fingerprint is said.
            const bool certificate = found.failure == gotify::SetupFailure::certificate_untrusted ||
                                     found.failure == gotify::SetupFailure::certificate_changed;
            w->set_test_failure(certificate ? words::fill(words::Word::test_failed_certificate, {first})
                                            : words::fill(words::Word::test_failed, {setup_words(found)}));
        });
}

void publish_servers(AppContext& ctx) {
    auto w = ctx.window.lock();
    if (!w) return;
    const storage::AppConfig config = storage::load_config();
    const ResolvedConfig resolved = resolve(config);
    // The active entry is the one resolve picked: the selected id, else the first enabled one.
    std::optional<std::size_t> active;
    // A selected id that matches no entry leaves `active` empty, and the next loop takes over.
    for (std::size_t i = 0; i < config.servers.size() && config.selected_server; ++i)
        if (config.servers[i].id == *config.selected_server) {
            active = i;
            break;
        }
    // The test of `active` in the condition ends the loop at the first hit: with a disabled entry
    // at 0 and enabled ones at 1 and 2, entry 1 is chosen.
    for (std::size_t i = 0; i < config.servers.size() && !active && resolved.server; ++i)
        if (config.servers[i].enabled) active = i;
    std::vector<ui::ServerItem> items;
    for (std::size_t i = 0; i < config.servers.size(); ++i) {
        const auto& s = config.servers[i];
        // Comparing the optional with `i` is false while it is empty, so no item is marked when
        // there is no active server.
        items.push_back({s.id, s.name, server_host_of(s.base_url), s.base_url, s.enabled, active == i, s.user});
    }
    w->set_servers(items);
}

void follow_active_server(AppContext& ctx) {
    const ResolvedConfig config = resolve_config();
    auto w = ctx.window.lock();
    // Token and trust count as well as the address: the live connection was opened with the old
    // ones and has to be restarted to use the new.
    const bool same = config.server && ctx.session.server && config.server->base_url == ctx.session.server->base_url &&
                      config.server->token == ctx.session.server->token &&
                      config.server->trust == ctx.session.server->trust;
    // Having no server before and none now is also no change, but then there is no name to
    // refresh.
    if (same || (!config.server && !ctx.session.server)) {
        if (same) {
            ctx.session.server->name = config.server->name;
            if (w) w->set_server_name(server_display_name(*ctx.session.server));
        }
        return;
    }
    logger.info("servers: active server changed → restarting the connection",
                {{"server", config.server ? url::without_user_info(config.server->base_url) : std::string()}});
    // Whatever is under way belongs to the old server: its answers are dropped when they come.
    reset_for(ctx, config.server);
    if (w) w->set_test_failure("");
    show_active_server(ctx);
    // Tests the session after the reset, so it is the new server, or its absence, that decides
    // what is loaded.
    if (!ctx.session.server) {
        logger.info("no server configured; mock feed only");
        refresh_applications(ctx);
    } else {
        start_catch_up(ctx);
    }
    refresh_tray_tooltip(ctx);
}

void register_server_handlers(const std::shared_ptr<AppContext>& ctx, ui::MainWindow& window) {
    // The handlers hold the context weakly, so the window does not keep it alive and an event that
    // arrives after it is gone does nothing.
    std::weak_ptr<AppContext> weak = ctx;
    window.on_add_server_sign_in(
        [weak](const std::string& base_url, const std::string& name, const std::string& user, Secret password) {
            // The password is moved along at each step, so that the handler does not keep a second
            // copy.
            if (auto c = weak.lock()) add_server_sign_in(*c, base_url, name, user, std::move(password));
        });
    window.on_add_server_token([weak](const std::string& base_url, const std::string& name, const std::string& token) {
        if (auto c = weak.lock()) add_server_token(*c, base_url, name, token);
    });
    window.on_sign_in_again([weak](const std::string& id, const std::string& base_url, const std::string& name,
                                   const std::string& user, Secret password, bool enabled) {
        if (auto c = weak.lock()) sign_in_again(*c, id, base_url, name, user, std::move(password), enabled);
    });
    window.on_edit_server([weak](const std::string& id, const std::string& base_url, const std::string& name,
                                 const std::string& token, bool enabled) {
        if (auto c = weak.lock()) edit_server(*c, id, base_url, name, token, enabled);
    });
    window.on_remove_server([weak](const std::string& id) {
        if (auto c = weak.lock()) remove_server(*c, id);
    });
    window.on_select_server([weak](const std::string& id) {
        if (auto c = weak.lock()) select_server(*c, id);
    });
    window.on_server_address_changed([weak](const std::string& base_url) {
        if (auto c = weak.lock()) server_address_changed(*c, base_url);
    });
    window.on_server_check_cancelled([weak] {
        if (auto c = weak.lock()) cancel_server_check(*c);
    });
    window.on_trust_certificate([weak](const std::string& sha256) {
        if (auto c = weak.lock()) trust_certificate(*c, sha256);
    });
    window.on_server_dialog_opened([weak] {
        if (auto c = weak.lock()) server_dialog_opened(*c);
    });
}

}  // namespace norvane::app
