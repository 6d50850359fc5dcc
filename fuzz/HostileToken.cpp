/*
 * Plays a PKCS#11 token whose content and behaviour both come from the fuzz input.
 * InstallHostileToken reads slots and objects from the input, keeps what is left as a stream of
 * answer bytes, and points tokenLibrary at the functions here. Most calls draw a byte from that
 * stream through NextReply, which decides whether they follow the standard, fail, or report counts
 * and lengths that don't fit. All of them share one State, so InstallHostileToken must run before
 * the code under test makes its first call. Calls that break the caller's side of the contract
 * abort the process through Misuse.
 */
#include "fuzz/HostileToken.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "token/TokenLibraryBinding.h"

namespace fuzzing {
namespace {

// What the token does with one call.
enum class Answer {
    // Calls with no count or length to bend, such as C_Login, take every value but kFail as this
    // one.
    kGood,               // as the standard says
    kFail,               // returns `rv`, writes nothing
    kCountAbove,         // reports one object or slot more than it was asked for
    kCountHuge,          // reports the largest count or length there is
    kLengthUnavailable,  // CKR_OK with CK_UNAVAILABLE_INFORMATION for every length
    kLengthAboveValue,   // every length it reports is larger than the value
    kLengthAboveBuffer,  // fills the buffer, reports a length beyond it
    kSilentOk,           // CKR_OK, writes nothing at all
    kZeroLength,         // CKR_OK with a count or length of 0
};

// `rv` counts only with kFail. A default Reply is the good answer, which is what NextReply returns
// for `{}`.
struct Reply {
    Answer answer = Answer::kGood;
    CK_RV rv = CKR_OK;
};

// NextReply indexes this with the low four bits of an answer byte when they are below 8, so it
// must keep eight entries. Their order fixes what an input means: 0x80 gives CKR_GENERAL_ERROR,
// 0x87 gives CKR_TOKEN_NOT_PRESENT.
constexpr CK_RV kFailures[] = {CKR_GENERAL_ERROR,          CKR_DEVICE_ERROR,
                               CKR_DEVICE_MEMORY,          CKR_BUFFER_TOO_SMALL,
                               CKR_SESSION_HANDLE_INVALID, CKR_ATTRIBUTE_TYPE_INVALID,
                               CKR_FUNCTION_FAILED,        CKR_TOKEN_NOT_PRESENT};
constexpr CK_ULONG kSignatureLength = 128;
constexpr CK_ULONG kDigestLength = 20;
// The size of the label field in CK_TOKEN_INFO. GetTokenInfo copies a label without checking its
// length and relies on InstallHostileToken having cut it to this.
constexpr size_t kMaxLabel = 32;
// The largest count or length that is not CK_UNAVAILABLE_INFORMATION.
constexpr CK_ULONG kHuge = CK_UNAVAILABLE_INFORMATION - 1;

// The matches are collected once by FindObjectsInit; `next` is the first one not yet handed out,
// so repeated C_FindObjects calls go on where the last one stopped.
struct Search {
    std::vector<CK_OBJECT_HANDLE> matches;
    size_t next = 0;
};

// `slot` is the zero-based index into State::slots, one less than the slot ID the caller used.
// `search` means something only while `searching` is true.
struct SessionState {
    size_t slot = 0;
    bool searching = false;
    Search search;
};

// `sessions` holds exactly the sessions opened and not yet closed. `nextSession` starts at 1 and
// only grows, so 0 is never a valid handle and a closed handle is not given out again before the
// next install.
struct State {
    std::vector<HostileSlot> slots;
    std::vector<std::uint8_t> answers;
    size_t nextAnswer = 0;
    std::map<CK_SESSION_HANDLE, SessionState> sessions;
    CK_SESSION_HANDLE nextSession = 1;
    bool initialised = false;
};

// The PKCS#11 entry points carry no context argument, so they all reach the token through this one
// object. InstallHostileToken assigns over it in place, which keeps references to the State itself
// valid.
State& state() {
    static State* s = new State();  // lives as long as the process
    return *s;
}

// An exhausted stream yields 0 without end, so a short input still describes a whole run.
std::uint8_t AnswerByte() {
    State& s = state();
    return s.nextAnswer < s.answers.size() ? s.answers[s.nextAnswer++] : 0;
}

// Bytes below 0x80 (and an exhausted stream) answer as a good token.
Reply NextReply() {
    // Only the top bit and the low four bits matter. 0x83 has choice 3 and fails with
    // CKR_BUFFER_TOO_SMALL; 0x9A has choice 10, takes kBroken[2] and so answers
    // kLengthUnavailable.
    std::uint8_t b = AnswerByte();
    if (b < 0x80) return {};
    unsigned choice = b & 0x0F;
    if (choice < 8) return {Answer::kFail, kFailures[choice]};
    static constexpr Answer kBroken[] = {Answer::kCountAbove,        Answer::kCountHuge,
                                         Answer::kLengthUnavailable, Answer::kLengthAboveValue,
                                         Answer::kLengthAboveBuffer, Answer::kSilentOk,
                                         Answer::kZeroLength,        Answer::kFail};
    // Choices 8 to 15 map to entries 0 to 7. The last entry, kFail, would carry CKR_OK as its
    // failure, so the next line gives it a code of its own, one not in kFailures.
    Reply reply{kBroken[choice - 8], CKR_OK};
    if (reply.answer == Answer::kFail) reply.rv = CKR_PIN_INCORRECT;
    return reply;
}

// For calls no correct caller makes, whatever the token answered before. The abort makes the
// fuzzer report the input as a crash, where an error code could be swallowed by the caller.
[[noreturn]] void Misuse(const char* what) {
    std::fprintf(stderr, "token misused by the caller: %s\n", what);
    std::abort();
}

// IDs start at 1, so the first slot has ID 1 and 0 can stand for no slot.
CK_SLOT_ID SlotId(size_t index) {
    return static_cast<CK_SLOT_ID>(index + 1);
}
// Packs slot and object into one handle: object 2 of slot 2 becomes 2 * 256 + 2 + 1 = 515. This
// needs fewer than 257 objects in a slot; InstallHostileToken makes at most 15.
CK_OBJECT_HANDLE ObjectHandle(size_t slot, size_t object) {
    return static_cast<CK_OBJECT_HANDLE>(slot * 256 + object + 1);
}

HostileSlot* FindSlot(CK_SLOT_ID id) {
    State& s = state();
    // The test for 0 has to come first, as `id - 1` would wrap round to a huge index.
    if (id == 0 || id > s.slots.size()) return nullptr;
    return &s.slots[id - 1];
}

// The pointer stays good while other sessions open and close, since std::map doesn't move its
// entries; closing this session or installing a new token ends it.
SessionState* FindSession(CK_SESSION_HANDLE handle) {
    auto found = state().sessions.find(handle);
    return found == state().sessions.end() ? nullptr : &found->second;
}

// Undoes ObjectHandle: 515 gives index 514, so slot 2 and object 2. A handle from another slot
// than the session's is refused, as is one past the slot's last object.
const HostileObject* FindObject(const SessionState& session, CK_OBJECT_HANDLE handle) {
    if (handle == 0) return nullptr;
    CK_OBJECT_HANDLE index = handle - 1;
    if (index / 256 != session.slot) return nullptr;
    const auto& objects = state().slots[session.slot].objects;
    return index % 256 < objects.size() ? &objects[index % 256] : nullptr;
}

// The bytes of an attribute, or false when the object has none of that type.
bool AttributeBytes(const HostileObject& object, CK_ATTRIBUTE_TYPE type,
                    std::vector<std::uint8_t>& bytes) {
    switch (type) {
        // The bytes are the value as it lies in memory, in the machine's own order and size,
        // because callers pass and read a CK_OBJECT_CLASS the same way.
        case CKA_CLASS: {
            const auto* p = reinterpret_cast<const std::uint8_t*>(&object.objectClass);
            bytes.assign(p, p + sizeof(object.objectClass));
            return true;
        }
        case CKA_VALUE:
            bytes = object.value;
            return true;
        // An empty ID and no ID are different: the first returns true with no bytes, the second
        // returns false. `bytes` is filled in both cases, so callers must go by the result.
        case CKA_ID:
            bytes = object.id;
            return object.hasId;
        case CKA_IDENTITY_KEY:
            bytes = {static_cast<std::uint8_t>(object.identityKey ? CK_TRUE : CK_FALSE)};
            return true;
        case CKA_OWN_PIN:
            bytes = {static_cast<std::uint8_t>(object.ownPin ? CK_TRUE : CK_FALSE)};
            return true;
        case CKA_UTILITY_KEY:
            bytes = {static_cast<std::uint8_t>(object.utilityKey ? CK_TRUE : CK_FALSE)};
            return true;
        default:
            return false;
    }
}

// Every attribute of the template must be held with the same length and the same bytes. A template
// of no attributes matches every object, as the standard has it for a search without conditions.
bool Matches(const HostileObject& object, const CK_ATTRIBUTE* attributes, CK_ULONG count) {
    for (CK_ULONG i = 0; i < count; ++i) {
        std::vector<std::uint8_t> held;
        if (!AttributeBytes(object, attributes[i].type, held)) return false;
        if (held.size() != attributes[i].ulValueLen) return false;
        if (!held.empty() && std::memcmp(held.data(), attributes[i].pValue, held.size()) != 0)
            return false;
    }
    return true;
}

// An empty vector may give a null data pointer, which memcpy must not be given even for zero
// bytes.
void Copy(CK_BYTE_PTR buffer, const std::uint8_t* content, CK_ULONG length) {
    if (length > 0) std::memcpy(buffer, content, length);
}

// The rule of every output buffer, bent by the answer. `needed` bytes of
// `content` go out; the buffer holds *length bytes.
CK_RV Output(const Reply& reply, const std::uint8_t* content, CK_ULONG needed, CK_BYTE_PTR buffer,
             CK_ULONG_PTR length) {
    // The answers that ignore the buffer are dealt with first. In all cases no more than *length
    // bytes are written: the token lies in the lengths it reports but doesn't itself overrun the
    // caller's memory.
    switch (reply.answer) {
        case Answer::kFail:
            return reply.rv;
        case Answer::kSilentOk:
            return CKR_OK;
        case Answer::kZeroLength:
            *length = 0;
            return CKR_OK;
        case Answer::kLengthUnavailable:
            *length = CK_UNAVAILABLE_INFORMATION;
            return CKR_OK;
        case Answer::kCountHuge:
            *length = kHuge;
            return CKR_OK;
        case Answer::kLengthAboveBuffer:
        case Answer::kCountAbove:
            // With a buffer of 20 bytes and 20 needed, all 20 are copied and 21 reported. The
            // query without a buffer gets the true length, so the caller allocates normally and
            // meets the lie only in the second call.
            if (buffer != nullptr) {
                Copy(buffer, content, *length < needed ? *length : needed);
                *length += 1;
                return CKR_OK;
            }
            *length = needed;
            return CKR_OK;
        case Answer::kLengthAboveValue:
        case Answer::kGood:
            break;
    }
    // With 20 bytes needed, both the query and the filled buffer report 27. The reply for a buffer
    // that is too small leaves the 7 out.
    CK_ULONG extra = reply.answer == Answer::kLengthAboveValue ? 7 : 0;
    if (buffer == nullptr) {
        *length = needed + extra;
        return CKR_OK;
    }
    if (*length < needed) {
        *length = needed;
        return CKR_BUFFER_TOO_SMALL;
    }
    Copy(buffer, content, needed);
    *length = needed + extra;
    return CKR_OK;
}

// Session calls: the session must be one the token opened.
#define SESSION_OR_FAIL(handle, reply)                      \
    SessionState* session = FindSession(handle);            \
    if ((reply).answer == Answer::kFail) return (reply).rv; \
    if (session == nullptr) return CKR_SESSION_HANDLE_INVALID;

// The library's start and end take no answer: the token's faults are in what
// comes between. They keep the standard's rule on starting twice.
CK_RV Initialize(CK_VOID_PTR) {
    // No answer byte is drawn here or in Finalize, so starting and ending the library doesn't
    // shift the answers of the calls between them.
    State& s = state();
    if (s.initialised) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    s.initialised = true;
    return CKR_OK;
}

// Sessions are left in the map, so HostileTokenHasOpenSessions can still tell after the end that
// one was not closed.
CK_RV Finalize(CK_VOID_PTR) {
    State& s = state();
    if (!s.initialised) return CKR_CRYPTOKI_NOT_INITIALIZED;
    s.initialised = false;
    return CKR_OK;
}

CK_RV GetSlotList(CK_BBOOL, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
    Reply reply = NextReply();
    // Checked before the answer is looked at, so a missing cell is caught even when this call
    // would have failed.
    if (count == nullptr) Misuse("C_GetSlotList without a count cell");
    CK_ULONG present = static_cast<CK_ULONG>(state().slots.size());
    switch (reply.answer) {
        case Answer::kFail:
            return reply.rv;
        case Answer::kSilentOk:
            return CKR_OK;
        case Answer::kZeroLength:
            *count = 0;
            return CKR_OK;
        case Answer::kCountHuge:
            *count = kHuge;
            return CKR_OK;
        case Answer::kLengthUnavailable:
            *count = CK_UNAVAILABLE_INFORMATION;
            return CKR_OK;
        case Answer::kCountAbove:
        case Answer::kLengthAboveBuffer:
        case Answer::kLengthAboveValue:
            // No more IDs are written than the list holds, and the count is then one too high.
            // With three slots, a list of two gets two IDs and a count of 3; a query without a
            // list gets 4.
            if (list != nullptr)
                for (CK_ULONG i = 0; i < present && i < *count; ++i) list[i] = SlotId(i);
            *count = (list != nullptr ? *count : present) + 1;
            return CKR_OK;
        case Answer::kGood:
            break;
    }
    if (list == nullptr) {
        *count = present;
        return CKR_OK;
    }
    if (*count < present) {
        *count = present;
        return CKR_BUFFER_TOO_SMALL;
    }
    for (CK_ULONG i = 0; i < present; ++i) list[i] = SlotId(i);
    *count = present;
    return CKR_OK;
}

CK_RV GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
    Reply reply = NextReply();
    // The chosen failure goes before the check of the slot ID, so a caller can meet it with a
    // valid slot or an invalid one.
    if (reply.answer == Answer::kFail) return reply.rv;
    if (FindSlot(slot) == nullptr) return CKR_SLOT_ID_INVALID;
    if (reply.answer == Answer::kSilentOk) return CKR_OK;
    std::memset(info, 0, sizeof(*info));
    info->flags = CKF_TOKEN_PRESENT | CKF_HW_SLOT | CKF_REMOVABLE_DEVICE;
    return CKR_OK;
}

CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
    Reply reply = NextReply();
    if (reply.answer == Answer::kFail) return reply.rv;
    HostileSlot* hostile = FindSlot(slot);
    if (hostile == nullptr) return CKR_SLOT_ID_INVALID;
    if (reply.answer == Answer::kSilentOk) return CKR_OK;
    std::memset(info, 0, sizeof(*info));
    // A label of 32 bytes fills the field: no blank, no NUL after it.
    std::memset(info->label, ' ', sizeof(info->label));
    // Copies the label without a terminator over the blanks, so a shorter label stays padded as
    // the standard wants.
    std::memcpy(info->label, hostile->label.data(), hostile->label.size());
    return CKR_OK;
}

