#include "token/TrelionCard.h"

#include <openssl/x509v3.h>

#include <cstring>
#include <memory>
#include <vector>

#include "crypto/OpenSslOwners.h"
#include "token/ParsedCertificates.h"
#include "token/TokenCalls.h"
#include "trace/Trace.h"

namespace {

constexpr const char* kModule = "TrelionCard";

}  // namespace

int MatchCertPolicy(const X509* certificate, const char* const* table, int entries) {
    if (certificate == nullptr || table == nullptr) return 0;
    // Null both when the extension is absent and when it does not decode.
    OwnedPolicies policies(static_cast<CERTIFICATEPOLICIES*>(
        X509_get_ext_d2i(certificate, NID_certificate_policies, nullptr, nullptr)));
    if (!policies) return 0;
    for (int i = 0; i < sk_POLICYINFO_num(policies.get()); ++i) {
        char identifier[128];
        const POLICYINFO* policy = sk_POLICYINFO_value(policies.get(), i);
        int length = OBJ_obj2txt(identifier, sizeof(identifier), policy->policyid, 1);
        if (length <= 0 || length >= static_cast<int>(sizeof(identifier))) continue;
        for (int entry = 0; entry < entries; ++entry)
            if (std::strcmp(identifier, table[entry]) == 0) return 1;
    }
    return 0;
}

int isTrelionCert(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, int kind,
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
    if (kind == kIdentityCertificate)
        result = MatchCertPolicy(certificate.get(), IdentityPolicyTable, kPolicyTableSize);
    else if (kind == kUtilityCertificate)
        result = MatchCertPolicy(certificate.get(), UtilityPolicyTable, kPolicyTableSize);
    if (result != 0 && parsed != nullptr) *parsed = std::move(certificate);
    return result;
}

ResultCode LoadX509Cert(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                        OwnedX509& certificate) {
    ResultCode result = RC_OK;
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
