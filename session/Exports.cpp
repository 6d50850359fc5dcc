// The exports of Penmark.dll: the boundary no exception crosses.
#include "penmark.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "crypto/Digests.h"
#include "pkcs7/Pkcs7.h"
#include "session/PleaseWait.h"
#include "session/SigningSession.h"
#include "session/WindowRequest.h"
#include "session/Texts.h"
#include "signing/Request.h"

namespace {

// Shared body of the two exports that write into the caller's own buffer; they differ only in the
// certificate kind and in the name, which is used solely as the text of the box shown after an
// exception.
int RunExport(const char* name, const char* text, const char* fileName, char* signature,
              int* signatureLength, CertificateKind kind) {
    try {
        return RunSigningSession(text, fileName, signature, signatureLength, kind);
    } catch (...) {
        MessageBoxA(nullptr, name, texts::kUnhandledCaption, MB_OK);
        // The caller gets an empty string and a zero length, whatever the session had written
        // before it threw; a non-null buffer therefore needs room for at least one character.
        if (signature != nullptr) signature[0] = '\0';
        if (signatureLength != nullptr) *signatureLength = 0;
        return RC_INTERNAL_ERROR;
    }
}

// Every flag bit SignText accepts. A new flag must be added here too, or requests that set it are
// refused.
constexpr unsigned int kKnownFlags = PENMARK_FLAG_UTF8_TEXT | PENMARK_FLAG_SIGNING_CERTIFICATE_V2 |
                                     PENMARK_FLAG_DER_OUTPUT | PENMARK_FLAG_RSA_PSS |
                                     PENMARK_FLAG_ALLOW_EXPIRED;

// A request of the first version ends before the requester: its host knows
// no later field, and none is read.
constexpr size_t kFirstRequestSize = offsetof(PENMARK_SIGN_REQUEST, requester);

// The most bytes a request's requester or language may hold, its NUL not counted.
constexpr size_t kRequestTextLimit = 1024;

// Whether a text of the request is null or at most kRequestTextLimit bytes;
// no byte after the limit's is read.
bool WithinLimit(const char* text) {
    // memchr reads in order and stops at the NUL.
    return text == nullptr || std::memchr(text, '\0', kRequestTextLimit + 1) != nullptr;
}

// The signature in memory of the process heap, as PenmarkFreeSignature frees it.
ResultCode HandOver(const std::vector<unsigned char>& der, bool asDer, unsigned char** signature,
                    unsigned int* signatureLength) {
    // Base64 turns each started group of three bytes into four characters: 100 bytes make 34
    // groups, so 136 characters, while 99 bytes make 33 and 132.
    size_t length = asDer ? der.size() : 4 * ((der.size() + 2) / 3);
    // Keeps the length within the unsigned int handed back, and length + 1 below from wrapping to
    // zero where size_t has 32 bits.
    if (length >= 0xFFFFFFFFu) return RC_OUT_OF_MEMORY;
    auto* memory = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, length + 1));
    if (memory == nullptr) return RC_OUT_OF_MEMORY;
    if (asDer) {
        if (!der.empty()) std::memcpy(memory, der.data(), der.size());
        // The extra byte is a zero after the DER, not counted in the reported length.
        memory[length] = 0;
    } else {
        base64_encode(der.data(), der.data() + der.size(), reinterpret_cast<char*>(memory));
    }
    *signature = memory;
    *signatureLength = static_cast<unsigned int>(length);
    return RC_OK;
}

