// penmark-bench-sign TEXT PIN SIGNATURE: signs a file as the plug-in's Sign
// command does, as a whole process: reads the text, binds the token library
// found beside this program, finds the identity certificate, opens a session,
// logs in, finds the key and builds the signature. Writes the base64 signature
// to SIGNATURE. Exit 0 on success; otherwise 1 and the failing step on stderr.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "pkcs7/Pkcs7.h"
#include "token/IdentityKey.h"
#include "token/TokenLibraryBinding.h"

namespace {

int Fail(const char* step, long code) {
    std::fprintf(stderr, "penmark-bench-sign: %s failed (%ld)\n", step, code);
    return 1;
}

// The whole file in memory, as a host holds the text it passes: mapped, its
// pages made present at once. Reading it into a buffer of ours would cost a
// copy of the text and a page fault a page, which is the host's way of getting
// the text and no work of the signature.
struct Text {
    const unsigned char* bytes = nullptr;
    size_t length = 0;
};

bool MapText(const char* path, Text& text) {
    static const unsigned char empty[1] = {0};
    int file = open(path, O_RDONLY);
    if (file < 0) return false;
    struct stat info;
    bool ok = fstat(file, &info) == 0;
    text.length = ok ? static_cast<size_t>(info.st_size) : 0;
    text.bytes = empty;
    if (ok && text.length > 0) {
        void* mapped = mmap(nullptr, text.length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file, 0);
        ok = mapped != MAP_FAILED;
        if (ok) text.bytes = static_cast<const unsigned char*>(mapped);
    }
    close(file);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: penmark-bench-sign TEXT PIN SIGNATURE\n");
        return 2;
    }
    const char* pin = argv[2];
    Text text;
    if (!MapText(argv[1], text)) return Fail("reading the text", 0);

    if (!BindTokenLibrary(&tokenLibrary, kTokenLibraryFileName)) return Fail("binding", 0);
    CK_RV rv = tokenLibrary.C_Initialize(nullptr);
    if (rv != CKR_OK) return Fail("C_Initialize", static_cast<long>(rv));

    // The signing session is opened before discovery and stays open: a token
    // that forgets object handles when its last session closes keeps the ones
    // discovery found.
    CK_SLOT_ID slots[20];
    CK_ULONG slotCount = 20;
    rv = tokenLibrary.C_GetSlotList(CK_TRUE, slots, &slotCount);
    if (rv != CKR_OK || slotCount == 0) return Fail("C_GetSlotList", static_cast<long>(rv));
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    rv = tokenLibrary.C_OpenSession(slots[0], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                    &session);
    if (rv != CKR_OK) return Fail("C_OpenSession", static_cast<long>(rv));

    CK_SLOT_ID slot = 0;
    X509* certificate = nullptr;
    CK_OBJECT_HANDLE certificateObject = 0;
    CK_ULONG count = 0;
    ResultCode result = LoadIdentityCerts(&slot, &certificate, &certificateObject, &count, nullptr,
                                          kIdentityCertificate, 1);
    if (result != RC_OK || count == 0 || certificate == nullptr)
        return Fail("finding the identity certificate", result);
    if (slot != slots[0]) return Fail("finding the certificate on the first token", 0);

    rv = tokenLibrary.C_Login(session, CKU_USER,
                              reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin)),
                              static_cast<CK_ULONG>(std::strlen(pin)));
    if (rv != CKR_OK) return Fail("C_Login", static_cast<long>(rv));
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    result = FindIdentityKey(session, &key, certificateObject, ById);
    if (result != RC_OK) return Fail("FindIdentityKey", result);

    std::vector<char> signature(64 * 1024);
    int signatureLength = 0;
    result = GetPkcs7Signature("", session, &key, certificate, text.bytes, text.length,
                               signature.data(), &signatureLength, 0);
    if (result != RC_OK) {
        X509_free(certificate);
        return Fail("GetPkcs7Signature", result);
    }
    tokenLibrary.C_CloseSession(session);
    tokenLibrary.C_Finalize(nullptr);

    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr) return Fail("writing the signature", 0);
    bool written = std::fwrite(signature.data(), 1, static_cast<size_t>(signatureLength), out) ==
                   static_cast<size_t>(signatureLength);
    written = std::fclose(out) == 0 && written;
    return written ? 0 : Fail("writing the signature", 0);
}
