// penmark-sign: a sample host. It loads Penmark.dll as any host would, reads a
// text file, has the user sign it with an identity (default) or utility
// certificate, prints the result code with its name, and writes the base64
// signature to a file or to standard output.
//
//   penmark-sign [--utility] [--digest sha256|sha384|sha512|sha1] [--utf8] [--pss]
//                [--out FILE] [--name SUGGESTED] TEXTFILE
//   penmark-sign --please-wait MILLISECONDS
//
// Without --digest it uses the first interface (SHA-1, a buffer of the host's,
// the text up to its first NUL); with it, PenmarkSignText (the digest named,
// every byte of the file, the signature in memory the plug-in allocates).
// --utf8 shows the text decoded as UTF-8, --pss has an RSA key sign with
// RSASSA-PSS (both with --digest only; an EC key signs with ECDSA either way).
//
// Exit code: 0 when the signature was made, 2 for a usage or file error, 1 for
// any other result.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "penmark.h"

namespace {

const char* ResultName(int code) {
    switch (code) {
        case RC_OK:
            return "RC_OK";
        case RC_TOKEN_INIT_FAILED:
            return "RC_TOKEN_INIT_FAILED";
        case RC_SLOT_LIST_FAILED:
            return "RC_SLOT_LIST_FAILED";
        case RC_NO_READER:
            return "RC_NO_READER";
        case RC_OPEN_SESSION_FAILED:
            return "RC_OPEN_SESSION_FAILED";
        case RC_SLOT_INFO_FAILED:
            return "RC_SLOT_INFO_FAILED";
        case RC_INVALID_CERTIFICATE:
            return "RC_INVALID_CERTIFICATE";
        case RC_OBJECT_SEARCH_FAILED:
            return "RC_OBJECT_SEARCH_FAILED";
        case RC_NO_CERTIFICATE_FOUND:
            return "RC_NO_CERTIFICATE_FOUND";
        case RC_NO_CERTIFICATES:
            return "RC_NO_CERTIFICATES";
        case RC_INVALID_CARD:
            return "RC_INVALID_CARD";
        case RC_BAD_ARGUMENT:
            return "RC_BAD_ARGUMENT";
        case RC_CANCELLED:
            return "RC_CANCELLED";
        case RC_PIN_INCORRECT:
            return "RC_PIN_INCORRECT";
        case RC_NO_KEY_FOUND:
            return "RC_NO_KEY_FOUND";
        case RC_SIGNER_SETUP_FAILED:
            return "RC_SIGNER_SETUP_FAILED";
        case RC_DATA_INIT_FAILED:
            return "RC_DATA_INIT_FAILED";
        case RC_SIGN_FAILED:
            return "RC_SIGN_FAILED";
        case RC_INVALID_ISSUER_CERTIFICATE:
            return "RC_INVALID_ISSUER_CERTIFICATE";
        case RC_NO_ISSUER_CERTIFICATE:
            return "RC_NO_ISSUER_CERTIFICATE";
        case RC_WORKER_FAILED:
            return "RC_WORKER_FAILED";
        case RC_PIN_NOT_INITIALIZED:
            return "RC_PIN_NOT_INITIALIZED";
        case RC_PIN_LOCKED:
            return "RC_PIN_LOCKED";
        case RC_INTERNAL_ERROR:
            return "RC_INTERNAL_ERROR";
        case RC_UNKNOWN_REQUEST_SIZE:
            return "RC_UNKNOWN_REQUEST_SIZE";
        case RC_BAD_REQUEST_FIELD:
            return "RC_BAD_REQUEST_FIELD";
        case RC_OUT_OF_MEMORY:
            return "RC_OUT_OF_MEMORY";
        default:
            return "unknown";
    }
}

using SigningExport = int(PENMARK_CDECL*)(const char*, const char*, char*, int*);
using SignTextExport = int(PENMARK_CDECL*)(const PENMARK_SIGN_REQUEST*, unsigned char**,
                                           unsigned int*);
using FreeSignatureExport = void(PENMARK_CDECL*)(unsigned char*);
using PleaseWaitExport = int(PENMARK_CDECL*)(int);

template <class F>
F Export(HMODULE plugin, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(plugin, name)));
}

bool ReadFile(const char* path, std::string& text) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), file)) > 0;) text.append(chunk, n);
    std::fclose(file);
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: penmark-sign [--utility] [--digest sha256|sha384|sha512|sha1] [--utf8]\n"
                 "                    [--pss]\n"
                 "                    [--out FILE] [--name SUGGESTED] TEXTFILE\n"
                 "       penmark-sign --please-wait MILLISECONDS\n");
    return 2;
}

