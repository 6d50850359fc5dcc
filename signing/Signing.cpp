#include "signing/Signing.h"

#include <cstring>
#include <memory>

#include "pkcs7/Pkcs7.h"
#include "signing/KeyUnlock.h"
#include "signing/SignerChoice.h"
#include "signing/TokenIssuers.h"
#include "token/CertificateObject.h"
#include "token/KeyLookup.h"
#include "token/TokenLibraryBinding.h"

namespace {

// The token session of one attempt, closed when the attempt ends.
class AttemptSession {
  public:
    AttemptSession() = default;
    ~AttemptSession() {
        if (handle_ != CK_INVALID_HANDLE) tokenLibrary.C_CloseSession(handle_);
    }
    AttemptSession(const AttemptSession&) = delete;
    AttemptSession& operator=(const AttemptSession&) = delete;

    bool Open(CK_SLOT_ID slot) {
        return tokenLibrary.C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                          nullptr, &handle_) == CKR_OK;
    }
    CK_SESSION_HANDLE Handle() const { return handle_; }

  private:
    CK_SESSION_HANDLE handle_ = CK_INVALID_HANDLE;
};

// The attempt's login, ended when the attempt ends, whatever way, and only when
// the attempt made it. The login is the token's, shared by every session of
// the process: a token already logged in (CKR_USER_ALREADY_LOGGED_IN) was
// unlocked by the host, whose login it stays.
class AttemptLogin {
  public:
    explicit AttemptLogin(CK_SESSION_HANDLE session) : session_(session) {}
    ~AttemptLogin() {
        if (made_) tokenLibrary.C_Logout(session_);
    }
    AttemptLogin(const AttemptLogin&) = delete;
    AttemptLogin& operator=(const AttemptLogin&) = delete;

    CK_RV LogIn(const char* pin) {
        auto bytes = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin));
        CK_RV rv = tokenLibrary.C_Login(session_, CKU_USER, bytes,
                                        static_cast<CK_ULONG>(std::strlen(pin)));
        made_ = rv == CKR_OK;
        return rv;
    }

  private:
    CK_SESSION_HANDLE session_;
    bool made_ = false;
};

SigningResult Finished(ResultCode code) {
    return {SigningEnd::kFinished, code};
}

// The entry's key, in this attempt's session. A handle from discovery's session
// that this one no longer knows (a standard module forgets a slot's handles
// once its last session closed) is found again by the certificate's value; a
// handle that still answers is used as it is, with no further call.
ResultCode FindKey(CK_SESSION_HANDLE session, const CertificateEntry& entry, KeyLookupMode lookup,
                   CK_OBJECT_HANDLE* key) {
    bool gone = false;
    ResultCode result = FindPrivateKey(session, key, entry.object, lookup, &gone);
    CK_OBJECT_HANDLE again = CK_INVALID_HANDLE;
    if (result != RC_OK && gone &&
        FindCertificateObject(session, *entry.certificate, &again) == RC_OK)
        result = FindPrivateKey(session, key, again, lookup);
    return result;
}

}  // namespace

SigningResult LoginOutcome(CK_RV loginResult) {
    switch (loginResult) {
        case CKR_OK:
        case CKR_USER_ALREADY_LOGGED_IN:
            return Finished(RC_OK);
        case CKR_PIN_INCORRECT:
            return {SigningEnd::kPinRejected, RC_PIN_INCORRECT};
        case CKR_PIN_LOCKED:
            return {SigningEnd::kPinBlocked, RC_PIN_LOCKED};
        case CKR_USER_PIN_NOT_INITIALIZED:
            return Finished(RC_PIN_NOT_INITIALIZED);
        default:
            return Finished(RC_PIN_INCORRECT);
    }
}

ResultCode SignWithKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, const X509& certificate,
                       const HostRequest& request, const char* pin, bool ownPin) {
    // The old interface signs as it always has, whatever the request's options.
    const bool der = request.der != nullptr;
    const SignerOptions signerOptions = der ? request.signer : SignerOptions();
    const SignatureDigest digest = der ? request.options.digest : SignatureOptions().digest;
    std::unique_ptr<Signer> signer;
    ResultCode result = ChooseSigner(session, key, certificate, signerOptions, digest,
                                     ownPin ? pin : nullptr, signer);
    if (result != RC_OK) return result;
    TokenIssuers issuers(session);
    const auto* text = reinterpret_cast<const unsigned char*>(request.text);
    if (der)
        return BuildPkcs7Signature(*signer, issuers, text, request.textLength, request.options,
                                   *request.der);
    return GetPkcs7Signature(*signer, issuers, text, request.textLength, request.signature,
                             request.signatureLength);
}

SigningResult SignWithEntry(const CertificateEntry& entry, const HostRequest& request,
                            const char* pin) {
    if (!entry.Readable()) return Finished(RC_BAD_ARGUMENT);
    AttemptSession session;
    if (!session.Open(entry.slot)) return Finished(RC_OPEN_SESSION_FAILED);

    // Declared after the session: logged out before the session closes.
    AttemptLogin login(session.Handle());
    KeyUnlock unlock = UnlockFor(request.kind, entry.markedKey);
    if (unlock.login) {
        SigningResult loggedIn = LoginOutcome(login.LogIn(pin));
        if (loggedIn.end != SigningEnd::kFinished || loggedIn.code != RC_OK) return loggedIn;
    }
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    ResultCode result = FindKey(session.Handle(), entry, unlock.lookup, &key);
    if (result != RC_OK) return Finished(result);

    result = SignWithKey(session.Handle(), key, *entry.certificate, request, pin, unlock.ownPin);
    if (result == RC_PIN_INCORRECT) return {SigningEnd::kPinRejected, result};
    return Finished(result);
}
