#include "signing/SignerChoice.h"

#include <string>
#include <vector>

#include "crypto/KeyKinds.h"
#include "signing/TokenSigner.h"
#include "token/KeyAttributes.h"
#include "token/TokenCalls.h"
#include "token/TokenLibraryBinding.h"
#include "trace/Trace.h"

namespace {

// The kind of the token's key: from CKA_KEY_TYPE (and CKA_EC_PARAMS where
// the type names a curve), or the certificate's own when the token does not
// say.
const KeyKindRow& TokenKeyKind(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key,
                               const KeyKindRow& certificateKind, const TracedFunction& trace) {
    CK_KEY_TYPE type = 0;
    if (!ReadKeyType(session, key, &type)) {
        trace.Message("ChooseSigner:: CKA_KEY_TYPE Not Read, The Certificate's Key Kind Taken\n");
        return certificateKind;
    }
    std::vector<unsigned char> curve;
    if (TokenKeyTypeNamesCurve(type) && !ReadEcParameters(session, key, curve)) curve.clear();
    return KindOfTokenKey(type, curve.empty() ? nullptr : curve.data(), curve.size());
}

// Whether the session's slot offers the mechanism for signing.
bool SignsWith(CK_SESSION_HANDLE session, CK_MECHANISM_TYPE mechanism) {
    return SessionSlotOffers(session, mechanism, CKF_SIGN);
}

ResultCode Refuse(ResultCode& result, const TracedFunction& trace, const std::string& why) {
    trace.Message(("ChooseSigner:: " + why + "\n").c_str());
    return result = RC_SIGN_FAILED;
}

}  // namespace

ResultCode ChooseSigner(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, const X509& certificate,
                        const SignerOptions& options, SignatureDigest digest, const char* ownPin,
                        std::unique_ptr<Signer>& signer) {
    ResultCode result = RC_OK;
    TracedFunction trace("signing", "ChooseSigner", &result);
    const KeyKindRow& certificateKind = KindOfCertificateKey(X509_get0_pubkey(&certificate));
    const KeyKindRow& keyKind = TokenKeyKind(session, key, certificateKind, trace);
    if (keyKind.kind != certificateKind.kind)
        return Refuse(
            result, trace,
            std::string("Key Is ") + keyKind.name + ", Certificate Is " + certificateKind.name);
    const SchemeKind kind = options.rsaPss ? keyKind.pssScheme : keyKind.scheme;
    if (kind == SchemeKind::kNone)
        return Refuse(result, trace, std::string("No Signature With ") + keyKind.name);
    const MechanismRow& mechanism = MechanismOf(kind);
    if (mechanism.askedFirst && !SignsWith(session, mechanism.mechanism))
        return Refuse(result, trace, std::string("Mechanism Not Offered: ") + mechanism.name);
    std::unique_ptr<SignatureScheme> scheme = MakeScheme(kind);
    const DigestRow& digestRow = DigestFacts(digest);
    if (!scheme->TakesDigest(digestRow))
        return Refuse(result, trace,
                      std::string(digestRow.name) + " Not Taken By " + mechanism.name);
    signer = std::make_unique<TokenSigner>(session, key, certificate, std::move(scheme),
                                           options.signatureRoom, ownPin);
    return result;
}