CK_RV OpenSession(CK_SLOT_ID slot, CK_FLAGS, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR handle) {
    Reply reply = NextReply();
    if (reply.answer == Answer::kFail) return reply.rv;
    if (FindSlot(slot) == nullptr) return CKR_SLOT_ID_INVALID;
    // CKR_OK with `*handle` untouched and no session opened: a caller that goes on with its own
    // initial value meets CKR_SESSION_HANDLE_INVALID in the calls that check the handle.
    if (reply.answer == Answer::kSilentOk) return CKR_OK;
    State& s = state();
    CK_SESSION_HANDLE opened = s.nextSession++;
    // Indexing the map creates the entry, with no search open; the slot ID is turned back into an
    // index.
    s.sessions[opened].slot = slot - 1;
    *handle = opened;
    return CKR_OK;
}

CK_RV CloseSession(CK_SESSION_HANDLE handle) {
    Reply reply = NextReply();
    // The session is gone even when the answer is a failure, so a caller that gets an error here
    // has still closed it. An unknown handle is reported ahead of the chosen failure.
    if (state().sessions.erase(handle) == 0) return CKR_SESSION_HANDLE_INVALID;
    return reply.answer == Answer::kFail ? reply.rv : CKR_OK;
}

CK_RV FindObjectsInit(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
    Reply reply = NextReply();
    SESSION_OR_FAIL(handle, reply)
    if (session->searching) Misuse("C_FindObjectsInit while a search is open");
    // The caller believes a search is open, but its next C_FindObjects gets
    // CKR_OPERATION_NOT_INITIALIZED unless the stream makes that call fail otherwise.
    if (reply.answer == Answer::kSilentOk) return CKR_OK;  // no search started
    session->searching = true;
    session->search = Search();
    const auto& objects = state().slots[session->slot].objects;
    for (size_t i = 0; i < objects.size(); ++i)
        if (Matches(objects[i], attributes, count))
            session->search.matches.push_back(ObjectHandle(session->slot, i));
    return CKR_OK;
}

