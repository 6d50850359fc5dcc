#include "signing/TokenIssuers.h"

#include "token/IssuerLookup.h"

OwnedX509 TokenIssuers::IssuerNamed(const X509_NAME* subject) {
    OwnedX509 issuer;
    const X509_NAME* issuerName = nullptr;
    FindIssuerCertificate(session_, issuer, subject, &issuerName);
    return issuer;
}
