#include "session/ListPresentation.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <ctime>

#include "session/Texts.h"
#include "crypto/OpenSslOwners.h"
#include "signing/TokenFacts.h"

namespace {

using texts::kUnknownCertificate;
using texts::kUnknownDate;
using texts::kUnknownToken;

// Copies at most outSize - 1 bytes of text and a NUL; nothing when outSize is 0.
void CopyCut(char* out, size_t outSize, const char* text, size_t length) {
    if (out == nullptr || outSize == 0) return;
    if (length > outSize - 1) length = outSize - 1;
    std::memcpy(out, text, length);
    out[length] = '\0';
}

void CopyCut(char* out, size_t outSize, const char* text) {
    CopyCut(out, outSize, text, std::strlen(text));
}

// The one-line subject text of the certificate; null when it has none.
OwnedText SubjectLine(const X509* certificate) {
    if (certificate == nullptr) return nullptr;
    const X509_NAME* subject = X509_get_subject_name(certificate);
    if (subject == nullptr) return nullptr;
    return OwnedText(X509_NAME_oneline(subject, nullptr, 0));
}

// Copies the certificate's notAfter, the ASN.1 time string it holds, into text;
// false when it has none. A string too long for any time form counts as none.
bool NotAfterText(const X509* certificate, char* text, size_t textSize) {
    if (certificate == nullptr) return false;
    const ASN1_TIME* notAfter = X509_get0_notAfter(certificate);
    if (notAfter == nullptr || ASN1_STRING_get0_data(notAfter) == nullptr) return false;
    int length = ASN1_STRING_length(notAfter);
    if (length <= 0 || static_cast<size_t>(length) >= textSize) return false;
    std::memcpy(text, ASN1_STRING_get0_data(notAfter), static_cast<size_t>(length));
    text[length] = '\0';
    return true;
}

}  // namespace

void ExtractCommonName(char* out, size_t outSize, const char* subjectLine) {
    const char* name = subjectLine ? std::strstr(subjectLine, "CN=") : nullptr;
    if (name == nullptr) {
        CopyCut(out, outSize, kUnknownCertificate);
        return;
    }
    name += 3;
    // Only a comma ends the name: attributes after it stay, slashes and all.
    CopyCut(out, outSize, name, std::strcspn(name, ","));
}

void FormatExpiryDate(char* out, size_t outSize, const char* notAfter) {
    CopyCut(out, outSize, kUnknownDate);
    if (notAfter == nullptr) return;
    OwnedTime time(ASN1_TIME_new());
    // Takes only YYMMDDHHMMSSZ and YYYYMMDDHHMMSSZ with valid fields; a UTCTime
    // year below 50 is 20xx.
    if (!time || ASN1_TIME_set_string_X509(time.get(), notAfter) != 1) return;
    struct tm calendar = {};
    if (ASN1_TIME_to_tm(time.get(), &calendar) != 1) return;
    char date[32];
    int length = std::snprintf(date, sizeof(date), "%04d/%02d/%02d", calendar.tm_year + 1900,
                               calendar.tm_mon + 1, calendar.tm_mday);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(date)) return;
    CopyCut(out, outSize, date, static_cast<size_t>(length));
}

void GetTokenLabel(char* out, CK_SLOT_ID slotId) {
    if (out == nullptr) return;
    char label[kTokenLabelSize - 1];
    if (!ReadTokenLabel(slotId, label)) {
        CopyCut(out, kTokenLabelSize, kUnknownToken);
        return;
    }
    // Blank-padded by the token; the blanks stay.
    std::memcpy(out, label, sizeof(label));
    out[sizeof(label)] = '\0';
}

namespace {

// The name of an entry's certificate as its line begins.
void EntryName(const X509* certificate, char (&name)[kCommonNameSize]) {
    auto subject = SubjectLine(certificate);
    if (subject)
        ExtractCommonName(name, sizeof(name), subject.get());
    else
        CopyCut(name, sizeof(name), kUnknownCertificate);
}

// The longest middle part of a line: a date with what it says of the
// certificate.
constexpr size_t kMiddleSize = 80;

// "name: middle: label" into entryText. A line too long loses the end of the
// name, never the middle or the label that tell the entries apart.
void ComposeEntry(const char* name, const char* middle, CK_SLOT_ID slotId, char* entryText) {
    char label[kTokenLabelSize] = {};
    GetTokenLabel(label, slotId);
    char tail[kEntryTextSize];
    static_assert(2 + kMiddleSize - 1 + 2 + kTokenLabelSize - 1 < sizeof(tail),
                  "the middle and the label always fit the line");
    int tailLength = std::snprintf(tail, sizeof(tail), ": %.*s: %s",
                                   static_cast<int>(kMiddleSize - 1), middle, label);
    if (tailLength < 0) return;
    size_t nameRoom = kEntryTextSize - 1 - static_cast<size_t>(tailLength);
    size_t nameLength = std::strlen(name);
    if (nameLength > nameRoom) nameLength = nameRoom;
    std::memcpy(entryText, name, nameLength);
    std::memcpy(entryText + nameLength, tail, static_cast<size_t>(tailLength) + 1);
}

const char* StateWords(Validity validity) {
    switch (validity) {
        case Validity::kValid:
            return texts::kLineValidUntil;
        case Validity::kExpired:
            return texts::kLineExpired;
        case Validity::kNotYetValid:
            return texts::kLineNotYetValid;
        case Validity::kUnknown:
            break;
    }
    return texts::kLineDatesUnknown;
}

}  // namespace

void FormatCertificateEntry(const X509* certificate, CK_SLOT_ID slotId, char* entryText) {
    if (entryText == nullptr) return;
    char name[kCommonNameSize] = {};
    char date[kExpiryDateSize] = {};
    std::memset(entryText, 0, kEntryTextSize);
    EntryName(certificate, name);
    char notAfter[32];
    if (NotAfterText(certificate, notAfter, sizeof(notAfter)))
        FormatExpiryDate(date, sizeof(date), notAfter);
    else
        CopyCut(date, sizeof(date), kUnknownDate);
    static_assert(kExpiryDateSize <= kMiddleSize, "the date is the whole middle");
    ComposeEntry(name, date, slotId, entryText);
}

void FormatValidityEntry(const X509* certificate, CK_SLOT_ID slotId, Validity validity,
                         const char* date, char* entryText) {
    if (entryText == nullptr) return;
    char name[kCommonNameSize] = {};
    std::memset(entryText, 0, kEntryTextSize);
    EntryName(certificate, name);
    char middle[kMiddleSize];
    static_assert(sizeof(" ") + kValidityDateSize + 24 <= kMiddleSize, "the state and its date");
    if (validity == Validity::kUnknown || date == nullptr)
        CopyCut(middle, sizeof(middle), StateWords(Validity::kUnknown));
    else
        std::snprintf(middle, sizeof(middle), "%s %.*s", StateWords(validity),
                      static_cast<int>(kValidityDateSize - 1), date);
    ComposeEntry(name, middle, slotId, entryText);
}