CK_RV FindObjects(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max,
                  CK_ULONG_PTR count) {
    Reply reply = NextReply();
    SESSION_OR_FAIL(handle, reply)
    if (!session->searching) return CKR_OPERATION_NOT_INITIALIZED;
    Search& search = session->search;
    // The handles are written and the search moves on before the count is bent. With kZeroLength
    // the caller is told 0 though handles were given, and later calls don't give those again; only
    // kSilentOk leaves the search where it was.
    CK_ULONG given = 0;
    if (reply.answer != Answer::kSilentOk)
        for (; given < max && search.next < search.matches.size(); ++given)
            objects[given] = search.matches[search.next++];
    switch (reply.answer) {
        case Answer::kSilentOk:
            return CKR_OK;
        case Answer::kZeroLength:
            *count = 0;
            return CKR_OK;
        case Answer::kCountHuge:
            *count = kHuge;
            return CKR_OK;
        case Answer::kLengthUnavailable:
            *count = CK_UNAVAILABLE_INFORMATION;
            return CKR_OK;
        // With max 10 and three matches, three handles are written and 11 reported. A caller that
        // trusts the count reads entries nobody filled and one past its array.
        case Answer::kCountAbove:
        case Answer::kLengthAboveBuffer:
        case Answer::kLengthAboveValue:
            *count = max + 1;
            return CKR_OK;
        default:
            *count = given;
            return CKR_OK;
    }
}

