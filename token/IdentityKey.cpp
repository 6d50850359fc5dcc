#include "token/IdentityKey.h"

#include <cstdint>
#include <cstdio>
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
int ProbeKeyFlag(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE certificate, int kind) {
    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    CK_BBOOL identityKey = CK_TRUE, ownPin = CK_TRUE;
    CK_ATTRIBUTE probe[] = {Attribute(CKA_CLASS, keyClass), Attribute(CKA_IDENTITY_KEY, identityKey),
                            Attribute(CKA_OWN_PIN, ownPin)};
    ObjectSearch search(session);
    if (search.Start(probe, 3) != CKR_OK) return 0;
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    CK_ULONG found = 0;
    // One object asked for: any other count is no answer.
    if (search.Next(&key, &found) != CKR_OK || found != 1) return 0;
    if (kind == kIdentityCertificate) return 1;
    // The mark is read into a 4-byte cell preset to 0, whatever the read returns.
    std::uint32_t mark = 0;
    CK_ATTRIBUTE utility = {CKA_UTILITY_KEY, &mark, sizeof(mark)};
    tokenLibrary.C_GetAttributeValue(session, certificate, &utility, 1);
    return static_cast<int>(mark);
}

// A search of every certificate object of the session.
CK_RV StartCertificateSearch(ObjectSearch& search) {
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE certificates[] = {Attribute(CKA_CLASS, certificateClass)};
    return search.Start(certificates, 1);
}

void ShowUnreadableCertificate(CK_SLOT_ID slot, ResultCode code) {
    char text[128];
    std::snprintf(text, sizeof(text), "Unable to read Trelion Certificate from slot %lu\nThe error code is %d",
                  static_cast<unsigned long>(slot), code);
    platform::ShowMessageBox(nullptr, text, "Trelion Signing Interface",
                             platform::kMessageIconInformation | platform::kMessageTopmost |
                                 platform::kMessageSystemModal);
}

// Whether a slot's turn ends the whole enumeration, and with which code.
struct SlotOutcome {
    bool stop;
    ResultCode code;
};

}  // namespace

ResultCode LoadIdentityCerts(CK_SLOT_ID* slotIds, X509** certificates,
                             CK_OBJECT_HANDLE* objectHandles, CK_ULONG* count, int** keyFlags,
                             int kind, CK_ULONG capacity) {
    ResultCode result = RC_OK;
    TracedFunction trace(kModule, "LoadIdentityCerts", &result);
    InitialiseCryptoLibrary();  // before the first certificate is parsed
    bool filling = slotIds && certificates && objectHandles;
    bool counting = !slotIds && !certificates && !objectHandles;
    if (count != nullptr) *count = 0;
    if (count == nullptr || (!filling && !counting)) {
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
            trace.Message("LoadIdentityCerts:: C_OpenSession Failed\n");
            return result = RC_OPEN_SESSION_FAILED;
        }
        SlotSession open(session);
        CK_OBJECT_HANDLE handles[kHandlesPerSlot] = {};
        if (FindIdentityCert(session, handles, kind) != RC_OK) continue;

        for (int h = 0; h < kHandlesPerSlot && handles[h] != CK_INVALID_HANDLE; ++h) {
            CK_ULONG index = *count;
            if (filling && index >= capacity) break;  // the tokens changed since the count
            if (filling) {
                slotIds[index] = slot;
                certificates[index] = nullptr;
                objectHandles[index] = CK_INVALID_HANDLE;
                X509* certificate = nullptr;
                ResultCode read = LoadX509Cert(session, handles[h], &certificate);
                if (read == RC_OK) {
                    certificates[index] = certificate;
                    objectHandles[index] = handles[h];
                } else {
                    ShowUnreadableCertificate(slot, read);
                }
                if (keyFlags != nullptr && *keyFlags != nullptr) {
                    (*keyFlags)[index] = 0;
                    if (kind == kIdentityCertificate || kind == kUtilityCertificate)
                        (*keyFlags)[index] = ProbeKeyFlag(session, handles[h], kind);
                }
            }
            ++*count;
        }
    }
    return result;
}

