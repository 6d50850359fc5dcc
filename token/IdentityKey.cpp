#include "token/IdentityKey.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/Platform.h"
#include "token/CryptoLibrary.h"
#include "token/TokenCalls.h"
#include "trace/Trace.h"

namespace {

constexpr const char* kModule = "IdentityKey";
constexpr CK_ULONG kSlotListSize = 20;

// A session opened for one slot's turn, closed when the turn ends.
class SlotSession {
  public:
    explicit SlotSession(CK_SESSION_HANDLE session) : session_(session) {}
    ~SlotSession() { tokenLibrary.C_CloseSession(session_); }
    SlotSession(const SlotSession&) = delete;
    SlotSession& operator=(const SlotSession&) = delete;

  private:
    CK_SESSION_HANDLE session_;
};

// The key flag of a certificate: whether the token holds a vendor-marked
// identity key with its own PIN, and for a utility certificate its own mark.
bool ProbeKeyFlag(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE certificate, CertificateKind kind) {
    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    CK_BBOOL identityKey = CK_TRUE, ownPin = CK_TRUE;
    CK_ATTRIBUTE probe[] = {Attribute(CKA_CLASS, keyClass),
                            Attribute(CKA_IDENTITY_KEY, identityKey),
                            Attribute(CKA_OWN_PIN, ownPin)};
    ObjectSearch search(session);
    if (search.Start(probe, std::size(probe)) != CKR_OK) return false;
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    CK_ULONG found = 0;
    // One object asked for: any other count is no answer.
    if (search.Next(&key, &found) != CKR_OK || found != 1) return false;
    if (kind == kIdentityCertificate) return true;
    // The mark is read into a 4-byte cell preset to 0, whatever the read returns.
    std::uint32_t mark = 0;
    CK_ATTRIBUTE utility = {CKA_UTILITY_KEY, &mark, sizeof(mark)};
    tokenLibrary.C_GetAttributeValue(session, certificate, &utility, 1);
    return mark != 0;
}

// A search of every certificate object of the session.
CK_RV StartCertificateSearch(ObjectSearch& search) {
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE certificates[] = {Attribute(CKA_CLASS, certificateClass)};
    return search.Start(certificates, std::size(certificates));
}

// Whether the slot's token says it was never initialised (a standard module
// lists such a slot, and refuses a session on it). Asked only once the
// session was refused, so a token that opens costs no call.
bool TokenNotInitialised(CK_SLOT_ID slot) {
    CK_TOKEN_INFO info = {};
    return tokenLibrary.C_GetTokenInfo(slot, &info) == CKR_OK &&
           (info.flags & CKF_TOKEN_INITIALIZED) == 0;
}

// One certificate object of the slot as a table entry; an unreadable one keeps
// only its slot, and the user is told.
CertificateEntry ReadEntry(CK_SESSION_HANDLE session, CK_SLOT_ID slot, CK_OBJECT_HANDLE object,
                           CertificateKind kind, DiscoveryNotices* notices) {
    CertificateEntry entry;
    entry.slot = slot;
    ResultCode read = LoadX509Cert(session, object, entry.certificate);
    if (read == RC_OK)
        entry.object = object;
    else if (notices != nullptr)
        notices->UnreadableCertificate(slot, read);
    // Without the identity-PIN functions no key is taken for one with its own
    // PIN: every key is found by CKA_ID and logged in to.
    entry.markedKey = HasIdentityPinFunctions(&tokenLibrary) && ProbeKeyFlag(session, object, kind);
    return entry;
}

}  // namespace