CK_RV FindObjectsFinal(CK_SESSION_HANDLE handle) {
    Reply reply = NextReply();
    // SESSION_OR_FAIL is not used, because it would return on a failing answer before the search
    // is ended, and the next C_FindObjectsInit would then count as misuse.
    SessionState* session = FindSession(handle);
    if (session == nullptr) return CKR_SESSION_HANDLE_INVALID;
    bool wasSearching = session->searching;
    session->searching = false;  // ended whatever the answer
    if (reply.answer == Answer::kFail) return reply.rv;
    return wasSearching ? CKR_OK : CKR_OPERATION_NOT_INITIALIZED;
}

CK_RV GetAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE objectHandle,
                        CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
    // One reply covers the whole template, so every attribute the object has is bent in the same
    // way.
    Reply reply = NextReply();
    SESSION_OR_FAIL(handle, reply)
    const HostileObject* object = FindObject(*session, objectHandle);
    if (object == nullptr) return CKR_OBJECT_HANDLE_INVALID;
    if (reply.answer == Answer::kSilentOk) return CKR_OK;
    CK_RV result = CKR_OK;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_ATTRIBUTE& attribute = attributes[i];
        std::vector<std::uint8_t> bytes;
        // A missing attribute doesn't stop the loop: it is marked unavailable, the rest are still
        // answered, and the call returns the first error it met.
        if (!AttributeBytes(*object, attribute.type, bytes)) {
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            if (result == CKR_OK) result = CKR_ATTRIBUTE_TYPE_INVALID;
            continue;
        }
        CK_RV rv = Output(reply, bytes.data(), static_cast<CK_ULONG>(bytes.size()),
                          static_cast<CK_BYTE_PTR>(attribute.pValue), &attribute.ulValueLen);
        // Output has put the needed size there, but for attributes the standard wants
        // CK_UNAVAILABLE_INFORMATION when the buffer is too small, so it is replaced.
        if (rv == CKR_BUFFER_TOO_SMALL) attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
        if (rv != CKR_OK && result == CKR_OK) result = rv;
    }
    return result;
}

