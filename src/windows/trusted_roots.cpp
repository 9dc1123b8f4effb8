#include "shell/trusted_roots.hpp"

#include <windows.h>
#include <wincrypt.h>

namespace norvane::shell {

std::vector<std::string> system_trusted_roots() {
    std::vector<std::string> roots;
    // The current user's view of "ROOT", which includes the machine-wide roots and group policy's.
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (!store) return roots;
    for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert;
         cert = CertEnumCertificatesInStore(store, cert)) {
        if (cert->dwCertEncodingType & X509_ASN_ENCODING)
            roots.emplace_back(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
    }
    CertCloseStore(store, 0);
    return roots;
}

}  // namespace norvane::shell