ResultCode LoadIdentityCerts(CertificateTable* table, CK_ULONG* count, CertificateKind kind,
                             CK_ULONG capacity, DiscoveryNotices* notices) {
    ResultCode result = RC_OK;
    TracedFunction trace(kModule, "LoadIdentityCerts", &result);
    InitialiseCryptoLibrary();  // before the first certificate is parsed
    bool filling = table != nullptr;
    if (count != nullptr) *count = 0;
    if (count == nullptr) {
        trace.Message("LoadIdentityCerts:: Bad Argument\n");
        return result = RC_BAD_ARGUMENT;
    }

    CK_SLOT_ID slots[kSlotListSize] = {};
    CK_ULONG slotCount = kSlotListSize;
    // A count above the room given is a list the library could not give: the
    // cells beyond what it wrote hold no slot.
    if (tokenLibrary.C_GetSlotList(CK_TRUE, slots, &slotCount) != CKR_OK ||
        slotCount > kSlotListSize) {
        trace.Message("LoadIdentityCerts:: C_GetSlotList Failed\n");
        return result = RC_SLOT_LIST_FAILED;
    }
    if (slotCount == 0) {
        trace.Message("LoadIdentityCerts:: No Reader Found\n");
        return result = RC_NO_READER;
    }

    for (CK_ULONG s = 0; s < slotCount; ++s) {
        CK_SLOT_ID slot = slots[s];
        CK_SLOT_INFO info = {};
        CK_RV rv = tokenLibrary.C_GetSlotInfo(slot, &info);
        if (rv == CKR_DEVICE_ERROR || rv == CKR_DEVICE_MEMORY) {
            trace.Message("LoadIdentityCerts:: C_GetSlotInfo Failed\n");
            return result = RC_SLOT_INFO_FAILED;
        }
        CK_SESSION_HANDLE session = 0;
        if (tokenLibrary.C_OpenSession(slot, CKF_RW_SESSION | CKF_SERIAL_SESSION, nullptr, nullptr,
                                       &session) != CKR_OK) {
            if (TokenNotInitialised(slot)) continue;  // it holds nothing to list
            trace.Message("LoadIdentityCerts:: C_OpenSession Failed\n");
            return result = RC_OPEN_SESSION_FAILED;
        }
        SlotSession open(session);
        CK_OBJECT_HANDLE handles[kHandlesPerSlot] = {};
        if (FindIdentityCert(session, handles, kind) != RC_OK) continue;

        for (int h = 0; h < kHandlesPerSlot && handles[h] != CK_INVALID_HANDLE; ++h) {
            if (filling && *count >= capacity) break;  // the tokens changed since the count
            if (filling) table->push_back(ReadEntry(session, slot, handles[h], kind, notices));
            ++*count;
        }
    }
    return result;
}

ResultCode FindIdentityCert(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* handles,
                            CertificateKind kind) {
    ResultCode result = RC_OK;
    TracedFunction trace(kModule, "FindIdentityCert", &result);
    ObjectSearch search(session);
    if (StartCertificateSearch(search) != CKR_OK) {
        trace.Message("FindIdentityCert:: C_FindObjectsInit Failed\n");
        return result = RC_OBJECT_SEARCH_FAILED;
    }
    int stored = 0;
    SearchWalk walk = WalkSearch(search, [&](CK_OBJECT_HANDLE object) {
        // Handle 0 is never an object; beyond the room of one slot, the rest is passed over.
        if (object != CK_INVALID_HANDLE && stored < kHandlesPerSlot &&
            isTrelionCert(session, object, kind))
            handles[stored++] = object;
        return true;
    });
    if (walk == SearchWalk::kFailed) {
        trace.Message("FindIdentityCert:: C_FindObjects Failed\n");
        return result = RC_OBJECT_SEARCH_FAILED;
    }
    trace.Message("FindIdentityCert:: No Trelion Certificate Found\n");
    return result = stored > 0 ? RC_OK : RC_NO_CERTIFICATE_FOUND;
}

