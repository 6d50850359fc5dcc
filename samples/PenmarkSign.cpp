// penmark-sign: a sample host. It loads Penmark.dll as any host would, reads a
// text file, has the user sign it with an identity (default) or utility
// certificate, prints the result code with its name, and writes the base64
// signature to a file or to standard output.
//
//   penmark-sign [--utility] [--out FILE] [--name SUGGESTED] TEXTFILE
//   penmark-sign --please-wait MILLISECONDS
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
        default:
            return "unknown";
    }
}

using SigningExport = int(PENMARK_CDECL*)(const char*, const char*, char*, int*);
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
                 "usage: penmark-sign [--utility] [--out FILE] [--name SUGGESTED] TEXTFILE\n"
                 "       penmark-sign --please-wait MILLISECONDS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool utility = false;
    const char* out = nullptr;
    const char* name = nullptr;
    const char* input = nullptr;
    const char* wait = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--utility")
            utility = true;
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
    if (input == nullptr && wait == nullptr) return Usage();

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

    if (out == nullptr) {
        std::printf("%s\n", signature.data());
    } else {
        FILE* file = std::fopen(out, "wb");
        if (file == nullptr || std::fwrite(signature.data(), 1, static_cast<size_t>(length),
                                           file) != static_cast<size_t>(length)) {
            std::fprintf(stderr, "cannot write %s\n", out);
            if (file) std::fclose(file);
            return 2;
        }
        std::fclose(file);
        std::printf("signature (%d base64 characters) written to %s\n", length, out);
    }
    return 0;
}
