/*
 * Turns an X.509 certificate into plain values that can be displayed and compared. FactsOf drives
 * the work: each name goes through NameOf, which picks a text and replaces invisible characters
 * with marks, each date through TimeOf, and the key through KeyOf. ValidityAt judges the
 * certificate's own times against the given moment, so it can also be called alone. No state is
 * kept between calls, and a part that cannot be read becomes an empty or unknown value instead of
 * an error.
 */
#include "session/CertificateFacts.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/objects.h>

#include <cstdio>
#include <ctime>
#include <limits>

#include "crypto/KeyKinds.h"
#include "crypto/OpenSslOwners.h"
#include "session/DisplayMarks.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

DecodedText CodePoints(const std::string& utf8) {
    DecodedText out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t at = 0;
    while (at < utf8.size()) {
        unsigned long value = 0;
        const size_t left = utf8.size() - at;
        // The length is capped at 8 before it is narrowed to int, which is ample for one character
        // and keeps a huge remainder from overflowing.
        const int used = UTF8_getc(bytes + at, left > 8 ? 8 : static_cast<int>(left), &value);
        if (used <= 0) {
            out.push_back(kReplacement);  // libcrypto's UTF-8 is well formed; this is a guard
            // Stepping one byte keeps the loop moving when nothing could be decoded.
            ++at;
            continue;
        }
        out.push_back(static_cast<char32_t>(value));
        at += static_cast<size_t>(used);
    }
    return out;
}

std::string Utf8(const DecodedText& text) {
    std::string out;
    for (char32_t c : text) {
        unsigned char bytes[8];
        const int length = UTF8_putc(bytes, sizeof(bytes), c);
        // UTF8_putc returns a negative number for a value it cannot encode; such a unit is
        // dropped.
        if (length > 0)
            out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    }
    return out;
}

// A name as a signer reads it: marks in place of what could not be seen.
std::string Shown(const std::string& utf8) {
    bool marked = false;
    // MarkInvisible writes its flag unconditionally, so it needs a target even though the answer
    // is not used here.
    return Utf8(MarkInvisible(CodePoints(utf8), &marked));
}

std::string CommonName(const X509_NAME* name) {
    // Searching from -1 starts at the first entry, so the first common name wins when there are
    // several.
    const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (at < 0) return {};
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0) return {};
    // libcrypto allocated the buffer; the owner holds it until the returned string has copied the
    // bytes.
    OwnedBytes owned(utf8);
    return std::string(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
}

// The whole name, most significant part last, its characters as they are.
std::string WholeName(const X509_NAME* name) {
    OwnedBio out(BIO_new(BIO_s_mem()));
    // Without ESC_MSB, bytes above 127 stay as UTF-8 instead of turning into backslash escapes, so
    // accented names remain readable.
    if (!out || X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return {};
    char* data = nullptr;
    // The data still belongs to the BIO, so it is copied before `out` goes away.
    const long length = BIO_get_mem_data(out.get(), &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

std::string NameOf(const X509_NAME* name) {
    if (name == nullptr) return {};
    std::string common = CommonName(name);
    // The whole name also steps in when the common name is present but empty or cannot be
    // converted.
    return Shown(common.empty() ? WholeName(name) : common);
}

CalendarTime TimeOf(const ASN1_TIME* time) {
    struct tm calendar = {};
    if (time == nullptr || ASN1_TIME_to_tm(time, &calendar) != 1) return {};
    CalendarTime out;
    // struct tm counts years from 1900 and months from 0: tm_year 125 with tm_mon 0 becomes year
    // 2025, month 1.
    out.year = calendar.tm_year + 1900;
    out.month = calendar.tm_mon + 1;
    out.day = calendar.tm_mday;
    out.hour = calendar.tm_hour;
    out.minute = calendar.tm_min;
    out.second = calendar.tm_sec;
    return out;
}

std::string KeyOf(const X509* certificate) {
    const EVP_PKEY* key = X509_get0_pubkey(certificate);
    const KeyKindRow& row = KindOfCertificateKey(key);
    if (row.kind != KeyKind::kRsa) return row.name;
    char text[32];
    std::snprintf(text, sizeof(text), "RSA %d", EVP_PKEY_get_bits(key));
    return text;
}

}  // namespace

bool operator==(const CalendarTime& a, const CalendarTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

bool operator==(const CertificateFacts& a, const CertificateFacts& b) {
    return a.holder == b.holder && a.issuer == b.issuer && a.notBefore == b.notBefore &&
           a.notAfter == b.notAfter && a.validity == b.validity && a.key == b.key;
}

Validity ValidityAt(const X509* certificate, UnixSeconds now) {
    if (certificate == nullptr) return Validity::kUnknown;
    // Where time_t has 32 bits, 2147483648 would not survive the cast below, so such a moment is
    // reported as unknown.
    if (now > std::numeric_limits<time_t>::max() || now < std::numeric_limits<time_t>::min())
        return Validity::kUnknown;
    const auto at = static_cast<time_t>(now);
    // -1: the certificate's moment comes before `at`; -2: it cannot be read.
    const int start = ASN1_TIME_cmp_time_t(X509_get0_notBefore(certificate), at);
    const int end = ASN1_TIME_cmp_time_t(X509_get0_notAfter(certificate), at);
    if (start == -2 || end == -2) return Validity::kUnknown;
    // Both ends are inclusive. With dates 100 to 200, a `now` of 100 or 200 compares as 0 and is
    // valid, while 201 gives -1 for the end and is expired.
    if (start > 0) return Validity::kNotYetValid;
    if (end < 0) return Validity::kExpired;
    return Validity::kValid;
}

CertificateFacts FactsOf(const X509* certificate, UnixSeconds now) {
    CertificateFacts facts;
    if (certificate == nullptr) return facts;
    facts.holder = NameOf(X509_get_subject_name(certificate));
    facts.issuer = NameOf(X509_get_issuer_name(certificate));
    facts.notBefore = TimeOf(X509_get0_notBefore(certificate));
    facts.notAfter = TimeOf(X509_get0_notAfter(certificate));
    facts.validity = ValidityAt(certificate, now);
    facts.key = KeyOf(certificate);
    return facts;
}

CalendarTime ToldDate(const CertificateFacts& facts) {
    // An unknown validity also gets the last date, which may itself have year 0.
    return facts.validity == Validity::kNotYetValid ? facts.notBefore : facts.notAfter;
}
