#include "token/IssuerLookup.h"

#include "token/SearchTrace.h"
#include "token/TokenCalls.h"
#include "token/CertificateKinds.h"
#include "trace/Trace.h"

ResultCode FindIssuerCertificate(CK_SESSION_HANDLE session, OwnedX509& issuer,
                                 const X509_NAME* wantedName, const X509_NAME** issuerName) {
    ResultCode result = RC_OK;
    TracedFunction trace(kSearchTraceModule, "LoadIdentityIssuerCert", &result);
    issuer.reset();
    *issuerName = nullptr;
    ObjectSearch search(session);
    if (StartCertificateSearch(search) != CKR_OK) {
        trace.Message("LoadIdentityIssuerCert:: pC_FindObjectsInit Failed\n");
        return result = RC_OBJECT_SEARCH_FAILED;
    }
    OwnedX509 candidate;
    bool unreadable = false;
    SearchWalk walk = WalkSearch(search, [&](CK_OBJECT_HANDLE object) {
        if (ReadCertificate(session, object, candidate) != RC_OK) {
            unreadable = true;
            return false;
        }
        return X509_NAME_cmp(X509_get_subject_name(candidate.get()), wantedName) != 0;
    });
    search.Close();
    if (walk == SearchWalk::kFailed) {
        trace.Message("LoadIdentityIssuerCert:: pC_FindObjects Failed\n");
        return result = RC_OBJECT_SEARCH_FAILED;
    }
    if (walk == SearchWalk::kEnded) {
        trace.Message("LoadIdentityIssuerCert:: pC_FindObjects No object found\n");
        return result = RC_NO_ISSUER_CERTIFICATE;
    }
    if (unreadable) {
        trace.Message("LoadIdentityIssuerCert:: Invalid Cert\n");
        return result = RC_INVALID_ISSUER_CERTIFICATE;
    }
    issuer = std::move(candidate);
    *issuerName = X509_get_issuer_name(issuer.get());
    return result;
}