CK_RV DigestInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism) {
    Reply reply = NextReply();
    SESSION_OR_FAIL(handle, reply)
    if (mechanism == nullptr || mechanism->mechanism != CKM_SHA_1) return CKR_MECHANISM_INVALID;
    return CKR_OK;
}

CK_RV DigestUpdate(CK_SESSION_HANDLE handle, CK_BYTE_PTR part, CK_ULONG length) {
    Reply reply = NextReply();
    SESSION_OR_FAIL(handle, reply)
    if (part == nullptr && length > 0) Misuse("C_DigestUpdate without data");
    return CKR_OK;
}

CK_RV DigestFinal(CK_SESSION_HANDLE handle, CK_BYTE_PTR digest, CK_ULONG_PTR length) {
    Reply reply = NextReply();
    SESSION_OR_FAIL(handle, reply)
    static const std::uint8_t kDigest[kDigestLength] = {0xD1, 0x6E, 0x57};
    return Output(reply, kDigest, kDigestLength, digest, length);
}

CK_RV CheckKey(const SessionState& session, CK_OBJECT_HANDLE key, CK_MECHANISM_PTR mechanism) {
    // The mechanism is judged before the key. The key must lie in the session's own slot and be a
    // private key; a certificate's handle is refused.
    if (mechanism == nullptr || mechanism->mechanism != CKM_RSA_PKCS) return CKR_MECHANISM_INVALID;
    const HostileObject* object = FindObject(session, key);
    if (object == nullptr || object->objectClass != CKO_PRIVATE_KEY) return CKR_KEY_HANDLE_INVALID;
    return CKR_OK;
}

