#pragma once
// The root certificates the operating system trusts, for the stream's TLS, which does not read
// the system's store by itself everywhere.
#include <string>
#include <vector>

namespace norvane::shell {

// Each certificate DER-encoded. Windows: the "ROOT" system store through CryptoAPI (OpenSSL
// knows no store there, while curl's schannel uses it, so REST and stream trust the same roots).
// Linux: empty, because OpenSSL already reads the distribution's store itself.
std::vector<std::string> system_trusted_roots();

}  // namespace norvane::shell
