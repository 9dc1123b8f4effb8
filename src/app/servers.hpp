#pragma once
// The server list from the window: adding (by signing in or with a pasted token), editing,
// signing in again for an entry whose token was refused, removing and choosing the active
// server. One account of one server is listed once. Checks run off the UI thread; a saved change that
// moves the active server takes effect at once.
#include <memory>
#include <string>

#include "app/connection.hpp"
#include "app/context.hpp"
#include "common/secret.hpp"

namespace norvane::app {

void add_server_sign_in(AppContext& ctx, const std::string& base_url, const std::string& name, const std::string& user,
                        Secret password);
void add_server_token(AppContext& ctx, const std::string& base_url, const std::string& name, const std::string& token);
// An empty token keeps the server's own. A new address or token is checked before it is saved.
void edit_server(AppContext& ctx, const std::string& id, const std::string& base_url, const std::string& name,
                 const std::string& token, bool enabled);
// 重新登录: signs in to the entry's server (the address may be corrected) and replaces the entry's
// token in place, so that it keeps its id and its stored messages; the connection starts over
// with the new token. The password is wiped once the request is sent.
void sign_in_again(AppContext& ctx, const std::string& id, const std::string& base_url, const std::string& name,
                   const std::string& user, Secret password, bool enabled);
void remove_server(AppContext& ctx, const std::string& id);
void select_server(AppContext& ctx, const std::string& id);
void server_address_changed(AppContext& ctx, const std::string& base_url);
// Stops the running check (its transfer is cut off) and forgets it: whatever it finds is not
// saved, and the dialog's check is idle again.
void cancel_server_check(AppContext& ctx);
// 信任此证书: the dialog's next check of the address whose certificate it shows trusts exactly
// that certificate (by its SHA-256), and saving keeps it with the server. Anything else is ignored.
void trust_certificate(AppContext& ctx, const std::string& sha256);
void server_dialog_opened(AppContext& ctx);

// A failed 测试连接 of `server`: the settings page says so at once, then, once the server's own
// checks (/health, the token) have run off the UI thread, what exactly failed.
void explain_test_failure(AppContext& ctx, const ServerConnection& server, const FetchOutcome& failed);

// The window's server list as the configuration on disk has it now.
void publish_servers(AppContext& ctx);

// Reads the configuration again and, when the active server is another one (or another address
// or token), stops the old stream and starts over against the new one: connecting state, the
// newest messages, the live stream; the sidebar and status line follow. A name change only renames.
void follow_active_server(AppContext& ctx);

void register_server_handlers(const std::shared_ptr<AppContext>& ctx, ui::MainWindow& window);

}  // namespace norvane::app
