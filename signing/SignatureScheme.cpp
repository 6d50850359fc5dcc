#include "signing/SignatureScheme.h"

namespace {

constexpr MechanismRow kMechanisms[] = {
    {SchemeKind::kRsaPkcs1, CKM_RSA_PKCS, "CKM_RSA_PKCS", false},
    {SchemeKind::kRsaPss, CKM_RSA_PKCS_PSS, "CKM_RSA_PKCS_PSS", true},
    {SchemeKind::kEcdsa, CKM_ECDSA, "CKM_ECDSA", true},
};

}  // namespace

const MechanismRow& MechanismOf(SchemeKind scheme) {
    for (const MechanismRow& row : kMechanisms)
        if (row.scheme == scheme) return row;
    return kMechanisms[0];
}

std::unique_ptr<SignatureScheme> MakeScheme(SchemeKind scheme) {
    switch (scheme) {
        case SchemeKind::kRsaPss:
            return MakeRsaPssScheme();
        case SchemeKind::kEcdsa:
            return MakeEcdsaScheme();
        case SchemeKind::kRsaPkcs1:
            break;
    }
    return MakeRsaPkcs1Scheme();
}