// Checks the whole request and translates it before the session runs, so a refused request opens
// no window. The signature is gathered in a local vector and copied to the heap only after
// success.
ResultCode SignText(const PENMARK_SIGN_REQUEST* request, unsigned char** signature,
                    unsigned int* signatureLength) {
    // Cleared before any check, so that every error return leaves a null signature and a zero
    // length in whichever outputs were given.
    if (signature != nullptr) *signature = nullptr;
    if (signatureLength != nullptr) *signatureLength = 0;
    if (request == nullptr || signature == nullptr || signatureLength == nullptr)
        return RC_BAD_ARGUMENT;
    const bool current = request->size == sizeof(PENMARK_SIGN_REQUEST);
    // Only the two exact sizes are accepted; one between them or above the current one is refused
    // before any other field is read.
    if (!current && request->size != kFirstRequestSize) return RC_UNKNOWN_REQUEST_SIZE;
    // An empty text still needs a non-null pointer, even with a textLength of 0.
    if (request->text == nullptr) return RC_BAD_ARGUMENT;
    HostRequest host;
    if (request->kind == PENMARK_KIND_IDENTITY)
        host.kind = kIdentityCertificate;
    else if (request->kind == PENMARK_KIND_UTILITY)
        host.kind = kUtilityCertificate;
    else
        return RC_BAD_REQUEST_FIELD;
    const DigestRow* digest = DigestOfHostCode(request->digest);
    // Unknown bits are refused rather than ignored, so a host learns that an option it asked for
    // would have no effect.
    if (digest == nullptr || (request->flags & ~kKnownFlags) != 0) return RC_BAD_REQUEST_FIELD;
    if (current) {
        if (!WithinLimit(request->requester) || !WithinLimit(request->language))
            return RC_BAD_REQUEST_FIELD;
        host.requester = request->requester;
        host.language = request->language;
    }
    host.options.digest = digest->digest;
    host.text = reinterpret_cast<const char*>(request->text);
    // The length comes from the host, not from a search for a NUL, so the text may hold NUL bytes.
    host.textLength = request->textLength;
    host.fileName = request->fileName;
    host.options.signingCertificateV2 = (request->flags & PENMARK_FLAG_SIGNING_CERTIFICATE_V2) != 0;
    host.options.outputLimit = kNoOutputLimit;
    host.signer.signatureRoom = kSignatureRoom4096;
    host.signer.rsaPss = (request->flags & PENMARK_FLAG_RSA_PSS) != 0;
    host.signer.ecKeys = true;
    host.followReaders = true;
    host.signerFacts = true;
    host.allowExpired = (request->flags & PENMARK_FLAG_ALLOW_EXPIRED) != 0;
    WindowRequest window;
    // Both choices are marked displays, which show the text past a NUL; kSystemCodePage would cut
    // it at the first one.
    window.display = (request->flags & PENMARK_FLAG_UTF8_TEXT) ? TextDisplay::kUtf8Marked
                                                               : TextDisplay::kSystemCodePageMarked;
    window.loginPin = PinEncoding::kUtf8;
    std::vector<unsigned char> der;
    // The session writes through this pointer, so the vector must outlive the call below.
    host.der = &der;
    ResultCode code = RunSigningSession(host, window);
    if (code != RC_OK) return code;
    return HandOver(der, (request->flags & PENMARK_FLAG_DER_OUTPUT) != 0, signature,
                    signatureLength);
}

}  // namespace

extern "C" {

int PENMARK_CDECL PenmarkSignText(const PENMARK_SIGN_REQUEST* request, unsigned char** signature,
                                  unsigned int* signatureLength) {
    try {
        return SignText(request, signature, signatureLength);
    } catch (...) {
        MessageBoxA(nullptr, texts::kUnhandledSignText, texts::kUnhandledCaption, MB_OK);
        // Set only once the signature was handed over, after which nothing throws.
        if (signature != nullptr) *signature = nullptr;
        if (signatureLength != nullptr) *signatureLength = 0;
        return RC_INTERNAL_ERROR;
    }
}

void PENMARK_CDECL PenmarkFreeSignature(unsigned char* signature) {
    // Must stay the same heap HandOver allocates from; null is accepted and does nothing.
    if (signature != nullptr) HeapFree(GetProcessHeap(), 0, signature);
}

int PENMARK_CDECL GetIdentityTextSignature(const char* text, const char* fileName, char* signature,
                                           int* signatureLength) {
    return RunExport(texts::kUnhandledIdentity, text, fileName, signature, signatureLength,
                     kIdentityCertificate);
}

int PENMARK_CDECL GetUtilityTextSignature(const char* text, const char* fileName, char* signature,
                                          int* signatureLength) {
    return RunExport(texts::kUnhandledUtility, text, fileName, signature, signatureLength,
                     kUtilityCertificate);
}

int PENMARK_CDECL PleaseWait(int milliseconds) {
    try {
        return ShowPleaseWait(milliseconds);
    } catch (...) {
        // An exception ends as a plain 0, with no box shown, unlike in the signing exports.
        return 0;
    }
}
}
