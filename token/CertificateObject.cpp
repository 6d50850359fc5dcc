/*
 * Finds a certificate's object on the token by encoding the certificate to DER and searching for a
 * certificate object with exactly that value. The output handle is CK_INVALID_HANDLE on every
 * failure.
 */
#include "token/CertificateObject.h"

#include <iterator>

#include "crypto/OpenSslOwners.h"
#include "token/SearchTrace.h"
#include "token/TokenCalls.h"
#include "trace/Trace.h"

ResultCode FindCertificateObject(CK_SESSION_HANDLE session, const X509& certificate,
                                 CK_OBJECT_HANDLE* object) {
    ResultCode result = RC_OK;
    TracedFunction trace(kSearchTraceModule, "FindCertificateObject", &result);
    *object = CK_INVALID_HANDLE;
    unsigned char* der = nullptr;
    int length = i2d_X509(&certificate, &der);
    // Given a null pointer, i2d_X509 allocates the buffer; it has to outlive the search, whose
    // template points into it.
    OwnedBytes owned(der);
    if (length <= 0) return result = RC_OBJECT_SEARCH_FAILED;
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE byValue[] = {Attribute(CKA_CLASS, certificateClass),
                              {CKA_VALUE, der, static_cast<CK_ULONG>(length)}};
    ObjectSearch search(session);
    CK_ULONG found = 0;
    if (search.Start(byValue, std::size(byValue)) != CKR_OK ||
        search.Next(object, &found) != CKR_OK || found != 1) {
        *object = CK_INVALID_HANDLE;
        trace.Message("FindCertificateObject:: Certificate Not Found\n");
        return result = RC_OBJECT_SEARCH_FAILED;
    }
    return result;
}
