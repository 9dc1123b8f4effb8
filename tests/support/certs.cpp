/*
 * Generates a new P-256 key and a certificate for it in `make`, which the three public functions
 * call with different arguments. An identity is returned as plain strings, so an issuer comes back
 * as a `TlsIdentity` and its PEM is parsed again before it signs. Names, dates, key and extensions
 * are set first and the signature comes last, because it covers them all. Calls share no state,
 * and the steps that are checked throw `std::runtime_error`.
 */
#include "support/certs.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace norvane::test {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

std::runtime_error failure(const char* what) {
    return std::runtime_error(std::string("test certificate: ") + what);
}

template <class Write>
std::string bio_text(Write write) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    write(bio.get());
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    // The explicit length matters for DER, which may contain zero bytes. The copy is made before
    // the BIO that owns `data` is freed.
    return std::string(data, static_cast<std::size_t>(n));
}

// `issuer` null: self-signed. `cn` names the subject; `san` the DNS name, none for a CA only.
TlsIdentity make(const std::string& cn, const std::string& san, bool ca, const TlsIdentity* issuer) {
    KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!key) throw failure("key");
    CertPtr cert(X509_new(), X509_free);
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear the serial stays below 2^63, so its DER integer needs no extra
    // leading zero byte.
    serial[0] &= 0x7f;
    std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_bin2bn(serial, sizeof serial, nullptr), BN_free);
    BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get()));
    // Starting an hour back keeps the certificate valid for a peer whose clock runs a little
    // behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);

    CertPtr issuer_cert(nullptr, X509_free);
    KeyPtr issuer_key(nullptr, EVP_PKEY_free);
    if (issuer) {
        std::unique_ptr<BIO, decltype(&BIO_free)> c(BIO_new_mem_buf(issuer->cert_pem.data(), -1), BIO_free);
        std::unique_ptr<BIO, decltype(&BIO_free)> k(BIO_new_mem_buf(issuer->key_pem.data(), -1), BIO_free);
        issuer_cert.reset(PEM_read_bio_X509(c.get(), nullptr, nullptr, nullptr));
        issuer_key.reset(PEM_read_bio_PrivateKey(k.get(), nullptr, nullptr, nullptr));
        if (!issuer_cert || !issuer_key) throw failure("issuer");
        X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer_cert.get()));
    } else {
        // The name is copied here, so the CN must already be in it.
        X509_set_issuer_name(cert.get(), name);
    }
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer_cert.get() : cert.get(), cert.get(), nullptr, nullptr, 0);
    std::vector<std::pair<int, std::string>> extensions{
        {NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE"}};
    if (!san.empty()) extensions.emplace_back(NID_subject_alt_name, "DNS:" + san);
    // Only a CA without a DNS name gets a key usage. On a self-signed server certificate this list
    // would leave out the digital signature that a TLS handshake needs.
    if (ca && issuer == nullptr && san.empty()) extensions.emplace_back(NID_key_usage, "critical,keyCertSign,cRLSign");
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        if (!ext) throw failure("extension");
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    if (!X509_sign(cert.get(), issuer ? issuer_key.get() : key.get(), EVP_sha256())) throw failure("sign");

    TlsIdentity id;
    id.cert_pem = bio_text([&](BIO* b) { PEM_write_bio_X509(b, cert.get()); });
    id.cert_der = bio_text([&](BIO* b) { i2d_X509_bio(b, cert.get()); });
    // The null cipher writes the key unencrypted, so `make` can read it back without a password
    // when this identity is an issuer.
    id.key_pem =
        bio_text([&](BIO* b) { PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    // The digest is taken over the DER encoding, so it matches `cert_der`. Its 32 bytes give 64
    // digits: a byte 0xa7 adds 'a', then '7'.
    X509_digest(cert.get(), EVP_sha256(), md, &size);
    static constexpr char digits[] = "0123456789abcdef";
    for (unsigned i = 0; i < size; ++i) {
        id.sha256 += digits[md[i] >> 4];
        id.sha256 += digits[md[i] & 15];
    }
    return id;
}

}  // namespace

TlsIdentity make_tls_identity(const std::string& dns_name) {
    return make(dns_name, dns_name, true, nullptr);
}

TlsIdentity make_ca_identity(const std::string& name) {
    return make("Norvane Test CA " + name, "", true, nullptr);
}

TlsIdentity issue_identity(const TlsIdentity& ca, const std::string& dns_name) {
    return make(dns_name, dns_name, false, &ca);
}

}  // namespace norvane::test
