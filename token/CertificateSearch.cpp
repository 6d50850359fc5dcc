#include "token/CertificateSearch.h"

#include <cstdint>
#include <iterator>
#include <string>

#include "crypto/CryptoLibrary.h"
#include "crypto/KeyKinds.h"
#include "token/SearchTrace.h"
#include "token/TokenCalls.h"
#include "trace/Trace.h"

namespace {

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
    ResultCode read = ReadCertificate(session, object, entry.certificate);
    if (read == RC_OK)
        entry.object = object;
    else if (notices != nullptr)
        notices->UnreadableCertificate(slot, read);
    // Without the identity-PIN functions no key is taken for one with its own
    // PIN: every key is found by CKA_ID and logged in to.
    entry.markedKey = HasIdentityPinFunctions(&tokenLibrary) && ProbeKeyFlag(session, object, kind);
    return entry;
}

// Whether a certificate of the kind is listed for its key, as the key's kind
// says: the old interface lists the kinds it always listed (no EC key); the
// second lists every kind it signs with. What is passed over is traced with
// why.
bool KeyIsListed(const TracedFunction& trace, const X509& certificate, ListedKeys keys) {
    const EVP_PKEY* key = X509_get0_pubkey(&certificate);
    const KeyKindRow& kind = KindOfCertificateKey(key);
    const bool original = keys == ListedKeys::kAllButEc;
    if (original ? kind.listedByOriginal : kind.scheme != SchemeKind::kNone) return true;
    std::string why = "FindIdentityCert:: Certificate Passed Over: ";
    // A key type on a curve of no row: the curve is named, for the person
    // who wonders why.
    if (kind.publicKeyType != kAnyKeyType && kind.publicKeyCurve == kAnyCurve && !original) {
        char curve[64] = {};
        why += std::string("EC curve ") + EcCurveName(key, curve, sizeof(curve)) + " not supported";
    } else {
        why += std::string(kind.name) + " key not listed here";
    }
    trace.Message((why + "\n").c_str());
    return false;
}

}  // namespace

ResultCode LoadCertificates(CertificateTable* table, CK_ULONG* count, CertificateKind kind,
                            CK_ULONG capacity, DiscoveryNotices* notices, ListedKeys keys) {
    ResultCode result = RC_OK;
    TracedFunction trace(kSearchTraceModule, "LoadIdentityCerts", &result);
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
        if (FindCertificatesOfKind(session, handles, kind, keys) != RC_OK) continue;

        for (int h = 0; h < kHandlesPerSlot && handles[h] != CK_INVALID_HANDLE; ++h) {
            if (filling && *count >= capacity) break;  // the tokens changed since the count
            if (filling) table->push_back(ReadEntry(session, slot, handles[h], kind, notices));
            ++*count;
        }
    }
    return result;
}

ResultCode FindCertificatesOfKind(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* handles,
                                  CertificateKind kind, ListedKeys keys) {
    ResultCode result = RC_OK;
    TracedFunction trace(kSearchTraceModule, "FindIdentityCert", &result);
    ObjectSearch search(session);
    if (StartCertificateSearch(search) != CKR_OK) {
        trace.Message("FindIdentityCert:: C_FindObjectsInit Failed\n");
        return result = RC_OBJECT_SEARCH_FAILED;
    }
    int stored = 0;
    SearchWalk walk = WalkSearch(search, [&](CK_OBJECT_HANDLE object) {
        // Handle 0 is never an object; beyond the room of one slot, the rest is passed over.
        if (object == CK_INVALID_HANDLE || stored >= kHandlesPerSlot) return true;
        OwnedX509 certificate;
        if (IsCertificateOfKind(session, object, kind, &certificate) &&
            KeyIsListed(trace, *certificate, keys))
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
