#include "tests/support/Signatures.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <vector>
#ifndef _WIN32
#include <stdlib.h>
#endif
#include <fstream>

namespace test_support {
namespace {

std::string OpenSslErrors() {
    std::string text;
    for (unsigned long e; (e = ERR_get_error()) != 0;) {
        char line[256];
        ERR_error_string_n(e, line, sizeof(line));
        text += line;
        text += "; ";
    }
    return text;
}

void Write(const std::string& path, const void* bytes, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// Runs a command, its output into `log`; "" when it exits 0.
std::string Run(const std::string& what, const std::string& command, const std::string& log) {
    int status = std::system((command + " >" + log + " 2>&1").c_str());
    if (status == 0) return "";
    std::ifstream in(log);
    std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return what + " refused it: " + output;
}

}  // namespace

std::vector<unsigned char> DecodeBase64(const std::string& text) {
    if (text.size() % 4 != 0) return {};
    std::vector<unsigned char> bytes(text.size() / 4 * 3);
    int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<int>(text.size()));
    if (length < 0) return {};
    size_t padding = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++padding;
    bytes.resize(static_cast<size_t>(length) - padding);
    return bytes;
}

Pkcs7 ParsePkcs7(const std::vector<unsigned char>& der) {
    const unsigned char* cursor = der.data();
    return Pkcs7(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
}

std::string VerifyInProcess(const std::vector<unsigned char>& der, const std::string& content,
                            X509* ca, bool checkTime) {
    Pkcs7 p7 = ParsePkcs7(der);
    if (!p7) return "does not parse: " + OpenSslErrors();
    // The CMS verifier reads the signer info's algorithms as they stand
    // (RSASSA-PSS with its parameters, ECDSA); the PKCS#7 one only RSA
    // PKCS#1 v1.5 and ECDSA.
    const unsigned char* cursor = der.data();
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
        d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())), CMS_ContentInfo_free);
    if (!cms) return "does not parse as CMS: " + OpenSslErrors();
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                  X509_STORE_free);
    X509_STORE_add_cert(store.get(), ca);
    // Test leaves need not carry the e-mail protection usage.
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
    if (!checkTime) X509_STORE_set_flags(store.get(), X509_V_FLAG_NO_CHECK_TIME);
    std::unique_ptr<BIO, decltype(&BIO_free)> data(
        BIO_new_mem_buf(content.data(), static_cast<int>(content.size())), BIO_free);
    if (CMS_verify(cms.get(), nullptr, store.get(), data.get(), nullptr, CMS_BINARY) != 1)
        return "CMS_verify: " + OpenSslErrors();
    return "";
}

std::string VerifyWithTools(const std::vector<unsigned char>& der, const std::string& content,
                            X509* ca, const std::string& parent, bool withCerttool) {
#ifndef _WIN32
    // A folder of this call's own: test programs that share `parent` may
    // verify at the same time.
    std::string pattern = parent + "/verify-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return "no folder to verify in under " + parent;
    const std::string folder = name.data();
#else
    const std::string folder = parent;  // the tools run natively only
#endif
    std::string signature = folder + "/signature.der", text = folder + "/content.txt",
                caFile = folder + "/verify-ca.pem";
    Write(signature, der.data(), der.size());
    Write(text, content.data(), content.size());
    std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(pem.get(), ca);
    char* pemData = nullptr;
    long pemLength = BIO_get_mem_data(pem.get(), &pemData);
    Write(caFile, pemData, static_cast<size_t>(pemLength));

    std::string refused =
        Run("openssl cms",
            "openssl cms -verify -binary -inform DER -in '" + signature + "' -content '" + text +
                "' -CAfile '" + caFile + "' -purpose any -out /dev/null",
            folder + "/openssl.log");
    // certtool reads an empty content file as no content at all and then looks
    // for embedded data; it cannot check a signature over zero bytes.
    if (content.empty() || !withCerttool) return refused;
    refused += Run("certtool",
                   "certtool --p7-verify --inder --infile '" + signature + "' --load-data '" +
                       text + "' --load-ca-certificate '" + caFile + "'",
                   folder + "/certtool.log");
    return refused;
}

}  // namespace test_support
