#include "session/EnumerationWorker.h"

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

// The four columns, released unless handed to the window.
struct CertificateTable {
    explicit CertificateTable(CK_ULONG count)
        : certificates(new X509*[count]()),
          slotIds(new CK_SLOT_ID[count]()),
          objectHandles(new CK_OBJECT_HANDLE[count]()),
          keyFlags(new int[count]()),
          size(count) {}
    ~CertificateTable() {
        if (certificates)
            for (CK_ULONG i = 0; i < size; ++i) X509_free(certificates[i]);
    }
    std::unique_ptr<X509*[]> certificates;
    std::unique_ptr<CK_SLOT_ID[]> slotIds;
    std::unique_ptr<CK_OBJECT_HANDLE[]> objectHandles;
    std::unique_ptr<int[]> keyFlags;
    CK_ULONG size;
};

void Post(HWND window, UINT message, WPARAM first, LPARAM second) {
    PostMessageW(window, message, first, second);
}

void Fail(HWND window, ResultCode code) { Post(window, SDM_WORKER_FAILED, 0, code); }

// Counts, allocates, fills and posts; every failure posts its code.
void Enumerate(HWND window, int kind) {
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

    CertificateTable table(count);
    int* keyFlags = table.keyFlags.get();
    result = LoadIdentityCerts(table.slotIds.get(), table.certificates.get(),
                               table.objectHandles.get(), &count, &keyFlags, kind, table.size);
    if (result != RC_OK) return Fail(window, result);
    if (count == 0) return Fail(window, RC_NO_CERTIFICATES);

    // In this order: the window fills its list when the table arrives, with the
    // count and flags it has by then.
    Post(window, SDM_KEY_FLAGS, reinterpret_cast<WPARAM>(table.keyFlags.release()), 0);
    Post(window, SDM_CERT_COUNT, 0, static_cast<LPARAM>(count));
    Post(window, SDM_CERT_HANDLES, 0, reinterpret_cast<LPARAM>(table.objectHandles.release()));
    Post(window, SDM_CERT_TABLE, reinterpret_cast<WPARAM>(table.slotIds.release()),
         reinterpret_cast<LPARAM>(table.certificates.release()));
}

}  // namespace

void CertificateEnumerationWorker(HWND window, int kind) {
    try {
        Post(window, SDM_WORKER_STARTED, 0, 0);
        if (!InitialiseCryptoLibrary()) return Fail(window, RC_WORKER_FAILED);
        RegisterDigests();
        Sleep(kEnumerationPauseMilliseconds);
        Enumerate(window, kind);
    } catch (...) {
        Fail(window, RC_WORKER_FAILED);
    }
}

DWORD WINAPI IdentityCertificateEnumerationWorker(LPVOID window) {
    CertificateEnumerationWorker(static_cast<HWND>(window), kIdentityCertificate);
    return 0;
}

DWORD WINAPI UtilityCertificateEnumerationWorker(LPVOID window) {
    CertificateEnumerationWorker(static_cast<HWND>(window), kUtilityCertificate);
    return 0;
}
