#include "session/EnumerationWorker.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <new>

#include "session/SessionMessages.h"
#include "token/CryptoLibrary.h"
#include "token/IdentityKey.h"
#include "token/TokenLibraryBinding.h"

namespace {

// The digests the content pipeline finds by name.
void RegisterDigests() {
#ifndef OPENSSL_NO_MD2
    EVP_add_digest(EVP_md2());
#endif
    EVP_add_digest(EVP_md5());
    EVP_add_digest(EVP_sha1());
#ifndef OPENSSL_NO_MDC2
    EVP_add_digest(EVP_mdc2());
#endif
}

bool Post(HWND window, UINT message, WPARAM first, LPARAM second) {
    return PostMessageW(window, message, first, second) != FALSE;
}

void Fail(HWND window, ResultCode code) { Post(window, SDM_WORKER_FAILED, 0, code); }

// Counts, allocates, fills and delivers; every failure posts its code.
void Enumerate(const WorkerStart& start, int kind) {
    HWND window = start.window;
    if (!IsTokenLibraryBound(&tokenLibrary) || tokenLibrary.C_Initialize(nullptr) != CKR_OK)
        return Fail(window, RC_TOKEN_INIT_FAILED);
    if (tokenLibrary.RVC_SetProperty != nullptr) {
        std::uint32_t apiMode = 0;
        tokenLibrary.RVC_SetProperty("ApiMode", &apiMode, sizeof(apiMode), 0, nullptr);
    }

    CK_ULONG count = 0;
    ResultCode result = LoadIdentityCerts(nullptr, nullptr, nullptr, &count, nullptr, kind);
    if (result != RC_OK) return Fail(window, result);
    if (count == 0) return Fail(window, RC_NO_CERTIFICATES);
    if (count > 0x7FFFFFFFu) throw std::bad_alloc();  // the count travels as a 32-bit value

    auto table = std::make_unique<CertificateTable>(count);
    int* keyFlags = table->keyFlags.get();
    result = LoadIdentityCerts(table->slotIds.get(), table->certificates.get(),
                               table->objectHandles.get(), &count, &keyFlags, kind, table->size);
    if (result != RC_OK) return Fail(window, result);
    if (count == 0) return Fail(window, RC_NO_CERTIFICATES);
    table->count = static_cast<int>(count);

    // The window takes the table when the news arrives; a window that is gone
    // takes nothing, and the table is released here.
    start.delivery->Put(std::move(table));
    if (!Post(window, SDM_CERT_TABLE, 0, 0)) start.delivery->Discard();
}

// The worker's whole run; libcrypto's state for this thread goes with it.
void Run(const WorkerStart& start, int kind) {
    CertificateEnumerationWorker(start, kind);
    OPENSSL_thread_stop();
}

}  // namespace

void CertificateEnumerationWorker(const WorkerStart& start, int kind) {
    try {
        Post(start.window, SDM_WORKER_STARTED, 0, 0);
        if (!InitialiseCryptoLibrary()) return Fail(start.window, RC_WORKER_FAILED);
        RegisterDigests();
        Sleep(kEnumerationPauseMilliseconds);
        Enumerate(start, kind);
    } catch (...) {
        Fail(start.window, RC_WORKER_FAILED);
    }
}

DWORD WINAPI IdentityCertificateEnumerationWorker(LPVOID start) {
    Run(*static_cast<const WorkerStart*>(start), kIdentityCertificate);
    return 0;
}

DWORD WINAPI UtilityCertificateEnumerationWorker(LPVOID start) {
    Run(*static_cast<const WorkerStart*>(start), kUtilityCertificate);
    return 0;
}
