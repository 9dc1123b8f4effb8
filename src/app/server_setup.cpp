#include "app/server_setup.hpp"

#include "common/url.hpp"
#include "shell/computer_name.hpp"

namespace norvane::app {

std::string setup_words(const gotify::SetupOutcome& outcome) {
    using gotify::SetupFailure;
    switch (outcome.failure) {
        case SetupFailure::none: return "";
        case SetupFailure::invalid_address: return "地址无效：请填写以 http:// 或 https:// 开头的服务器地址";
        case SetupFailure::unreachable: return "无法连接到该地址：请检查地址和网络";
        case SetupFailure::proxy_refused: return "代理服务器拒绝了连接：请检查代理设置和代理密码";
        case SetupFailure::certificate_untrusted: return "证书不受系统信任：请核对下面的证书，无误后选择“信任此证书”";
        case SetupFailure::certificate_changed: return "服务器证书已变更：只有确知是你自己更换了证书，才信任新证书";
        case SetupFailure::not_gotify: return "该地址不是 Gotify 服务器";
        case SetupFailure::unhealthy: return "Gotify 服务器状态异常，请稍后再试";
        case SetupFailure::bad_credentials: return "用户名或密码错误";
        case SetupFailure::token_rejected: return "客户端令牌被服务器拒绝";
        case SetupFailure::server_error: return "服务器返回了意外的错误，请稍后再试";
        case SetupFailure::cancelled: return "已取消";
    }
    return "";
}

std::string plain_http_warning(std::string_view base_url) {
    auto parsed = url::parse(base_url);
    if (!parsed || parsed->scheme != "http") return "";
    const std::string& host = parsed->host;
    const bool local = host == "localhost" || host.ends_with(".localhost") || host == "::1" ||
                       (!parsed->ipv6 && host.starts_with("127."));
    if (local) return "";
    return "此地址未加密（http）：令牌将以明文在网络上传输";
}

bool same_server_address(std::string_view a, std::string_view b) {
    auto x = url::parse(a);
    auto y = url::parse(b);
    if (!x || !y) return a == b;
    auto path = [](std::string p) {
        while (!p.empty() && p.back() == '/') p.pop_back();
        return p;
    };
    return x->scheme == y->scheme && x->host == y->host && x->port == y->port &&
           path(x->path_query) == path(y->path_query);
}

std::string computer_name() {
    auto name = shell::computer_name();
    return name ? std::move(name).value() : std::string("PC");
}

std::string client_name() {
    return "Norvane \xC2\xB7 " + computer_name();
}

Verified verify_server(const std::string& base_url, Credentials credentials, const gotify::CancelFlag* cancel,
                       const ServerTrust& trust) {
    Verified out;
    std::string token = std::move(credentials.token);
    out.outcome = gotify::check_health(base_url, trust, cancel);
    if (!out.outcome.ok()) return out;
    if (credentials.sign_in) {
        auto signed_in =
            gotify::sign_in(base_url, credentials.user, credentials.password, client_name(), trust, cancel);
        credentials.password.clear();
        if (!signed_in.outcome.ok()) {
            out.outcome = signed_in.outcome;
            return out;
        }
        token = std::move(signed_in.token);
    }
    credentials.password.clear();
    out.outcome = gotify::check_token(base_url, token, trust, cancel);
    if (out.outcome.ok()) {
        auto whose = gotify::token_user(base_url, token, trust, cancel);
        out.user = whose.outcome.ok() ? std::move(whose.name) : credentials.user;
    }
    // A cancel that came after the last answer still counts: the user said no.
    if (out.outcome.ok() && cancel && cancel->cancelled()) out.outcome = {gotify::SetupFailure::cancelled, "cancelled"};
    if (out.outcome.ok()) out.token = std::move(token);
    wipe(token);
    return out;
}

}  // namespace norvane::app