ResultCode FindIdentityCert(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* handles, int kind) {
    ResultCode result = RC_OK;
    TracedFunction trace(kModule, "FindIdentityCert", &result);
    ObjectSearch search(session);
    if (StartCertificateSearch(search) != CKR_OK) {
        trace.Message("FindIdentityCert:: C_FindObjectsInit Failed\n");
        return result = RC_OBJECT_SEARCH_FAILED;
    }
    int stored = 0;
    for (;;) {
        CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
        CK_ULONG found = 0;
        if (search.Next(&object, &found) != CKR_OK || found > 1) {
            trace.Message("FindIdentityCert:: C_FindObjects Failed\n");
            return result = RC_OBJECT_SEARCH_FAILED;
        }
        if (found == 0) {
            trace.Message("FindIdentityCert:: No Trelion Certificate Found\n");
            return result = stored > 0 ? RC_OK : RC_NO_CERTIFICATE_FOUND;
        }
        // Handle 0 is never an object; beyond the room of one slot, the rest is passed over.
        if (object != CK_INVALID_HANDLE && stored < kHandlesPerSlot &&
            isTrelionCert(session, object, kind))
            handles[stored++] = object;
    }
}

ResultCode FindIdentityKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* key,
                           CK_OBJECT_HANDLE certificateObject, int mode) {
    ResultCode result = RC_OK;
    TracedFunction trace(kModule, "FindIdentityKey", &result);
    std::vector<unsigned char> id;
    switch (ReadAttribute(session, certificateObject, CKA_ID, id)) {
        case AttributeRead::kOk:
            break;
        case AttributeRead::kAllocationFailed:
            trace.Message("FindIdentityKey:: malloc Failed\n");
            return result = RC_OBJECT_SEARCH_FAILED;
        case AttributeRead::kReadFailed:
            trace.Message("FindIdentityKey:: pC_GetAttributeValue Failed\n");
            return result = RC_OBJECT_SEARCH_FAILED;
    }

    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    CK_BBOOL marked = CK_TRUE;
    CK_ATTRIBUTE byClass = Attribute(CKA_CLASS, keyClass);
    CK_ATTRIBUTE byId = {CKA_ID, id.empty() ? nullptr : id.data(), static_cast<CK_ULONG>(id.size())};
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

ResultCode LoadIdentityIssuerCert(CK_SESSION_HANDLE session, X509** issuer,
                                  const X509_NAME* wantedName, const X509_NAME** issuerName) {
    ResultCode result = RC_OK;
    TracedFunction trace(kModule, "LoadIdentityIssuerCert", &result);
    *issuer = nullptr;
    ObjectSearch search(session);
    if (StartCertificateSearch(search) != CKR_OK) {
        trace.Message("LoadIdentityIssuerCert:: pC_FindObjectsInit Failed\n");
        *issuerName = nullptr;
        return result = RC_OBJECT_SEARCH_FAILED;
    }
    X509* candidateCell = nullptr;
    for (;;) {
        CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
        CK_ULONG found = 0;
        if (search.Next(&object, &found) != CKR_OK || found > 1) {
            trace.Message("LoadIdentityIssuerCert:: pC_FindObjects Failed\n");
            result = RC_OBJECT_SEARCH_FAILED;
            break;
        }
        if (found == 0) {
            trace.Message("LoadIdentityIssuerCert:: pC_FindObjects No object found\n");
            result = RC_NO_ISSUER_CERTIFICATE;
            break;
        }
        if (LoadX509Cert(session, object, &candidateCell) != RC_OK) {
            trace.Message("LoadIdentityIssuerCert:: Invalid Cert\n");
            result = RC_INVALID_ISSUER_CERTIFICATE;
            break;
        }
        if (X509_NAME_cmp(X509_get_subject_name(candidateCell), wantedName) == 0) {
            *issuer = candidateCell;
            candidateCell = nullptr;
            break;
        }
    }
    search.Close();
    X509_free(candidateCell);
    *issuerName = *issuer ? X509_get_issuer_name(*issuer) : nullptr;
    return result;
}
