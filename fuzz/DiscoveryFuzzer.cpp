// The whole road over a token whose objects and every answer come from the
// input, through the signing core: discovery's counting and filling passes,
// the entry lines, then signing with the first readable certificate (login,
// key lookup, signature, issuer chain included). Each result must be one its
// function can give, no session or search may stay open, the library must be
// started by discovery and ended by signing unless the PIN was rejected,
// nothing may leak, and a failed signature must leave the caller's output and
// the table's certificate as they were.
#include <openssl/x509.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/Check.h"
#include "fuzz/HostileToken.h"
#include "session/ListPresentation.h"
#include "signing/Discovery.h"
#include "signing/Signing.h"
#include "signing/TokenLibrary.h"
#include "token/CertificateObject.h"
#include "token/CertificateSearch.h"
#include "token/IssuerLookup.h"
#include "token/KeyLookup.h"

using fuzzing::OneOf;

namespace {

constexpr const char kText[] = "Pay 100 to Jane Doe.\r\n";
constexpr CK_ULONG kMostEntries = 20 * kHandlesPerSlot;

bool IsBase64(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        bool padding = c == '=' && i + 2 >= length;
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || padding))
            return false;
    }
    return true;
}

// What discovery told, in order.
class Notices : public DiscoveryNotices {
  public:
    void UnreadableCertificate(CK_SLOT_ID slot, ResultCode code) override {
        FUZZ_CHECK(OneOf(code, {RC_INVALID_CERTIFICATE, RC_OBJECT_SEARCH_FAILED}));
        slots.push_back(slot);
    }
    std::vector<CK_SLOT_ID> slots;
};

void Sign(TokenLibraryUse& library, const CertificateEntry& entry, CertificateKind kind,
          size_t inputSize) {
    // Room for every certificate of the input in the chain, in base64.
    std::vector<char> output(2 * inputSize + 16384, '#');
    int outputLength = -7;
    HostRequest request;
    request.kind = kind;
    request.text = kText;
    request.textLength = sizeof(kText) - 1;
    request.signature = output.data();
    request.signatureLength = &outputLength;
    SigningResult result = SignWithEntry(entry, request, "1234");
    FUZZ_CHECK(OneOf(result.code, {RC_OK, RC_OPEN_SESSION_FAILED, RC_PIN_INCORRECT, RC_PIN_LOCKED,
                                   RC_PIN_NOT_INITIALIZED, RC_OBJECT_SEARCH_FAILED, RC_INVALID_CARD,
                                   RC_NO_KEY_FOUND, RC_BAD_ARGUMENT, RC_SIGNER_SETUP_FAILED,
                                   RC_DATA_INIT_FAILED, RC_SIGN_FAILED}));
    FUZZ_CHECK(!fuzzing::HostileTokenHasOpenSessions());
    if (result.end == SigningEnd::kPinRejected) FUZZ_CHECK(result.code == RC_PIN_INCORRECT);
    if (result.end == SigningEnd::kPinBlocked) FUZZ_CHECK(result.code == RC_PIN_LOCKED);
    // An attempt leaves the library to the session's use of it, for the next
    // attempt; the end of the use finalizes it.
    FUZZ_CHECK(fuzzing::HostileTokenInitialised());
    library.End();
    FUZZ_CHECK(!fuzzing::HostileTokenInitialised());
    FUZZ_CHECK(entry.Readable());
    if (result.code == RC_OK) {
        FUZZ_CHECK(outputLength > 0 && outputLength % 4 == 0);
        FUZZ_CHECK(static_cast<size_t>(outputLength) < output.size());
        FUZZ_CHECK(std::strlen(output.data()) == static_cast<size_t>(outputLength));
        FUZZ_CHECK(IsBase64(output.data(), static_cast<size_t>(outputLength)));
    } else {
        FUZZ_CHECK(outputLength == -7);
        for (char c : output) FUZZ_CHECK(c == '#');
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    fuzzing::InputReader input(data, size);
    // The first byte's top bit picks the kind; its low bits are the slot count.
    CertificateKind kind =
        size > 0 && (data[0] & 0x80) ? kUtilityCertificate : kIdentityCertificate;
    fuzzing::InstallHostileToken(input);

    CertificateTable table;
    Notices notices;
    TokenLibraryUse library;
    ResultCode found = DiscoverCertificates(library, kind, ListedKeys::kAllButEc, table, notices);
    FUZZ_CHECK(OneOf(found, {RC_OK, RC_SLOT_LIST_FAILED, RC_NO_READER, RC_OPEN_SESSION_FAILED,
                             RC_SLOT_INFO_FAILED, RC_NO_CERTIFICATES}));
    FUZZ_CHECK((found == RC_OK) == !table.empty());
    FUZZ_CHECK(table.size() <= kMostEntries);
    FUZZ_CHECK(fuzzing::HostileTokenInitialised());
    FUZZ_CHECK(!fuzzing::HostileTokenHasOpenSessions());

    const CertificateEntry* signer = nullptr;
    std::vector<CK_SLOT_ID> unreadable;
    for (const CertificateEntry& entry : table) {
        // An unreadable entry has no certificate and handle 0.
        FUZZ_CHECK(entry.Readable() == (entry.object != CK_INVALID_HANDLE));
        if (!entry.Readable()) unreadable.push_back(entry.slot);
        char line[kEntryTextSize];
        FormatCertificateEntry(entry.certificate.get(), entry.slot, line);
        FUZZ_CHECK(std::strlen(line) < kEntryTextSize);
        if (signer == nullptr && entry.Readable()) signer = &entry;
    }
    // Every unreadable entry was told of, in table order, and nothing else.
    if (found == RC_OK) FUZZ_CHECK(notices.slots == unreadable);
    if (signer == nullptr) {
        library.End();
        FUZZ_CHECK(!fuzzing::HostileTokenInitialised());
        return 0;
    }
    Sign(library, *signer, kind, size);
    return 0;
}
