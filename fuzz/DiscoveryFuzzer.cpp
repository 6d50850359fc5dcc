// The whole road over a token whose objects and every answer come from the
// input: the counting and filling passes of discovery, the entry lines, the key
// lookup on the first readable certificate and the signature with it (issuer
// chain included). Each result must be one its function can give, no session
// or search may stay open, nothing may leak, and a failed signature must leave
// the caller's output and certificate as they were.
#include <openssl/x509.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/Check.h"
#include "fuzz/HostileToken.h"
#include "pkcs7/Pkcs7.h"
#include "session/ListPresentation.h"
#include "token/IdentityKey.h"
#include "token/TokenLibraryBinding.h"

using fuzzing::OneOf;

namespace {

constexpr const char kText[] = "Pay 100 to Jane Doe.\r\n";
constexpr CK_ULONG kMostEntries = 20 * kHandlesPerSlot;

struct Table {
    explicit Table(CK_ULONG size)
        : slots(size, 0), certificates(size, nullptr), handles(size, 0), flags(size, -1) {}
    ~Table() {
        for (X509* certificate : certificates) X509_free(certificate);
    }
    std::vector<CK_SLOT_ID> slots;
    std::vector<X509*> certificates;
    std::vector<CK_OBJECT_HANDLE> handles;
    std::vector<int> flags;
};

bool IsBase64(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        bool padding = c == '=' && i + 2 >= length;
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || padding))
            return false;
    }
    return true;
}

void Sign(const Table& table, CK_ULONG entry, int mode, int identityPin, size_t inputSize) {
    CK_SESSION_HANDLE session = 0;
    if (tokenLibrary.C_OpenSession(table.slots[entry], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                   nullptr, &session) != CKR_OK)
        return;
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    ResultCode found = FindIdentityKey(session, &key, table.handles[entry], mode);
    FUZZ_CHECK(OneOf(found, {RC_OK, RC_OBJECT_SEARCH_FAILED, RC_INVALID_CARD, RC_NO_KEY_FOUND}));
    if (found == RC_OK) {
        // Room for every certificate of the input in the chain, in base64.
        std::vector<char> output(2 * inputSize + 16384, '#');
        int outputLength = -7;
        X509* certificate = table.certificates[entry];
        X509_up_ref(certificate);  // the builder drops one reference on success
        ResultCode signed_ = GetPkcs7Signature(
            "1234", session, &key, certificate, reinterpret_cast<const unsigned char*>(kText),
            sizeof(kText) - 1, output.data(), &outputLength, identityPin);
        FUZZ_CHECK(OneOf(
            signed_, {RC_OK, RC_BAD_ARGUMENT, RC_PIN_INCORRECT, RC_SIGNER_SETUP_FAILED,
                      RC_DATA_INIT_FAILED, RC_SIGN_FAILED, RC_PIN_NOT_INITIALIZED, RC_PIN_LOCKED}));
        if (signed_ == RC_OK) {
            FUZZ_CHECK(outputLength > 0 && outputLength % 4 == 0);
            FUZZ_CHECK(static_cast<size_t>(outputLength) < output.size());
            FUZZ_CHECK(std::strlen(output.data()) == static_cast<size_t>(outputLength));
            FUZZ_CHECK(IsBase64(output.data(), static_cast<size_t>(outputLength)));
        } else {
            FUZZ_CHECK(outputLength == -7);
            for (char c : output) FUZZ_CHECK(c == '#');
            X509_free(certificate);
        }
    }
    tokenLibrary.C_CloseSession(session);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    fuzzing::InputReader input(data, size);
    // The first byte's top bit picks the kind; its low bits are the slot count.
    int kind = size > 0 && (data[0] & 0x80) ? kUtilityCertificate : kIdentityCertificate;
    fuzzing::InstallHostileToken(input);

    CK_ULONG count = 99;
    ResultCode counted = LoadIdentityCerts(nullptr, nullptr, nullptr, &count, nullptr, kind);
    FUZZ_CHECK(OneOf(counted, {RC_OK, RC_SLOT_LIST_FAILED, RC_NO_READER, RC_OPEN_SESSION_FAILED,
                               RC_SLOT_INFO_FAILED}));
    FUZZ_CHECK(count <= kMostEntries);
    FUZZ_CHECK(!fuzzing::HostileTokenHasOpenSessions());
    if (counted != RC_OK || count == 0) return 0;

    Table table(count);
    int* flags = table.flags.data();
    CK_ULONG filled = 99;
    ResultCode fill = LoadIdentityCerts(table.slots.data(), table.certificates.data(),
                                        table.handles.data(), &filled, &flags, kind, count);
    FUZZ_CHECK(OneOf(fill, {RC_OK, RC_SLOT_LIST_FAILED, RC_NO_READER, RC_OPEN_SESSION_FAILED,
                            RC_SLOT_INFO_FAILED}));
    FUZZ_CHECK(filled <= count);
    FUZZ_CHECK(!fuzzing::HostileTokenHasOpenSessions());
    if (fill != RC_OK) return 0;

    CK_ULONG signer = filled;
    for (CK_ULONG i = 0; i < filled; ++i) {
        // An unreadable entry has no certificate and handle 0.
        FUZZ_CHECK((table.certificates[i] == nullptr) == (table.handles[i] == CK_INVALID_HANDLE));
        char entry[kEntryTextSize];
        FormatCertificateEntry(table.certificates[i], table.slots[i], entry);
        FUZZ_CHECK(std::strlen(entry) < kEntryTextSize);
        if (signer == filled && table.certificates[i] != nullptr) signer = i;
    }
    if (signer == filled) return 0;
    int mode = table.flags[signer] == 0
                   ? ById
                   : (kind == kIdentityCertificate ? IdentityMarked : UtilityMarked);
    int identityPin = kind == kIdentityCertificate && table.flags[signer] != 0 ? 1 : 0;
    Sign(table, signer, mode, identityPin, size);
    FUZZ_CHECK(!fuzzing::HostileTokenHasOpenSessions());
    return 0;
}