// The PENMARK_DIGEST_ value of a name; -1 for none.
int DigestNamed(const std::string& name) {
    if (name == "sha256") return PENMARK_DIGEST_SHA256;
    if (name == "sha384") return PENMARK_DIGEST_SHA384;
    if (name == "sha512") return PENMARK_DIGEST_SHA512;
    if (name == "sha1") return PENMARK_DIGEST_SHA1;
    return -1;
}

// Writes the signature to the file, or to standard output without one.
int Write(const char* out, const char* signature, size_t length) {
    if (out == nullptr) {
        std::printf("%.*s\n", static_cast<int>(length), signature);
        return 0;
    }
    FILE* file = std::fopen(out, "wb");
    if (file == nullptr || std::fwrite(signature, 1, length, file) != length) {
        std::fprintf(stderr, "cannot write %s\n", out);
        if (file) std::fclose(file);
        return 2;
    }
    std::fclose(file);
    std::printf("signature (%zu base64 characters) written to %s\n", length, out);
    return 0;
}

// The second interface: every byte of the text, the digest asked for, the
// signature in the plug-in's memory, freed through the plug-in.
int SignWithRequest(HMODULE plugin, const std::string& text, const char* name, bool utility,
                    int digest, unsigned int flags, const char* out) {
    PENMARK_SIGN_REQUEST request = {};
    request.size = sizeof(request);
    request.kind = utility ? PENMARK_KIND_UTILITY : PENMARK_KIND_IDENTITY;
    request.text = reinterpret_cast<const unsigned char*>(text.data());
    request.textLength = static_cast<unsigned int>(text.size());
    request.fileName = name;
    request.digest = digest;
    request.flags = flags;
    unsigned char* signature = nullptr;
    unsigned int length = 0;
    int result = Export<SignTextExport>(plugin, "PenmarkSignText")(&request, &signature, &length);
    std::printf("result: %d (%s)\n", result, ResultName(result));
    if (result != RC_OK) return 1;
    int written = Write(out, reinterpret_cast<const char*>(signature), length);
    Export<FreeSignatureExport>(plugin, "PenmarkFreeSignature")(signature);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    bool utility = false;
    const char* out = nullptr;
    const char* name = nullptr;
    const char* input = nullptr;
    const char* wait = nullptr;
    int digest = -1;
    unsigned int flags = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--utility")
            utility = true;
        else if (arg == "--digest" && i + 1 < argc && DigestNamed(argv[i + 1]) >= 0)
            digest = DigestNamed(argv[++i]);
        else if (arg == "--utf8")
            flags |= PENMARK_FLAG_UTF8_TEXT;
        else if (arg == "--pss")
            flags |= PENMARK_FLAG_RSA_PSS;
        else if (arg == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (arg == "--name" && i + 1 < argc)
            name = argv[++i];
        else if (arg == "--please-wait" && i + 1 < argc)
            wait = argv[++i];
        else if (arg[0] != '-' && input == nullptr)
            input = argv[i];
        else
            return Usage();
    }
    if ((input == nullptr && wait == nullptr) || (flags != 0 && digest < 0)) return Usage();

    HMODULE plugin = LoadLibraryA("Penmark.dll");
    if (plugin == nullptr) {
        std::fprintf(stderr, "cannot load Penmark.dll (error %lu)\n", GetLastError());
        return 2;
    }
    if (wait != nullptr) {
        int result = Export<PleaseWaitExport>(plugin, "PleaseWait")(std::atoi(wait));
        std::printf("PleaseWait returned %d\n", result);
        return 0;
    }

    std::string text;
    if (!ReadFile(input, text)) {
        std::fprintf(stderr, "cannot read %s\n", input);
        return 2;
    }
    if (digest >= 0) return SignWithRequest(plugin, text, name, utility, digest, flags, out);
    if (text.find('\0') != std::string::npos) {
        std::fprintf(stderr, "%s holds a NUL byte: only the bytes before it would be signed\n",
                     input);
        return 2;
    }
    // 4 * ceil(n / 3) + 1 bytes for a DER signature of n bytes; the plug-in
    // never writes more than 64 KiB.
    std::vector<char> signature(64 * 1024);
    int length = 0;
    auto sign = Export<SigningExport>(
        plugin, utility ? "GetUtilityTextSignature" : "GetIdentityTextSignature");
    int result = sign(text.c_str(), name, signature.data(), &length);
    std::printf("result: %d (%s)\n", result, ResultName(result));
    if (result != RC_OK) return 1;
    return Write(out, signature.data(), static_cast<size_t>(length));
}
