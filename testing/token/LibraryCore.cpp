// The library's life: initialise, finalise, information, the function list, the
// property call, and the calls every function goes through.
#include "testing/token/Library.h"

#include "testing/token/Environment.h"
#include "testing/token/Names.h"
#include "testing/token/Presence.h"

#include <openssl/crypto.h>

#include <cstring>
#include <thread>
#include <vector>

namespace testtoken {

// Takes exported calls through one common path: a Call holds the library's mutex, gathers the
// arguments in a journal line, asks Enter whether to go on, and writes the line in Return.
// C_Initialize builds the model from the description file and raises the flag that Enter tests;
// C_Finalize closes the sessions and lowers the flag but keeps the model, so a later start on the
// same text finds the tokens as they were. A call names its session or slot before Enter, because
// faults are counted by function and slot.
TestTokenLibrary& token() {
    static TestTokenLibrary library;
    return library;
}

// The lock is released only after the destructor's body, so the journal line is also written under
// it. The mutex is not recursive: a method that holds a Call must not call another method that
// makes one.
Call::Call(TestTokenLibrary& library, const char* function)
    : line(function), lock_(library.mutex_), library_(library), function_(function) {}

Call::~Call() {
    if (returned_) return;
    // A destructor that lets an exception out ends the program, and this one may already be
    // running because of an exception, so a failure to write the journal is swallowed.
    try {
        WriteJournal(line.Finish(CKR_GENERAL_ERROR));
    } catch (...) {
    }
}

Session* Call::UseSession(CK_SESSION_HANDLE handle) {
    Session* session = library_.sessions_.Find(handle);
    if (session != nullptr) {
        // This may close the sessions of a card that went out, so the pointer found above must not
        // be used after it; hence the second Find.
        library_.LookAtSlot(session->slot);
        session = library_.sessions_.Find(handle);  // gone with its card
    }
    // For a handle that is not open slot_ stays empty, and Enter counts the call without a slot.
    // Callers test for the null session after Enter, so an uninitialised library or an injected
    // fault is reported first.
    if (session != nullptr) NoteSlot(session->slot);
    line.Number("session", handle);
    return session;
}

void Call::UseSlot(CK_SLOT_ID slot) {
    library_.LookAtSlot(slot);
    NoteSlot(slot);
}

void Call::NoteSlot(CK_SLOT_ID slot) {
    slot_ = slot;
    line.Number("slot", slot);
}

CK_RV Call::Enter() {
    // Returning before Count keeps calls made outside the initialised state from using up fault
    // counts.
    if (!library_.initialised_) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (std::optional<FaultEntry> fault = library_.faults_.Count(function_, slot_)) {
        // A bending fault lets the call go on as if nothing had happened; only a function that
        // asks Bends acts on it.
        if (fault->answer != FaultAnswer::Result) {
            bend_ = fault->answer;
            bentLength_ = fault->length;
            return CKR_OK;
        }
        injected_ = true;
        return fault->result;
    }
    return CKR_OK;
}

CK_RV Call::Return(CK_RV rv) {
    if (injected_) line.Word("fault", "injected");
    if (bend_ != FaultAnswer::Result) line.Word("fault", FaultAnswerName(bend_));
    // Set before the write, so that a WriteJournal that throws does not make the destructor write
    // a second line for the same call.
    returned_ = true;
    WriteJournal(line.Finish(rv));
    return rv;
}

void Call::Pause(std::chrono::milliseconds time) {
    // Session and slot pointers taken before the pause may be stale after it. A flag alone would
    // miss a finalise followed by a new initialise, which is why initialisations_ counts the
    // starts.
    lock_.unlock();
    std::this_thread::sleep_for(time);
    lock_.lock();
}

bool OutputFits(const void* buffer, CK_ULONG_PTR length, CK_ULONG needed, CK_RV* rv) {
    // Compared before *length is overwritten, and length itself must not be null. With 32 bytes
    // needed, a null buffer gives 32 and CKR_OK, a 20-byte one 32 and CKR_BUFFER_TOO_SMALL, and a
    // 64-byte one 32, CKR_OK and true.
    bool tooSmall = buffer != nullptr && *length < needed;
    *length = needed;
    *rv = tooSmall ? CKR_BUFFER_TOO_SMALL : CKR_OK;
    return buffer != nullptr && !tooSmall;
}

void Pad(CK_UTF8CHAR* field, size_t size, const std::string& text) {
    // Blanks first, then the text over them with no terminating zero: "Penmark" in a 32-byte field
    // leaves 25 blanks, and a longer text is cut at the field's size.
    std::memset(field, ' ', size);
    std::memcpy(field, text.data(), text.size() < size ? text.size() : size);
}

CK_RV TestTokenLibrary::LoadDescription() {
    std::optional<std::string> path = EnvironmentVariable(kDescriptionVariable);
    std::string problem;
    if (!path || path->empty()) {
        problem = std::string(kDescriptionVariable) + " names no token description file";
    } else if (std::optional<std::string> text = ReadWholeFile(*path); !text) {
        problem = "cannot read the token description \"" + *path + "\"";
    } else if (description_ && description_->first == *path && description_->second == *text) {
        // The same description: the tokens go on as they were, retry counters,
        // status bits, handles and fault counts included, as a card's would.
        return CKR_OK;
    } else {
        try {
            Description description = ParseDescription(*text, FolderOf(*path));
            model_ = BuildModel(description, nextObjectHandle_);
            faults_.Reset(std::move(description.faults));
            // Recorded once the model and faults are in place, so a description that failed to
            // parse is not taken for a loaded one next time.
            description_.emplace(*path, std::move(*text));
            return CKR_OK;
        } catch (const DescriptionError& error) {
            problem = "token description \"" + *path + "\" " + error.what();
        }
    }
    // A failed load drops the earlier model as well, so going back to the earlier text builds its
    // tokens afresh instead of continuing them.
    model_.reset();
    description_.reset();
    faults_.Reset({});
    WriteJournalNote(problem);
    return CKR_GENERAL_ERROR;
}

// Starts the library on the slots and tokens of the description file.
CK_RV TestTokenLibrary::C_Initialize(CK_VOID_PTR pInitArgs) {
    Call call(*this, "C_Initialize");
    call.line.Word("args", pInitArgs == nullptr ? "null" : "given");
    if (initialised_) return call.Return(CKR_CRYPTOKI_ALREADY_INITIALIZED);
    if (pInitArgs != nullptr) {
        auto* args = static_cast<CK_C_INITIALIZE_ARGS*>(pInitArgs);
        if (args->pReserved != nullptr) return call.Return(CKR_ARGUMENTS_BAD);
        // Each comparison adds 0 or 1. All four callbacks or none are accepted; three of them give
        // 3 and CKR_ARGUMENTS_BAD.
        int given = (args->CreateMutex != nullptr) + (args->DestroyMutex != nullptr) +
                    (args->LockMutex != nullptr) + (args->UnlockMutex != nullptr);
        if (given != 0 && given != 4) return call.Return(CKR_ARGUMENTS_BAD);
        // The library's own mutex serves whatever locking the caller asks for.
    }
#ifdef _WIN32
    // A copy of libcrypto of its own, which the token maker's library does not
    // have: it reads no configuration, so what a test plants for the plug-in's
    // libcrypto reaches the plug-in's alone.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
#endif
    if (CK_RV rv = LoadDescription(); rv != CKR_OK) return call.Return(rv);
    TakePresence(*model_);
    initialised_ = true;
    ++initialisations_;
    // Enter comes this late because it refuses while initialised_ is false and because the faults
    // were only just loaded. An injected failure lowers the flag again but leaves the model and
    // the fault counts, so a retry on the same text counts on from there.
    if (CK_RV rv = call.Enter(); rv != CKR_OK) {
        initialised_ = false;
        return call.Return(rv);
    }
    return call.Return(CKR_OK);
}

// Ends the library's use: every session closes, the tokens keep their state.
CK_RV TestTokenLibrary::C_Finalize(CK_VOID_PTR pReserved) {
    Call call(*this, "C_Finalize");
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    if (pReserved != nullptr) return call.Return(CKR_ARGUMENTS_BAD);
    // Gathered before CloseEverything, since afterwards no token would have a session left to
    // count.
    std::vector<Token*> used;
    for (auto& slot : model_->slots)
        if (slot.card && sessions_.Count(slot.card.get(), false) > 0)
            used.push_back(slot.card.get());
    sessions_.CloseEverything();
    for (Token* token : used) token->ForgetHandles(nextObjectHandle_);
    initialised_ = false;
    return call.Return(CKR_OK);
}

// Describes the library.
CK_RV TestTokenLibrary::C_GetInfo(CK_INFO_PTR pInfo) {
    Call call(*this, "C_GetInfo");
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    if (pInfo == nullptr) return call.Return(CKR_ARGUMENTS_BAD);
    std::memset(pInfo, 0, sizeof *pInfo);
    pInfo->cryptokiVersion = {2, 40};
    Pad(pInfo->manufacturerID, sizeof pInfo->manufacturerID, "Penmark");
    Pad(pInfo->libraryDescription, sizeof pInfo->libraryDescription, "Penmark test token library");
    pInfo->libraryVersion = {1, 0};
    return call.Return(CKR_OK);
}

// Hands out the function list; allowed before C_Initialize, as the standard has it.
CK_RV TestTokenLibrary::C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList,
                                          CK_FUNCTION_LIST_PTR list) {
    Call call(*this, "C_GetFunctionList");
    // Enter would refuse the call before C_Initialize, so it is asked only afterwards, when faults
    // can apply too.
    if (initialised_) {
        if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    }
    if (ppFunctionList == nullptr) return call.Return(CKR_ARGUMENTS_BAD);
    *ppFunctionList = list;
    return call.Return(CKR_OK);
}