ResultCode FindIdentityKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* key,
                           CK_OBJECT_HANDLE certificateObject, KeyLookupMode mode,
                           bool* certificateGone) {
    ResultCode result = RC_OK;
    TracedFunction trace(kModule, "FindIdentityKey", &result);
    if (certificateGone != nullptr) *certificateGone = false;
    std::vector<unsigned char> id;
    switch (ReadAttribute(session, certificateObject, CKA_ID, id)) {
        case AttributeRead::kOk:
            break;
        case AttributeRead::kAllocationFailed:
            trace.Message("FindIdentityKey:: malloc Failed\n");
            return result = RC_OBJECT_SEARCH_FAILED;
        case AttributeRead::kObjectGone:
            if (certificateGone != nullptr) *certificateGone = true;
            trace.Message("FindIdentityKey:: pC_GetAttributeValue Failed\n");
            return result = RC_OBJECT_SEARCH_FAILED;
        case AttributeRead::kReadFailed:
            trace.Message("FindIdentityKey:: pC_GetAttributeValue Failed\n");
            return result = RC_OBJECT_SEARCH_FAILED;
    }

    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    CK_BBOOL marked = CK_TRUE;
    CK_ATTRIBUTE byClass = Attribute(CKA_CLASS, keyClass);
    CK_ATTRIBUTE byId = {CKA_ID, id.empty() ? nullptr : id.data(),
                         static_cast<CK_ULONG>(id.size())};
    std::vector<CK_ATTRIBUTE> keyTemplate;
    if (mode == IdentityMarked)
        keyTemplate = {byClass, Attribute(CKA_IDENTITY_KEY, marked)};
    else if (mode == UtilityMarked)
        keyTemplate = {byClass, byId, Attribute(CKA_UTILITY_KEY, marked)};
    else
        keyTemplate = {byClass, byId};

    ObjectSearch search(session);
    if (search.Start(keyTemplate.data(), static_cast<CK_ULONG>(keyTemplate.size())) != CKR_OK) {
        trace.Message("FindIdentityKey:: pC_FindObjectsInit Failed\n");
        return result = RC_OBJECT_SEARCH_FAILED;
    }
    CK_ULONG found = 0;
    if (search.Next(key, &found) != CKR_OK) {
        trace.Message("FindIdentityKey:: pC_FindObjects Failed\n");
        return result = RC_OBJECT_SEARCH_FAILED;
    }
    search.Close();
    if (found == 0) {
        trace.Message("FindIdentityKey:: No Identity key Found\n");
        return result = RC_NO_KEY_FOUND;
    }
    if (found != 1) {
        trace.Message("FindIdentityKey:: Invalid Trelion Card\n");
        return result = RC_INVALID_CARD;
    }
    return result;
}

ResultCode FindCertificateObject(CK_SESSION_HANDLE session, const X509& certificate,
                                 CK_OBJECT_HANDLE* object) {
    ResultCode result = RC_OK;
    TracedFunction trace(kModule, "FindCertificateObject", &result);
    *object = CK_INVALID_HANDLE;
    unsigned char* der = nullptr;
    int length = i2d_X509(&certificate, &der);
    OwnedBytes owned(der);
    if (length <= 0) return result = RC_OBJECT_SEARCH_FAILED;
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE byValue[] = {Attribute(CKA_CLASS, certificateClass),
                              {CKA_VALUE, der, static_cast<CK_ULONG>(length)}};
    ObjectSearch search(session);
    CK_ULONG found = 0;
    if (search.Start(byValue, std::size(byValue)) != CKR_OK ||
        search.Next(object, &found) != CKR_OK || found != 1) {
        *object = CK_INVALID_HANDLE;
        trace.Message("FindCertificateObject:: Certificate Not Found\n");
        return result = RC_OBJECT_SEARCH_FAILED;
    }
    return result;
}

ResultCode LoadIdentityIssuerCert(CK_SESSION_HANDLE session, OwnedX509& issuer,
                                  const X509_NAME* wantedName, const X509_NAME** issuerName) {
    ResultCode result = RC_OK;
    TracedFunction trace(kModule, "LoadIdentityIssuerCert", &result);
    issuer.reset();
    *issuerName = nullptr;
    ObjectSearch search(session);
    if (StartCertificateSearch(search) != CKR_OK) {
        trace.Message("LoadIdentityIssuerCert:: pC_FindObjectsInit Failed\n");
        return result = RC_OBJECT_SEARCH_FAILED;
    }
    OwnedX509 candidate;
    bool unreadable = false;
    SearchWalk walk = WalkSearch(search, [&](CK_OBJECT_HANDLE object) {
        if (LoadX509Cert(session, object, candidate) != RC_OK) {
            unreadable = true;
            return false;
        }
        return X509_NAME_cmp(X509_get_subject_name(candidate.get()), wantedName) != 0;
    });
    search.Close();
    if (walk == SearchWalk::kFailed) {
        trace.Message("LoadIdentityIssuerCert:: pC_FindObjects Failed\n");
        return result = RC_OBJECT_SEARCH_FAILED;
    }
    if (walk == SearchWalk::kEnded) {
        trace.Message("LoadIdentityIssuerCert:: pC_FindObjects No object found\n");
        return result = RC_NO_ISSUER_CERTIFICATE;
    }
    if (unreadable) {
        trace.Message("LoadIdentityIssuerCert:: Invalid Cert\n");
        return result = RC_INVALID_ISSUER_CERTIFICATE;
    }
    issuer = std::move(candidate);
    *issuerName = X509_get_issuer_name(issuer.get());
    return result;
}