CK_RV SignInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
    Reply reply = NextReply();
    SESSION_OR_FAIL(handle, reply)
    return CheckKey(*session, key, mechanism);
}

// What a signing call must be given: a SHA-1 DigestInfo.
void CheckDigestInfo(CK_BYTE_PTR data, CK_ULONG length) {
    static const std::uint8_t kHeader[15] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                             0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
    // 35 is the 15 header bytes and the kDigestLength of 20 after them. The length and null tests
    // come before memcmp, which would otherwise read past short data. The digest itself may be
    // anything.
    if (length != 35 || data == nullptr || std::memcmp(data, kHeader, sizeof(kHeader)) != 0)
        Misuse("a signature asked for over something else than a SHA-1 DigestInfo");
}

CK_RV Sign(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR signature,
           CK_ULONG_PTR signatureLength) {
    Reply reply = NextReply();
    SESSION_OR_FAIL(handle, reply)
    CheckDigestInfo(data, length);
    // Reached by the length query too, so the data must be right even when `signature` is null.
    static const std::uint8_t kSignature[kSignatureLength] = {0x5A, 0x5A};
    return Output(reply, kSignature, kSignatureLength, signature, signatureLength);
}

CK_RV Login(CK_SESSION_HANDLE handle, CK_USER_TYPE, CK_UTF8CHAR_PTR pin, CK_ULONG) {
    Reply reply = NextReply();
    // Stands before SESSION_OR_FAIL so that a null PIN aborts even when the answer is a failure or
    // the session is unknown.
    if (pin == nullptr) Misuse("C_Login without a PIN");
    SESSION_OR_FAIL(handle, reply)
    return CKR_OK;
}