// Records the property; the tokens do not depend on any.
CK_RV TestTokenLibrary::RVC_SetProperty(const char* pName, CK_VOID_PTR pValue, CK_ULONG ulValueLen,
                                        CK_ULONG ulReserved1, CK_VOID_PTR pReserved2) {
    Call call(*this, "RVC_SetProperty");
    call.line.Word("name", pName == nullptr ? "null" : pName)
        .Bytes("value", pValue, ulValueLen)
        .Number("size", ulValueLen)
        .Number("reserved1", ulReserved1)
        .Word("reserved2", pReserved2 == nullptr ? "null" : "given");
    if (initialised_) {
        if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    }
    return call.Return(CKR_OK);
}

CK_RV TestTokenLibrary::Unsupported(const char* function) {
    Call call(*this, function);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    return call.Return(CKR_FUNCTION_NOT_SUPPORTED);
}

// Writes *slot in either case, null along with the error. The pointer leads into the model and
// lasts only as long as that model; before the first successful load there is none, and no id is
// valid.
CK_RV TestTokenLibrary::FindSlot(CK_SLOT_ID id, Slot** slot) {
    *slot = model_ ? model_->FindSlot(id) : nullptr;
    return *slot == nullptr ? CKR_SLOT_ID_INVALID : CKR_OK;
}

}  // namespace testtoken
