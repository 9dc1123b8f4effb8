/*
 * Decides, inside OpenSSL's handshake, whether a server's certificate is accepted, and keeps what
 * was seen for the caller to read afterwards. The constructor normalises the stored fingerprint,
 * load() turns the CA file into a private store, and install() adds the extra roots and hooks
 * judge() into the TLS context. During the handshake judge() asks the system's roots first, then
 * the CA store, then the pinned certificate. load() has to run before the handshake, or the CA
 * file plays no part. The results live in one shared Impl and are overwritten by the next
 * handshake.
 */
#include "gotify/tls_trust.hpp"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

namespace norvane::gotify {
namespace {

using StorePtr = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;

// High half of the byte first, so 0x3f gives "3f". The digits are lower case because judge()
// compares this text with the pinned fingerprint character by character.
std::string hex_of(const unsigned char* data, unsigned size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Empty when the digest fails; that can't pass for a match, since judge() compares only with a pin
// that is not empty.
std::string sha256_of(X509* cert) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (!X509_digest(cert, EVP_sha256(), md, &size)) return {};
    return hex_of(md, size);
}

std::string name_text(const X509_NAME* name) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    // Clearing ESC_MSB keeps non-ASCII letters as UTF-8 instead of backslash escapes, so such
    // names stay readable.
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) return {};
    char* data = nullptr;
    // The bytes belong to the BIO and have no terminating zero, so they are copied by length
    // before the BIO is freed.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

std::string time_text(const ASN1_TIME* time) {
    std::tm tm{};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1) return {};
    char text[64];
    // tm counts years from 1900 and months from 0: tm_year 126 and tm_mon 11 print as "2026-12".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// Leaves `verifies` and `problem` at their defaults; judge() fills them in once the system's check
// has run.
CertificateInfo info_of(X509* cert) {
    CertificateInfo info;
    info.subject = name_text(X509_get_subject_name(cert));
    info.issuer = name_text(X509_get_issuer_name(cert));
    info.not_before = time_text(X509_get0_notBefore(cert));
    info.not_after = time_text(X509_get0_notAfter(cert));
    info.sha256 = sha256_of(cert);
    return info;
}

bool is_ip_address(const std::string& host) {
    ASN1_OCTET_STRING* address = a2i_IPADDRESS(host.c_str());
    if (!address) return false;
    ASN1_OCTET_STRING_free(address);
    return true;
}

// The host name (or address) the certificate must name, for this check only.
void expect_host(X509_VERIFY_PARAM* param, const std::string& host) {
    if (host.empty()) return;
    if (is_ip_address(host)) {
        // An address is matched against the certificate's IP entries, a name against its DNS
        // entries, so each needs its own call.
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
        // "*.example.org" still matches a host, but a wildcard within a label, such as
        // "w*.example.org", does not.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    }
}

// Verifies the chain the server sent once more against `anchors` instead of the system's store,
// with the same parameters (purpose, time, host name). X509_V_OK when it holds.
int verify_against(X509_STORE_CTX* original, X509_STORE* anchors, unsigned long extra_flags) {
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    if (!ctx) return X509_V_ERR_OUT_OF_MEM;
    int result = X509_V_ERR_UNSPECIFIED;
    if (X509_STORE_CTX_init(ctx, anchors, X509_STORE_CTX_get0_cert(original),
                            X509_STORE_CTX_get0_untrusted(original))) {
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
        // This carries over the host name that expect_host() set, so changing the anchors does not
        // drop the name check.
        X509_VERIFY_PARAM_set1(param, X509_STORE_CTX_get0_param(original));
        X509_VERIFY_PARAM_set_flags(param, extra_flags);
        result = X509_verify_cert(ctx) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
    }
    X509_STORE_CTX_free(ctx);
    return result;
}

}  // namespace

// A colon goes before each even position except the first, so "a1b2c3" becomes "A1:B2:C3".
std::string fingerprint_text(std::string_view sha256_hex) {
    std::string out;
    for (std::size_t i = 0; i < sha256_hex.size(); ++i) {
        if (i > 0 && i % 2 == 0) out += ':';
        char c = sha256_hex[i];
        out += c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

struct TrustCheck::Impl {
    std::string host;
    ServerTrust trust;
    std::string pinned;  // normalised, empty when none or malformed
    std::vector<std::string> extra_roots;
    StorePtr ca_store{nullptr, &X509_STORE_free};
    bool probe = false;
    std::optional<CertificateRefusal> refusal;
    std::optional<CertificateInfo> presented;

    // Returns 1 to let the handshake go on and 0 to end it. `presented` is filled whenever there
    // is a leaf certificate, but `refusal` only when the whole rule was applied and failed, not
    // for a probe or another host.
    int judge(X509_STORE_CTX* ctx) {
        refusal.reset();
        presented.reset();
        X509* leaf = X509_STORE_CTX_get0_cert(ctx);
        if (!leaf) return 0;
        // The user's trust is for the server's own host only. A connection elsewhere (curl
        // following a redirect to another host) gets the system's verdict, and curl checks that
        // host's name itself.
        const bool ours = connects_to_host(ctx);
        // Must come before X509_verify_cert, which checks the name as part of the verification.
        if (ours) expect_host(X509_STORE_CTX_get0_param(ctx), host);
        CertificateInfo info = info_of(leaf);
        const bool system_ok = X509_verify_cert(ctx) == 1;
        const int system_error = X509_STORE_CTX_get_error(ctx);
        info.verifies = system_ok;
        if (!system_ok) info.problem = X509_verify_cert_error_string(system_error);
        presented = info;
        if (system_ok) return 1;
        if (probe || !ours) return 0;

        // Holds the error of the latest check that ran, so the reason given names the last anchor
        // tried rather than the system's verdict.
        int error = system_error;
        if (ca_store) {
            error = verify_against(ctx, ca_store.get(), 0);
            if (error == X509_V_OK) return accept(ctx);
        }
        if (!pinned.empty() && info.sha256 == pinned) {
            // Exactly the trusted certificate: it is its own trust anchor, and the host name and
            // dates are still checked.
            StorePtr store(X509_STORE_new(), &X509_STORE_free);
            if (store && X509_STORE_add_cert(store.get(), leaf) == 1) {
                // Without PARTIAL_CHAIN, OpenSSL wants the chain to end in a self-signed root, and
                // a pinned certificate issued by some other CA would fail although it is in the
                // store.
                error = verify_against(ctx, store.get(), X509_V_FLAG_PARTIAL_CHAIN);
                if (error == X509_V_OK) return accept(ctx);
            }
        }
        CertificateRefusal r;
        r.presented = info;
        r.presented_sha256 = info.sha256;
        // A pinned certificate that matches but has expired or names another host does not come
        // here: it stays `untrusted`, with the error of the pinned check as its reason.
        if (!pinned.empty() && info.sha256 != pinned) {
            r.kind = CertificateRefusal::Kind::changed;
            r.trusted_sha256 = pinned;
            r.reason = "the server's certificate changed: trusted SHA-256 " + fingerprint_text(pinned) +
                       ", presented " + fingerprint_text(info.sha256);
        } else {
            r.reason = std::string("certificate verify failed: ") + X509_verify_cert_error_string(error);
        }
        // `pinned` is empty here although a fingerprint was configured, which means normalising it
        // failed; the log then shows why the pin had no effect.
        if (!trust.certificate_sha256.empty() && pinned.empty())
            r.reason += " (the trusted fingerprint in config.json is no SHA-256)";
        refusal = std::move(r);
        X509_STORE_CTX_set_error(ctx, error);
        return 0;
    }

    // The name the connection asked for (SNI) is the server's host; without one (an address),
    // the server's host must be an address too.
    bool connects_to_host(X509_STORE_CTX* ctx) const {
        auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
        const char* name = ssl ? SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name) : nullptr;
        if (!name) return is_ip_address(host);
        // Host names are compared without regard to case, as in DNS.
        return OPENSSL_strcasecmp(name, host.c_str()) == 0;
    }

    // The handshake goes on, and the library that reads the result afterwards sees no error.
    static int accept(X509_STORE_CTX* ctx) {
        // The failed system check left its error in the context, and it would otherwise become the
        // connection's verify result.
        X509_STORE_CTX_set_error(ctx, X509_V_OK);
        return 1;
    }

    static int callback(X509_STORE_CTX* ctx, void* arg) { return static_cast<Impl*>(arg)->judge(ctx); }
};

TrustCheck::TrustCheck(std::string host, ServerTrust trust, std::vector<std::string> extra_roots)
    : impl_(std::make_unique<Impl>()) {
    impl_->host = std::move(host);
    // Has to read the fingerprint before `trust` is moved away on the next line.
    impl_->pinned = normalised_sha256(trust.certificate_sha256).value_or("");
    impl_->trust = std::move(trust);
    impl_->extra_roots = std::move(extra_roots);
}

// Defined here because the unique_ptr can only delete Impl where its full type is known.
TrustCheck::~TrustCheck() = default;

Status TrustCheck::load() {
    // Dropping the old store first means a failed reload leaves no earlier anchors in force; the
    // new store is put in place only once it holds a certificate.
    impl_->ca_store.reset();
    if (impl_->trust.ca_file.empty()) return ok_status();
    const std::string& path = impl_->trust.ca_file;
    std::ifstream in(path, std::ios::binary);
    if (!in) return Err("CA file " + path + " cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string pem = text.str();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    StorePtr store(X509_STORE_new(), &X509_STORE_free);
    if (!bio || !store) return Err("CA file " + path + ": out of memory");
    int count = 0;
    // Reads one certificate per turn until none is left, so a bundle of three adds three anchors.
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store.get(), cert) == 1) ++count;
        // The store keeps its own reference, so this one is released whether or not the add
        // succeeded.
        X509_free(cert);
    }
    if (count == 0) return Err("CA file " + path + " holds no PEM certificate");
    impl_->ca_store = std::move(store);
    return ok_status();
}

void TrustCheck::install(SSL_CTX* ctx) {
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    // These roots go into the context's own store, so judge() counts a chain that ends in one of
    // them as verified by the system.
    for (const auto& der : impl_->extra_roots) {
        // d2i_X509 moves the pointer it is given past the parsed bytes, so it gets a separate one.
        auto* p = reinterpret_cast<const unsigned char*>(der.data());
        X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        if (!cert) continue;               // an entry that is no certificate is passed over
        X509_STORE_add_cert(store, cert);  // a duplicate is refused, which is fine
        X509_free(cert);
    }
    // The callback replaces OpenSSL's own verification and keeps a bare pointer to Impl, which
    // stays at the same heap address for the life of this object.
    SSL_CTX_set_cert_verify_callback(ctx, &Impl::callback, impl_.get());
}

void TrustCheck::set_probe(bool probe) {
    impl_->probe = probe;
}

const std::optional<CertificateRefusal>& TrustCheck::refusal() const {
    return impl_->refusal;
}

const std::optional<CertificateInfo>& TrustCheck::presented() const {
    return impl_->presented;
}

}  // namespace norvane::gotify
