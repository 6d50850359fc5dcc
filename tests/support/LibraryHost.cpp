#include "tests/support/LibraryHost.h"

#include <map>

namespace test_support {

LibraryHost::LibraryHost(const char* fileName) : module_(platform::LoadLibraryByName(fileName)) {
    auto getList = module_ == nullptr ? nullptr
                                      : reinterpret_cast<CK_C_GetFunctionList>(
                                            platform::FindSymbol(module_, "C_GetFunctionList"));
    if (getList == nullptr || getList(&list_) != CKR_OK) list_ = nullptr;
}

LibraryHost::~LibraryHost() {
    if (initialised_) list_->C_Finalize(nullptr);
    if (module_ != nullptr) platform::ReleaseLibrary(module_);
}

CK_RV LibraryHost::Initialize() {
    if (list_ == nullptr) return CKR_GENERAL_ERROR;
    CK_RV rv = list_->C_Initialize(nullptr);
    if (rv == CKR_OK) initialised_ = true;
    return rv;
}

std::optional<CK_SLOT_ID> LibraryHost::TokenSlot() const {
    CK_SLOT_ID slots[16];
    CK_ULONG count = 16;
    if (list_ == nullptr || list_->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK) return {};
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_TOKEN_INFO info;
        if (list_->C_GetTokenInfo(slots[i], &info) == CKR_OK &&
            (info.flags & CKF_TOKEN_INITIALIZED) != 0)
            return slots[i];
    }
    return {};
}

CK_RV LibraryHost::OpenSession(CK_SLOT_ID slot) {
    return list_->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                &session_);
}

CK_RV LibraryHost::Login(const std::string& pin) {
    std::vector<CK_UTF8CHAR> bytes(pin.begin(), pin.end());
    return list_->C_Login(session_, CKU_USER, bytes.data(), static_cast<CK_ULONG>(bytes.size()));
}

CK_RV LibraryHost::Finalize() {
    CK_RV rv = list_->C_Finalize(nullptr);
    if (rv == CKR_OK) initialised_ = false;
    return rv;
}

LibraryHost::SessionSeen LibraryHost::Session() const {
    CK_SESSION_INFO info = {};
    SessionSeen seen;
    seen.rv = list_->C_GetSessionInfo(session_, &info);
    if (seen.rv == CKR_OK) seen.state = info.state;
    return seen;
}

std::string HostLeftAlone(const std::vector<fixtures::JournalEntry>& journal,
                          CK_SESSION_HANDLE hostSession) {
    const std::string host = std::to_string(hostSession);
    std::map<std::string, bool> acceptedLogin;  // by session: its last C_Login's answer was CKR_OK
    for (const auto& entry : journal) {
        const std::string session = entry.Field("session");
        if (entry.function == "C_Finalize" || entry.function == "C_CloseAllSessions")
            return entry.text;
        if (entry.function == "C_Login" && session != host)
            acceptedLogin[session] = entry.Field("rv") == "0x00000000";
        if (entry.function == "C_Logout" && !acceptedLogin[session]) return entry.text;
    }
    return "";
}

}  // namespace test_support
