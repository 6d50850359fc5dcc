#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <climits>

#include "crypto/Digests.h"
#include "crypto/OpenSslOwners.h"
#include "pkcs7/Pkcs7.h"
#include "trace/Trace.h"

namespace {

// The digests the pipeline may find by name, put in the library's table of
// digest names before every look-up.
void RegisterDigests() {
#ifndef OPENSSL_NO_MD2
    EVP_add_digest(EVP_md2());
#endif
    EVP_add_digest(EVP_md5());
    for (const DigestRow* row = DigestRowsBegin(); row != DigestRowsEnd(); ++row)
        EVP_add_digest(row->algorithm());
#ifndef OPENSSL_NO_MDC2
    EVP_add_digest(EVP_mdc2());
#endif
}

}  // namespace

OwnedBio OpenContentPipeline(PKCS7* p7) {
    int result = 0;
    TracedFunction trace("pkcs7", "Tx_PKCS7_dataInit", &result);
    RegisterDigests();
    if (p7 == nullptr || !PKCS7_type_is_signed(p7)) return nullptr;
    STACK_OF(X509_ALGOR)* algorithms = p7->d.sign->md_algs;
    OwnedBio head;
    // The chain grows at its end; its head owns the whole of it.
    auto append = [&head](OwnedBio next) {
        head.reset(head ? BIO_push(head.release(), next.release()) : next.release());
    };
    for (int i = 0; i < sk_X509_ALGOR_num(algorithms); ++i) {
        OwnedBio filter(BIO_new(BIO_f_md()));
        if (!filter) {
            ERR_raise(ERR_LIB_PKCS7, ERR_R_BIO_LIB);
            return nullptr;
        }
        // By the short name of the algorithm, in the digest table of names.
        int nid = OBJ_obj2nid(sk_X509_ALGOR_value(algorithms, i)->algorithm);
        const EVP_MD* digest = EVP_get_digestbyname(OBJ_nid2sn(nid));
        if (digest == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_UNKNOWN_DIGEST_TYPE);
            return nullptr;
        }
        BIO_set_md(filter.get(), digest);
        append(std::move(filter));
    }
    // Detached: the data is digested, then dropped.
    OwnedBio sink(BIO_new(BIO_s_null()));
    if (!sink) {
        ERR_raise(ERR_LIB_PKCS7, ERR_R_BIO_LIB);
        return nullptr;
    }
    append(std::move(sink));
    result = 1;
    return head;
}

bool WriteContent(BIO* pipeline, const unsigned char* data, size_t length) {
    while (length > 0) {
        // BIO_write takes an int count: a longer text goes in parts.
        int part = length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
        if (BIO_write(pipeline, data, part) != part) return false;
        data += part;
        length -= static_cast<size_t>(part);
    }
    return true;
}