CK_RV Logout(CK_SESSION_HANDLE handle) {
    Reply reply = NextReply();
    SESSION_OR_FAIL(handle, reply)
    return CKR_OK;
}

CK_RV IdSignInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
    // Draws its one answer byte inside SignInit, as IdSign does inside Sign.
    return SignInit(handle, mechanism, key);
}

CK_RV IdSign(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR signature,
             CK_ULONG_PTR signatureLength, CK_BYTE_PTR pin, CK_ULONG pinLength) {
    // A null PIN with length 0 is accepted; only a length with nothing behind it is misuse.
    if (pin == nullptr && pinLength > 0) Misuse("T_Id_Sign with a PIN length but no PIN");
    return Sign(handle, data, length, signature, signatureLength);
}

CK_RV Status(CK_SESSION_HANDLE handle, CK_ULONG, CK_BYTE_PTR status, CK_ULONG) {
    Reply reply = NextReply();
    // Drawn before any return, so this call uses up two bytes of the stream whatever its outcome
    // and later answers don't depend on it.
    std::uint8_t bits = AnswerByte();
    SESSION_OR_FAIL(handle, reply)
    if (reply.answer == Answer::kSilentOk) return CKR_OK;
    // The first byte comes from the input and the other five are zero. Six bytes are written
    // whatever length was passed, so the caller's buffer must hold six.
    std::uint8_t area[6] = {bits};
    std::memcpy(status, area, sizeof(area));
    return CKR_OK;
}

}  // namespace

// Writes the layout InstallHostileToken reads, so the two must change together. A token survives
// the trip only within the reader's limits: 31 slots, 15 objects a slot, 32 label bytes, 255 ID
// bytes and 65535 value bytes. Bytes put after the result become the answer stream.
std::vector<std::uint8_t> EncodeToken(const std::vector<HostileSlot>& slots) {
    std::vector<std::uint8_t> out;
    out.push_back(static_cast<std::uint8_t>(slots.size()));
    for (const HostileSlot& slot : slots) {
        out.push_back(static_cast<std::uint8_t>(slot.objects.size()));
        out.push_back(static_cast<std::uint8_t>(slot.label.size()));
        out.insert(out.end(), slot.label.begin(), slot.label.end());
        for (const HostileObject& object : slot.objects) {
            out.push_back(object.objectClass == CKO_CERTIFICATE   ? 0
                          : object.objectClass == CKO_PRIVATE_KEY ? 1
                                                                  : 2);
            // The fourth bit means no ID, so a byte of 0 is an object with one. A utility key
            // without an ID gives 4 + 8 = 12.
            out.push_back(static_cast<std::uint8_t>(object.identityKey | object.ownPin << 1 |
                                                    object.utilityKey << 2 | !object.hasId << 3));
            // Low byte first: a value of 300 bytes is announced as 0x2C, 0x01.
            out.push_back(static_cast<std::uint8_t>(object.value.size() & 0xFF));
            out.push_back(static_cast<std::uint8_t>(object.value.size() >> 8));
            out.insert(out.end(), object.value.begin(), object.value.end());
            out.push_back(static_cast<std::uint8_t>(object.id.size()));
            out.insert(out.end(), object.id.begin(), object.id.end());
        }
    }
    return out;
}

