/*
 * Ties each scheme kind to its mechanism row and its maker in one table, which both public
 * functions look up through EntryOf.
 */
#include "signing/SignatureScheme.h"

// Each scheme's maker, in the scheme's own file.
std::unique_ptr<SignatureScheme> MakeRsaPkcs1Scheme();
std::unique_ptr<SignatureScheme> MakeRsaPssScheme();
std::unique_ptr<SignatureScheme> MakeEcdsaScheme();

namespace {

struct SchemeEntry {
    MechanismRow mechanism;
    std::unique_ptr<SignatureScheme> (*make)();
};

// The first row is also what EntryOf falls back to for a kind without a row, so its place matters.
const SchemeEntry kSchemes[] = {
    {{SchemeKind::kRsaPkcs1, CKM_RSA_PKCS, "CKM_RSA_PKCS", false, false}, MakeRsaPkcs1Scheme},
    {{SchemeKind::kRsaPss, CKM_RSA_PKCS_PSS, "CKM_RSA_PKCS_PSS", true, false}, MakeRsaPssScheme},
    {{SchemeKind::kEcdsa, CKM_ECDSA, "CKM_ECDSA", true, false}, MakeEcdsaScheme},
};

const SchemeEntry& EntryOf(SchemeKind scheme) {
    for (const SchemeEntry& entry : kSchemes)
        if (entry.mechanism.scheme == scheme) return entry;
    return kSchemes[0];
}

}  // namespace

// The reference points into the static table, so it outlives any scheme object.
const MechanismRow& MechanismOf(SchemeKind scheme) {
    return EntryOf(scheme).mechanism;
}

std::unique_ptr<SignatureScheme> MakeScheme(SchemeKind scheme) {
    return EntryOf(scheme).make();
}
