// penmark-bench-sign [--phases FILE] TEXT PIN SIGNATURE [sha256|ec]: signs a
// file as the plug-in does, as a whole process: reads the text, binds the
// token library found beside this program, and runs the signing core on it:
// discovery of the identity certificates, then signing with the first one.
// Writes the base64 signature to SIGNATURE: SHA-1 as the first interface
// signs; with "sha256" the DER road with that digest; with "ec" the second
// interface's road, which lists EC keys beside RSA ones and signs them with
// ECDSA (SHA-256, DER, no output limit, room for a 4096-bit signature).
// --phases appends to FILE one line of where the run spent its time
// (SignPhases.h). Exit 0 on success; otherwise 1 and the failing step on
// stderr.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include <cstring>

#include "bench/SignPhases.h"
#include "pkcs7/Pkcs7.h"
#include "signing/Discovery.h"
#include "signing/Signing.h"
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

// An unreadable certificate is reported and the search goes on, as in the window.
class StderrNotices : public DiscoveryNotices {
  public:
    void UnreadableCertificate(CK_SLOT_ID slot, ResultCode code) override {
        std::fprintf(stderr, "penmark-bench-sign: certificate on slot %lu unreadable (%d)\n",
                     static_cast<unsigned long>(slot), static_cast<int>(code));
    }
};

}  // namespace

int main(int argc, char** argv) {
    const double begun = phases::Now();
    const char* phasesFile = nullptr;
    if (argc > 2 && std::strcmp(argv[1], "--phases") == 0) {
        phasesFile = argv[2];
        argc -= 2;
        argv += 2;
    }
    const char* road = argc == 5 ? argv[4] : "";
    const bool ec = std::strcmp(road, "ec") == 0;
    const bool der = ec || std::strcmp(road, "sha256") == 0;
    if (argc != 4 && !der) {
        std::fprintf(stderr,
                     "usage: penmark-bench-sign [--phases FILE] TEXT PIN SIGNATURE [sha256|ec]\n");
        return 2;
    }
    const char* pin = argv[2];
    Text text;
    if (!MapText(argv[1], text)) return Fail("reading the text", 0);
    if (!BindTokenLibrary(&tokenLibrary, kTokenLibraryFileName)) return Fail("binding", 0);
    if (phasesFile != nullptr) {
        phases::Add(phases::Step::kText, phases::Now() - begun);
        phases::Start();
    }

    std::vector<char> signature(64 * 1024);
    int signatureLength = 0;
    std::vector<unsigned char> derSignature;
    {
        TokenLibraryUse library;
        CertificateTable table;
        StderrNotices notices;
        ResultCode result =
            DiscoverCertificates(library, kIdentityCertificate,
                                 ec ? ListedKeys::kRsaAndSupportedEc : ListedKeys::kAllButEc,
                                 table, notices);
        if (result != RC_OK) return Fail("finding the identity certificate", result);
        if (!table[0].Readable()) return Fail("reading the identity certificate", 0);

        HostRequest request;
        request.kind = kIdentityCertificate;
        request.text = reinterpret_cast<const char*>(text.bytes);
        request.textLength = text.length;
        request.signature = signature.data();
        request.signatureLength = &signatureLength;
        if (der) {
            request.options.digest = SignatureDigest::kSha256;
            request.options.outputLimit = kNoOutputLimit;
            request.der = &derSignature;
        }
        if (ec) {
            request.signer.ecKeys = true;
            request.signer.signatureRoom = kSignatureRoom4096;
        }
        SigningResult signed_ = SignWithEntry(table[0], request, pin);
        if (signed_.end != SigningEnd::kFinished || signed_.code != RC_OK)
            return Fail("signing", signed_.code);
    }  // the end of the library's use finalizes it

    const double output = phases::Now();
    if (der) {
        signature.resize(4 * ((derSignature.size() + 2) / 3) + 1);
        base64_encode(derSignature.data(), derSignature.data() + derSignature.size(),
                      signature.data());
        signatureLength = static_cast<int>(std::strlen(signature.data()));
    }
    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr) return Fail("writing the signature", 0);
    bool written = std::fwrite(signature.data(), 1, static_cast<size_t>(signatureLength), out) ==
                   static_cast<size_t>(signatureLength);
    written = std::fclose(out) == 0 && written;
    if (!written) return Fail("writing the signature", 0);

    if (phasesFile != nullptr) {
        const double end = phases::Now();
        phases::Add(phases::Step::kOutput, end - output);
        phases::Add(phases::Step::kMain, end - begun);
        std::FILE* record = std::fopen(phasesFile, "a");
        if (record == nullptr) return Fail("writing the phases", 0);
        phases::Write(record);
        if (std::fclose(record) != 0) return Fail("writing the phases", 0);
    }
    return 0;
}