void InstallHostileToken(InputReader& input) {
    State& s = state();
    // Clears sessions, handle numbering, answers and the initialised mark of the last run, so that
    // a run depends on its own input alone.
    s = State();
    // The masks keep the token small for any input: at most 31 slots here, at most 15 objects in
    // each below.
    s.slots.resize(input.Byte() & 0x1F);
    for (HostileSlot& slot : s.slots) {
        size_t objects = input.Byte() & 0x0F;
        size_t labelLength = input.Byte();
        // Only the bytes kept are taken from the input: with a length byte of 40, 32 form the
        // label and the next 8 are read as what follows it.
        std::vector<std::uint8_t> label =
            input.Bytes(labelLength > kMaxLabel ? kMaxLabel : labelLength);
        slot.label.assign(label.begin(), label.end());
        // Stops at the end of the input, so a slot may get fewer objects than its count byte
        // promised.
        for (size_t i = 0; i < objects && !input.AtEnd(); ++i) {
            HostileObject object;
            std::uint8_t objectClass = input.Byte();
            object.objectClass = objectClass == 0   ? CKO_CERTIFICATE
                                 : objectClass == 1 ? CKO_PRIVATE_KEY
                                                    : CKO_DATA;
            std::uint8_t marks = input.Byte();
            object.identityKey = marks & 1;
            object.ownPin = marks & 2;
            object.utilityKey = marks & 4;
            object.hasId = !(marks & 8);
            object.value = input.Bytes(input.Word());
            object.id = input.Bytes(input.Byte());
            slot.objects.push_back(std::move(object));
        }
    }
    // Asks for more than any input holds, to take all that is left as answers. It must come after
    // the slots and objects, which are read from the front.
    s.answers = input.Bytes(~static_cast<size_t>(0) >> 1);

    // Built afresh and then assigned whole, so no entry of an earlier binding stays behind.
    TokenLibraryBinding binding;
    static int moduleMark;
    binding.module = &moduleMark;  // bound, as far as the callers can tell
    binding.C_Initialize = Initialize;
    binding.C_Finalize = Finalize;
    binding.C_GetSlotList = GetSlotList;
    binding.C_GetSlotInfo = GetSlotInfo;
    binding.C_GetTokenInfo = GetTokenInfo;
    binding.C_OpenSession = OpenSession;
    binding.C_CloseSession = CloseSession;
    binding.C_FindObjectsInit = FindObjectsInit;
    binding.C_FindObjects = FindObjects;
    binding.C_FindObjectsFinal = FindObjectsFinal;
    binding.C_GetAttributeValue = GetAttributeValue;
    binding.C_DigestInit = DigestInit;
    binding.C_DigestUpdate = DigestUpdate;
    binding.C_DigestFinal = DigestFinal;
    binding.C_SignInit = SignInit;
    binding.C_Sign = Sign;
    binding.C_Login = Login;
    binding.C_Logout = Logout;
    binding.T_Id_SignInit = IdSignInit;
    binding.T_Id_Sign = IdSign;
    binding.T_UPId_Status = Status;
    // Every other entry stays null: a call of one would crash the target.
    tokenLibrary = binding;
}

// Tells whether the code under test left a session unclosed. It must be asked before the next
// InstallHostileToken, which empties the map.
bool HostileTokenHasOpenSessions() {
    return !state().sessions.empty();
}

// True from a successful C_Initialize until C_Finalize; true after the target has finished means
// the end call was left out.
bool HostileTokenInitialised() {
    return state().initialised;
}

}  // namespace fuzzing
