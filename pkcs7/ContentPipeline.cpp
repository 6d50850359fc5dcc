#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include "pkcs7/Pkcs7.h"
#include "trace/Trace.h"

BIO* Tx_PKCS7_dataInit(PKCS7* p7) {
    int result = 0;
    TracedFunction trace("pkcs7", "Tx_PKCS7_dataInit", &result);
    if (p7 == nullptr || !PKCS7_type_is_signed(p7)) return nullptr;
    STACK_OF(X509_ALGOR)* algorithms = p7->d.sign->md_algs;
    BIO* head = nullptr;
    for (int i = 0; i < sk_X509_ALGOR_num(algorithms); ++i) {
        BIO* filter = BIO_new(BIO_f_md());
        if (filter == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, ERR_R_BIO_LIB);
            BIO_free_all(head);
            return nullptr;
        }
        // By the short name of the algorithm, in the digest table of names.
        int nid = OBJ_obj2nid(sk_X509_ALGOR_value(algorithms, i)->algorithm);
        const EVP_MD* digest = EVP_get_digestbyname(OBJ_nid2sn(nid));
        if (digest == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_UNKNOWN_DIGEST_TYPE);
            BIO_free(filter);
            BIO_free_all(head);
            return nullptr;
        }
        BIO_set_md(filter, digest);
        head = head ? BIO_push(head, filter) : filter;
    }
    // Detached: the data is digested, then dropped.
    BIO* sink = BIO_new(BIO_s_null());
    if (sink == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, ERR_R_BIO_LIB);
        BIO_free_all(head);
        return nullptr;
    }
    head = head ? BIO_push(head, sink) : sink;
    result = 1;
    return head;
}
