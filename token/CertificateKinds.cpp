/*
 * Sorts token certificates into kinds by the policy identifiers in their certificate-policies
 * extension, and loads single certificates from a token. IsCertificateOfKind reads an object's
 * value, parses it, finds the kind's row and leaves the comparison to HasPolicyIn; ReadCertificate
 * shares the reading and parsing but asks for no kind. The first answers failures with 0, the
 * second with a code for each cause.
 */
#include "token/CertificateKinds.h"

#include <openssl/x509v3.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "crypto/OpenSslOwners.h"
#include "token/ParsedCertificates.h"
#include "token/TokenCalls.h"
#include "trace/Trace.h"

namespace {

// The trace names these functions as the original exports' trace always has.
constexpr const char* kModule = "TrelionCard";

// Compared as whole strings with OpenSSL's numeric form, so a line has to be plain dotted decimal,
// with no name and no spaces.
constexpr const char* kIdentityPolicies[] = {
    "1.2.840.114021.1.4.2",
    "1.2.840.114021.1.13.2",
    "1.2.840.114021.1.22.2",
    "1.2.840.114021.1.30.2",
};

constexpr const char* kUtilityPolicies[] = {
    "1.2.840.114021.1.5.2",
    "1.2.840.114021.1.14.2",
    "1.2.840.114021.1.23.2",
    "1.2.840.114021.1.31.2",
};

// A new kind needs its own list and a row here; PoliciesOf and the two walking functions then
// cover it.
constexpr KindPolicies kKinds[] = {
    {kIdentityCertificate, kIdentityPolicies, std::size(kIdentityPolicies)},
    {kUtilityCertificate, kUtilityPolicies, std::size(kUtilityPolicies)},
};

}  // namespace

const KindPolicies* PoliciesOf(int kind) {
    for (const KindPolicies& policies : kKinds)
        if (policies.kind == kind) return &policies;
    return nullptr;
}

const KindPolicies* KindPoliciesBegin() {
    return std::begin(kKinds);
}

const KindPolicies* KindPoliciesEnd() {
    return std::end(kKinds);
}

bool HasPolicyIn(const X509* certificate, const KindPolicies& policies) {
    if (certificate == nullptr) return false;
    // Null both when the extension is absent and when it does not decode.
    OwnedPolicies held(static_cast<CERTIFICATEPOLICIES*>(
        X509_get_ext_d2i(certificate, NID_certificate_policies, nullptr, nullptr)));
    if (!held) return false;
    for (int i = 0; i < sk_POLICYINFO_num(held.get()); ++i) {
        char identifier[128];
        const POLICYINFO* policy = sk_POLICYINFO_value(held.get(), i);
        // The final 1 asks for digits even where OpenSSL knows a name. The return value is the
        // full length needed, so 128 or more means that the text was cut, and a cut identifier
        // must not be compared.
        int length = OBJ_obj2txt(identifier, sizeof(identifier), policy->policyid, 1);
        if (length <= 0 || length >= static_cast<int>(sizeof(identifier))) continue;
        for (size_t entry = 0; entry < policies.count; ++entry)
            if (std::strcmp(identifier, policies.identifiers[entry]) == 0) return true;
    }
    return false;
}

int IsCertificateOfKind(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, int kind,
                        OwnedX509* parsed) {
    int result = 0;
    TracedFunction trace(kModule, "isTrelionCert", &result);
    std::vector<unsigned char> value;
    if (ReadAttribute(session, object, CKA_VALUE, value) != AttributeRead::kOk) {
        trace.Message("isTrelionCert:: Could Not Load Certificate\n");
        return result;
    }
    OwnedX509 certificate = ParseCertificateValue(value);
    if (!certificate) return result;
    const KindPolicies* policies = PoliciesOf(kind);
    result = policies != nullptr && HasPolicyIn(certificate.get(), *policies) ? 1 : 0;
    // Handed over only on a match; otherwise the caller's certificate is left as it was.
    if (result != 0 && parsed != nullptr) *parsed = std::move(certificate);
    return result;
}

ResultCode ReadCertificate(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                           OwnedX509& certificate) {
    ResultCode result = RC_OK;
    // The trace is given the address of result, so each failure below stores its code there as it
    // returns.
    TracedFunction trace(kModule, "LoadX509Cert", &result);
    certificate.reset();
    std::vector<unsigned char> value;
    if (ReadAttribute(session, object, CKA_VALUE, value) != AttributeRead::kOk) {
        trace.Message("LoadX509Cert:: Could Not Load Certificate\n");
        return result = RC_OBJECT_SEARCH_FAILED;
    }
    certificate = ParseCertificateValue(value);
    if (!certificate) {
        trace.Message("LoadX509Cert:: Invalid Certificate\n");
        return result = RC_INVALID_CERTIFICATE;
    }
    return result;
}
