// The texts the signing window shows: the display copy of the host's text and
// one entry line per certificate of the table.
#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <memory>

#include "session/CertificateFacts.h"
#include "token/Pkcs11.h"

constexpr size_t kEntryTextSize = 299;  // at most 298 characters and the NUL
constexpr size_t kCommonNameSize = 256;
constexpr size_t kExpiryDateSize = 11;
constexpr size_t kTokenLabelSize = 33;

// "name: date: label" of one table entry into entryText (kEntryTextSize bytes).
// A null certificate (one that could not be read) reads "Unknown Certificate".
void FormatCertificateEntry(const X509* certificate, CK_SLOT_ID slotId, char* entryText);

// The second interface's line of an entry: "name: state date: label", where
// the state says whether the certificate is valid ("valid until", or that it
// has expired or is not yet valid) and `date` is the date it names, as the
// signer writes dates (at most kValidityDateSize - 1 bytes are taken).
constexpr size_t kValidityDateSize = 48;
void FormatValidityEntry(const X509* certificate, CK_SLOT_ID slotId, Validity validity,
                         const char* date, char* entryText);

// The text after the first "CN=" of a one-line subject, cut at its first comma.
void ExtractCommonName(char* out, size_t outSize, const char* subjectLine);

// An ASN.1 notAfter time string (UTCTime or GeneralizedTime) as "YYYY/MM/DD";
// "Unknown" when it cannot be read.
void FormatExpiryDate(char* out, size_t outSize, const char* notAfter);

// The 32-byte label of the token in the slot, blanks kept, and a NUL
// (kTokenLabelSize bytes); "Unknown Token" when it cannot be read.
void GetTokenLabel(char* out, CK_SLOT_ID slotId);
