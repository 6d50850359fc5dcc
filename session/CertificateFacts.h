// What the second interface's window tells of a certificate: who holds it,
// who issued it, whether it is valid at a moment and until when, and its
// key. Read from the certificate alone: no token call.
#pragma once

#include <openssl/x509.h>

#include <cstdint>
#include <string>

// Seconds since 1970, UTC.
using UnixSeconds = std::int64_t;

// A moment of a certificate's dates, in UTC; year 0 when it cannot be read.
struct CalendarTime {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool Known() const { return year != 0; }
};

bool operator==(const CalendarTime& a, const CalendarTime& b);

enum class Validity {
    kValid,        // the moment lies within its dates
    kExpired,      // its last moment has passed
    kNotYetValid,  // its first moment has not come
    kUnknown,      // its dates cannot be read (no certificate, or malformed times)
};

Validity ValidityAt(const X509* certificate, UnixSeconds now);

struct CertificateFacts {
    std::string holder;  // UTF-8, each character a signer could not see shown as its mark
    std::string issuer;  // the same
    CalendarTime notBefore;
    CalendarTime notAfter;
    Validity validity = Validity::kUnknown;
    std::string key;  // "RSA 2048", "EC P-256", ...
};

bool operator==(const CertificateFacts& a, const CertificateFacts& b);

// The facts of a certificate at `now`. A name is its common name or, without
// one, the whole name; a null certificate has none of the facts.
CertificateFacts FactsOf(const X509* certificate, UnixSeconds now);

// The moment a validity is told with: the first one of a certificate not yet
// valid, the last one otherwise.
CalendarTime ToldDate(const CertificateFacts& facts);
