#include "tests/faults/Road.h"

#include <gtest/gtest.h>
#include <openssl/pkcs7.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "signing/Discovery.h"
#include "signing/Signing.h"
#include "signing/TokenLibrary.h"
#include "tests/support/Signatures.h"

#if defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
#include <sanitizer/lsan_interface.h>
#define PENMARK_HAVE_LSAN 1
#endif

namespace faults {
namespace {

constexpr char kUntouched = '#';
constexpr int kUntouchedLength = -7;
// Room for a chain of 16 certificates of any test key size, in base64.
constexpr size_t kOutputRoom = 256 * 1024;

ResultCode Sign(const CertificateEntry& entry, CertificateKind kind, const std::string& pin,
                const std::string& text, RoadOutcome& outcome) {
    std::vector<char> output(kOutputRoom, kUntouched);
    int length = kUntouchedLength;
    HostRequest request;
    request.kind = kind;
    request.text = text.data();
    request.textLength = text.size();
    request.signature = output.data();
    request.signatureLength = &length;
    // After a rejected PIN the session would wait for another; the road ends
    // there, as a cancelled session does.
    SigningResult result = SignWithEntry(entry, request, pin.c_str());
    if (result.code == RC_OK) {
        outcome.signature.assign(output.data(), std::strlen(output.data()));
        outcome.untouched = false;
        test_support::Pkcs7 p7 =
            test_support::ParsePkcs7(test_support::DecodeBase64(outcome.signature));
        if (p7 && PKCS7_type_is_signed(p7.get()))
            outcome.chainLength = sk_X509_num(p7->d.sign->cert);
    } else {
        outcome.untouched =
            length == kUntouchedLength &&
            std::all_of(output.begin(), output.end(), [](char c) { return c == kUntouched; });
    }
    return result.code;
}

}  // namespace

RoadOutcome RunRoad(CertificateKind kind, const std::string& pin, const std::string& text) {
    RoadOutcome outcome;
    test_support::RecordedNotices notices;
    CertificateTable table;
    // Every ending of the road ends the library's use, as every ending of a session does.
    TokenLibraryUse library;
    outcome.code = DiscoverCertificates(library, kind, ListedKeys::kAllButEc, table, notices);
    outcome.entries = static_cast<CK_ULONG>(table.size());
    outcome.notices = notices.told;
    if (outcome.code == RC_OK && table[0].Readable()) {
        outcome.code = Sign(table[0], kind, pin, text, outcome);
        return outcome;
    }
    if (outcome.code == RC_OK) {
        // Entries are told of in table order: the first notice is the first entry's.
        EXPECT_FALSE(notices.told.empty()) << "the first entry cannot be read; nobody was told";
        if (!notices.told.empty()) outcome.code = notices.told.front().code;
    }
    return outcome;
}

int LeaksNow() {
#ifdef PENMARK_HAVE_LSAN
    return __lsan_do_recoverable_leak_check();
#else
    return 0;
#endif
}

}  // namespace faults
