#include "tests/faults/Road.h"

#include <openssl/pkcs7.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "pkcs7/Pkcs7.h"
#include "tests/support/Signatures.h"
#include "token/IdentityKey.h"
#include "token/TokenLibraryBinding.h"

#if defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
#include <sanitizer/lsan_interface.h>
#define PENMARK_HAVE_LSAN 1
#endif

namespace faults {
namespace {

// The worker's table: four columns, the certificates owned until signed with.
struct Table {
    explicit Table(CK_ULONG size)
        : slots(size, 0), certificates(size, nullptr), handles(size, 0), flags(size, 0) {}
    ~Table() {
        for (X509* certificate : certificates) X509_free(certificate);
    }
    std::vector<CK_SLOT_ID> slots;
    std::vector<X509*> certificates;
    std::vector<CK_OBJECT_HANDLE> handles;
    std::vector<int> flags;
};

constexpr char kUntouched = '#';
constexpr int kUntouchedLength = -7;
// Room for a chain of 16 certificates of any test key size, in base64.
constexpr size_t kOutputRoom = 256 * 1024;

// The code in the last "Unable to read" box: what made the entry unusable.
ResultCode CodeShown(const test_support::MessageBoxes& boxes) {
    int code = RC_OK;
    for (const std::string& box : boxes.Shown()) {
        size_t at = box.rfind("The error code is ");
        if (at != std::string::npos) std::sscanf(box.c_str() + at, "The error code is %d", &code);
    }
    return static_cast<ResultCode>(code);
}

ResultCode Login(CK_SESSION_HANDLE session, const std::string& pin) {
    std::vector<CK_UTF8CHAR> bytes(pin.begin(), pin.end());
    switch (tokenLibrary.C_Login(session, CKU_USER, bytes.data(),
                                 static_cast<CK_ULONG>(bytes.size()))) {
        case CKR_OK:
        case CKR_USER_ALREADY_LOGGED_IN:
            return RC_OK;
        case CKR_PIN_LOCKED:
            return RC_PIN_LOCKED;
        case CKR_USER_PIN_NOT_INITIALIZED:
            return RC_PIN_NOT_INITIALIZED;
        default:
            return RC_PIN_INCORRECT;
    }
}

ResultCode Sign(Table& table, int kind, const std::string& pin, const std::string& text,
                RoadOutcome& outcome) {
    bool ownPin = kind == kIdentityCertificate && table.flags[0] != 0;
    int mode = table.flags[0] == 0
                   ? ById
                   : (kind == kIdentityCertificate ? IdentityMarked : UtilityMarked);
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (tokenLibrary.C_OpenSession(table.slots[0], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                   nullptr, &session) != CKR_OK)
        return RC_OPEN_SESSION_FAILED;
    struct Closer {
        CK_SESSION_HANDLE session;
        ~Closer() { tokenLibrary.C_CloseSession(session); }
    } closer{session};
    if (!ownPin) {
        if (ResultCode login = Login(session, pin); login != RC_OK) return login;
    }
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    if (ResultCode found = FindIdentityKey(session, &key, table.handles[0], mode); found != RC_OK)
        return found;

    std::vector<char> output(kOutputRoom, kUntouched);
    int length = kUntouchedLength;
    ResultCode result = GetPkcs7Signature(pin.c_str(), session, &key, table.certificates[0],
                                          reinterpret_cast<const unsigned char*>(text.data()),
                                          text.size(), output.data(), &length, ownPin ? 1 : 0);
    if (result == RC_OK) {
        table.certificates[0] = nullptr;  // the builder dropped the table's reference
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
    return result;
}

}  // namespace

RoadOutcome RunRoad(int kind, const std::string& pin, const std::string& text,
                    const test_support::MessageBoxes& boxes) {
    RoadOutcome outcome;
    CK_ULONG count = 0;
    outcome.code = LoadIdentityCerts(nullptr, nullptr, nullptr, &count, nullptr, kind);
    if (outcome.code != RC_OK) return outcome;
    if (count == 0) {
        outcome.code = RC_NO_CERTIFICATES;
        return outcome;
    }
    Table table(count);
    int* flags = table.flags.data();
    outcome.code = LoadIdentityCerts(table.slots.data(), table.certificates.data(),
                                     table.handles.data(), &count, &flags, kind, count);
    outcome.entries = count;
    if (outcome.code != RC_OK) return outcome;
    if (count == 0) {
        outcome.code = RC_NO_CERTIFICATES;
        return outcome;
    }
    if (table.certificates[0] == nullptr) {
        outcome.code = CodeShown(boxes);
        return outcome;
    }
    outcome.code = Sign(table, kind, pin, text, outcome);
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
