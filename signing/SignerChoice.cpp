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

// The kind of the token's key: from CKA_KEY_TYPE (and CKA_EC_PARAMS), or the
// certificate's own when the token does not say.
KeyKind TokenKeyKind(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, KeyKind certificateKind,
                     const TracedFunction& trace) {
    CK_KEY_TYPE type = 0;
    if (!ReadKeyType(session, key, &type)) {
        trace.Message("ChooseSigner:: CKA_KEY_TYPE Not Read, The Certificate's Key Kind Taken\n");
        return certificateKind;
    }
    if (type == CKK_RSA) return KeyKind::kRsa;
    if (type != CKK_EC) return KeyKind::kOther;
    std::vector<unsigned char> parameters;
    if (!ReadEcParameters(session, key, parameters)) return KeyKind::kEcOtherCurve;
    return EcKindOfParameters(parameters.data(), parameters.size());
}

// Whether the session's slot offers the mechanism for signing.
bool SignsWith(CK_SESSION_HANDLE session, CK_MECHANISM_TYPE mechanism) {
    return SessionSlotOffers(session, mechanism, CKF_SIGN);
}

}  // namespace

ResultCode ChooseSigner(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, const X509& certificate,
                        const SignerOptions& options, const char* ownPin,
                        std::unique_ptr<Signer>& signer) {
    ResultCode result = RC_OK;
    TracedFunction trace("signing", "ChooseSigner", &result);
    const KeyKind certificateKind = KeyKindOf(X509_get0_pubkey(&certificate));
    const KeyKind keyKind = TokenKeyKind(session, key, certificateKind, trace);
    if (keyKind != certificateKind) {
        trace.Message(("ChooseSigner:: Key Is " + std::string(KeyKindName(keyKind)) +
                       ", Certificate Is " + KeyKindName(certificateKind) + "\n")
                          .c_str());
        return result = RC_SIGN_FAILED;
    }
    SchemeKind scheme = SchemeKind::kRsaPkcs1;
    if (keyKind == KeyKind::kRsa) {
        if (options.rsaPss) scheme = SchemeKind::kRsaPss;
    } else if (IsSupportedEc(keyKind)) {
        scheme = SchemeKind::kEcdsa;
    } else {
        trace.Message(("ChooseSigner:: No Signature With " + std::string(KeyKindName(keyKind)) +
                       "\n")
                          .c_str());
        return result = RC_SIGN_FAILED;
    }
    const MechanismRow& mechanism = MechanismOf(scheme);
    if (mechanism.askedFirst && !SignsWith(session, mechanism.mechanism)) {
        trace.Message(
            ("ChooseSigner:: Mechanism Not Offered: " + std::string(mechanism.name) + "\n").c_str());
        return result = RC_SIGN_FAILED;
    }
    signer = std::make_unique<TokenSigner>(session, key, certificate, MakeScheme(scheme),
                                           options.signatureRoom, ownPin);
    return result;
}
