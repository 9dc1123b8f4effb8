#pragma once
// The one trust rule of REST (libcurl on OpenSSL) and the stream (Beast on OpenSSL): a server's
// certificate is accepted when it verifies against the system's roots, or against the CA file
// the user named for that server, or when it is exactly the certificate the user trusted for
// that server (matched by the SHA-256 of its DER form). The host name is checked in every case,
// and so are the validity dates; nothing is ever accepted without verification.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/server_trust.hpp"

typedef struct ssl_ctx_st SSL_CTX;

namespace norvane::gotify {

// What a server's certificate is, for the window to show before the user trusts it.
struct CertificateInfo {
    std::string subject;     // one line, RFC 2253 ("CN=push.example.org,O=Home")
    std::string issuer;      // the same form
    std::string not_before;  // "2026-12-20 18:25:33 UTC"
    std::string not_after;
    std::string sha256;  // of the DER form, 64 lower-case hex digits
    // Whether it verifies against the system's roots with the host name checked, and if not, why
    // (OpenSSL's words: "self-signed certificate", "Hostname mismatch", "certificate has expired").
    bool verifies = false;
    std::string problem;
};

// "AB:CD:..." from 64 hex digits, as the window shows a fingerprint.
std::string fingerprint_text(std::string_view sha256_hex);

// Why a handshake was refused, when the trust rule refused it.
struct CertificateRefusal {
    enum class Kind {
        untrusted,  // verifies neither against the system nor the user's trust; `reason` says why
        changed,    // a certificate was trusted for this server and the server now shows another
    };
    Kind kind = Kind::untrusted;
    std::string reason;            // English, for the log
    std::string trusted_sha256;    // the fingerprint stored for the server (changed only)
    std::string presented_sha256;  // the fingerprint of the certificate the server showed
    CertificateInfo presented;     // the server's certificate in full

    bool operator==(const CertificateRefusal& o) const {
        return kind == o.kind && trusted_sha256 == o.trusted_sha256 && presented_sha256 == o.presented_sha256;
    }
};

// The rule for one server, installed into each TLS context that connects to it. It must outlive
// the handshakes it judges; one handshake at a time.
class TrustCheck {
public:
    // `host` is the server's host (no brackets), checked against the certificate; `extra_roots`
    // are DER roots trusted besides OpenSSL's default paths (the Windows store's).
    TrustCheck(std::string host, ServerTrust trust, std::vector<std::string> extra_roots = {});
    ~TrustCheck();
    TrustCheck(const TrustCheck&) = delete;
    TrustCheck& operator=(const TrustCheck&) = delete;

    // Reads the CA file; an error naming it when it cannot be read or holds no certificate.
    Status load();
    // Makes `ctx` judge certificates by this rule (SSL_CTX_set_cert_verify_callback).
    void install(SSL_CTX* ctx);
    // With `probe`, every certificate is recorded and the handshake is ended after the check
    // unless the certificate verifies against the system: a probe never talks to a server it
    // does not trust.
    void set_probe(bool probe);

    // Of the last handshake: why it was refused, and the certificate the server showed.
    const std::optional<CertificateRefusal>& refusal() const;
    const std::optional<CertificateInfo>& presented() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace norvane::gotify
