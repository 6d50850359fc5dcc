// The certificates parsed from token objects during one use of the token
// library, kept by their DER. Discovery's two passes and the issuer walk read
// the same objects again and again (each read is still made); a value read
// before in the use is not parsed again, and one that differs in any byte is.
#pragma once

#include <vector>

#include "crypto/OpenSslOwners.h"

// Starts keeping the certificates parsed (a use of the library starts).
void KeepParsedCertificates();
// Releases what was kept and keeps nothing more (the use ends).
void ForgetParsedCertificates();

// The certificate `der` holds, or null when it does not parse. While
// certificates are kept, a value parsed before gives the same certificate
// again (a reference of its own); at most kMaxKeptCertificates are kept.
OwnedX509 ParseCertificateValue(const std::vector<unsigned char>& der);

constexpr size_t kMaxKeptCertificates = 64;
