#pragma once
// Certificates made afresh in the test, with OpenSSL: self-signed ones, a private CA and the
// certificates it issues. Keys of no value beyond the test that made them; nothing is fetched.
#include <string>

namespace norvane::test {

struct TlsIdentity {
    std::string cert_pem;
    std::string cert_der;  // the same certificate, as a trust store takes it
    std::string key_pem;
    std::string sha256;  // of cert_der, 64 lower-case hex digits
};

// A self-signed certificate naming `dns_name` only (a CA too, so it can stand as a root).
TlsIdentity make_tls_identity(const std::string& dns_name);

// A private CA's own certificate ("Norvane Test CA <name>"), for `issue_identity` and a CA file.
TlsIdentity make_ca_identity(const std::string& name);

// A server certificate naming `dns_name`, signed by `ca` (not a CA itself).
TlsIdentity issue_identity(const TlsIdentity& ca, const std::string& dns_name);

}  // namespace norvane::test
