// Reading back and verifying the signatures the system makes, with verifiers
// that are not ours: OpenSSL's CMS verifier in process and, in the native
// flavour, the openssl and GnuTLS command-line tools.
#pragma once

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>

#include "crypto/OpenSslOwners.h"
#include <string>
#include <vector>

namespace test_support {

using Pkcs7 = OwnedPkcs7;

// Standard base64 to bytes; empty on malformed input.
std::vector<unsigned char> DecodeBase64(const std::string& text);

// The DER PKCS#7 ContentInfo, or null when it does not parse.
Pkcs7 ParsePkcs7(const std::vector<unsigned char>& der);

// OpenSSL's CMS verifier: a detached signature over `content`, chained to `ca`.
// Returns "" when it verifies, else what OpenSSL said. `checkTime` false: a
// chain out of its dates verifies too (a signature the host allowed to be
// made with such a certificate).
std::string VerifyInProcess(const std::vector<unsigned char>& der, const std::string& content,
                            X509* ca, bool checkTime = true);

// `openssl cms -verify` and `certtool --p7-verify`, each as a separate
// process, on files written in `folder`. Returns "" when both accept it, else
// which refused and its output. certtool cannot take empty content: for that
// only openssl is asked.
// withCerttool false: openssl alone (GnuTLS's certtool reads every RSASSA-PSS
// signer info as RSA-PSS with SHA-256, whatever its parameters say).
std::string VerifyWithTools(const std::vector<unsigned char>& der, const std::string& content,
                            X509* ca, const std::string& folder, bool withCerttool = true);

}  // namespace test_support
