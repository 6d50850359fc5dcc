// Discovery and the key and issuer lookups against SoftHSM2, a PKCS#11
// implementation we did not write, through the bridge (bin/softhsm/Ravelin.dll).
// Run twice: with the bridge holding a session on the token (handles last from
// one session to the next, only the initialised token listed), and with
// PENMARK_SOFTHSM_AS_IS=1, SoftHSM2 as it is (its blank slot listed, a
// certificate's handle forgotten once discovery's session closed, so signing
// finds it again by value). The tokens are made fresh by make-token.sh before
// this test runs. The SoftHsmEc tests need the EC store (SOFTHSM2_CONF=OUT/ec/
// softhsm2.conf) and the others the first one: CTest runs each group against
// its own store. Beside them, a host that uses SoftHSM2 itself: initialised,
// with a session of its own and perhaps logged in before the core signs.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pkcs7/Pkcs7.h"
#include "signing/Discovery.h"
#include "signing/Signing.h"
#include "signing/TokenLibrary.h"
#include "tests/support/LibraryHost.h"
#include "tests/support/Notices.h"
#include "tests/support/Signatures.h"
#include "tests/support/TableRows.h"
#include "token/CertificateObject.h"
#include "token/CertificateSearch.h"
#include "token/IssuerLookup.h"
#include "token/KeyLookup.h"
#include "crypto/OpenSslOwners.h"
#include "token/TokenLibraryBinding.h"

namespace {

using Certificate = OwnedX509;

std::string CommonName(const X509_NAME* name) {
    char text[256] = {};
    X509_NAME_get_text_by_NID(const_cast<X509_NAME*>(name), NID_commonName, text, sizeof(text));
    return text;
}

// Whether SoftHSM2 is reached as it is rather than through the bridge's
// holding and slot filter.
bool AsIs() {
    const char* asIs = std::getenv("PENMARK_SOFTHSM_AS_IS");
    return asIs != nullptr && std::string(asIs) == "1";
}

// The folder of the store SOFTHSM2_CONF names.
std::string StoreFolder() {
    std::string folder = std::getenv("SOFTHSM2_CONF");
    return folder.substr(0, folder.find_last_of('/'));
}

// The test CA's certificate make-token.sh wrote in `folder` as ca.pem.
Certificate ReadCa(const std::string& folder) {
    BIO* file = BIO_new_file((folder + "/ca.pem").c_str(), "r");
    if (file == nullptr) return Certificate();
    Certificate ca(PEM_read_bio_X509(file, nullptr, nullptr, nullptr));
    BIO_free(file);
    return ca;
}

// The second interface's request for the core: DER, no output limit, room for
// a 4096-bit signature, EC keys listed.
HostRequest SignTextRequest(const std::string& text, SignatureDigest digest, bool rsaPss,
                            std::vector<unsigned char>* der) {
    HostRequest request;
    request.text = text.data();
    request.textLength = text.size();
    request.options.digest = digest;
    request.options.outputLimit = kNoOutputLimit;
    request.signer.signatureRoom = kSignatureRoom4096;
    request.signer.rsaPss = rsaPss;
    request.signer.ecKeys = true;
    request.der = der;
    return request;
}

// The digest and algorithm the one signer info names.
std::pair<int, int> SignerInfoAlgorithms(const std::vector<unsigned char>& der) {
    test_support::Pkcs7 p7 = test_support::ParsePkcs7(der);
    if (!p7) return {NID_undef, NID_undef};
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
    if (info == nullptr) return {NID_undef, NID_undef};
    return {OBJ_obj2nid(info->digest_alg->algorithm), OBJ_obj2nid(info->digest_enc_alg->algorithm)};
}

std::string DigestName(const ::testing::TestParamInfo<const DigestRow*>& info) {
    return test_support::CaseName(info.param->name);
}

class SoftHsm : public ::testing::Test {
  protected:
    // The library is bound only: discovery starts it.
    void SetUp() override {
        ASSERT_NE(std::getenv("SOFTHSM2_CONF"), nullptr);
        ASSERT_EQ(BindTokenLibrary(&tokenLibrary, "Ravelin.dll"), 1);
    }
    void TearDown() override {
        if (session != 0) tokenLibrary.C_CloseSession(session);
        library.End();
        UnbindTokenLibrary(&tokenLibrary);
    }
    // The core's discovery: the signer's certificate is the one entry.
    void Discover() {
        ASSERT_EQ(DiscoverCertificates(library, kIdentityCertificate, ListedKeys::kAllButEc, table,
                                       notices),
                  RC_OK);
        ASSERT_EQ(table.size(), 1u);
        ASSERT_TRUE(table[0].Readable());
        EXPECT_TRUE(notices.told.empty());
    }
    // After discovery, in a new session: the login and the key by identifier,
    // as the core's signing makes them. Discovery's handle still answers while
    // the bridge holds a session; SoftHSM2 as it is has forgotten it, and the
    // certificate is found again by its value.
    void OpenSignerSession() {
        ASSERT_NO_FATAL_FAILURE(Discover());
        ASSERT_EQ(tokenLibrary.C_OpenSession(table[0].slot, CKF_SERIAL_SESSION | CKF_RW_SESSION,
                                             nullptr, nullptr, &session),
                  CKR_OK);
        CK_UTF8CHAR pin[] = "123456";
        ASSERT_EQ(tokenLibrary.C_Login(session, CKU_USER, pin, 6), CKR_OK);
        bool gone = true;
        ResultCode found = FindPrivateKey(session, &key, table[0].object, ById, &gone);
        ASSERT_EQ(gone, AsIs()) << "discovery's certificate handle in the signing session";
        certificate = table[0].object;
        if (!AsIs()) {
            ASSERT_EQ(found, RC_OK);
            return;
        }
        EXPECT_EQ(found, RC_OBJECT_SEARCH_FAILED);
        ASSERT_EQ(FindCertificateObject(session, *Signer(), &certificate), RC_OK);
        ASSERT_EQ(FindPrivateKey(session, &key, certificate, ById), RC_OK);
    }
    X509* Signer() const { return table[0].certificate.get(); }

    TokenLibraryUse library;  // declared first: it ends after everything of the session
    CertificateTable table;
    test_support::RecordedNotices notices;
    CK_SESSION_HANDLE session = 0;
    CK_OBJECT_HANDLE key = 0;
    CK_OBJECT_HANDLE certificate = 0;  // the signer's certificate in `session`
};

TEST_F(SoftHsm, DiscoveryFindsTheIdentityCertificateInBothPasses) {
    ASSERT_NO_FATAL_FAILURE(Discover());
    EXPECT_EQ(CommonName(X509_get_subject_name(Signer())), "SoftHSM Signer");
    EXPECT_NE(table[0].object, 0u);
    EXPECT_FALSE(table[0].markedKey) << "SoftHSM2 has no vendor-marked keys";

    CK_ULONG count = 99;
    ASSERT_EQ(LoadCertificates(nullptr, &count, kIdentityCertificate), RC_OK);
    EXPECT_EQ(count, 1u) << "the CA certificate has no policy; a blank slot is passed over";
    ASSERT_EQ(LoadCertificates(nullptr, &count, kUtilityCertificate), RC_OK);
    EXPECT_EQ(count, 0u);

    CK_ULONG slots = 0;
    ASSERT_EQ(tokenLibrary.C_GetSlotList(CK_TRUE, nullptr, &slots), CKR_OK);
    EXPECT_EQ(slots, AsIs() ? 2u : 1u) << "SoftHSM2's blank slot, unless the bridge hides it";
}

TEST_F(SoftHsm, KeyByIdAndIssuerInALaterSession) {
    ASSERT_NO_FATAL_FAILURE(OpenSignerSession());
    CK_OBJECT_CLASS keyClass = 0;
    CK_ATTRIBUTE classAttribute = {CKA_CLASS, &keyClass, sizeof(keyClass)};
    ASSERT_EQ(tokenLibrary.C_GetAttributeValue(session, key, &classAttribute, 1), CKR_OK);
    EXPECT_EQ(keyClass, static_cast<CK_OBJECT_CLASS>(CKO_PRIVATE_KEY));
    EXPECT_EQ(FindPrivateKey(session, &key, certificate, UtilityMarked), RC_NO_KEY_FOUND)
        << "vendor attributes match nothing on SoftHSM2";

    Certificate issuer;
    const X509_NAME* issuerName = nullptr;
    ASSERT_EQ(FindIssuerCertificate(session, issuer, X509_get_issuer_name(Signer()), &issuerName),
              RC_OK);
    EXPECT_EQ(CommonName(X509_get_subject_name(issuer.get())), "Penmark Test CA");
    EXPECT_EQ(X509_NAME_cmp(issuerName, X509_get_subject_name(issuer.get())), 0)
        << "a self-issued root";

    Certificate self;
    EXPECT_EQ(FindIssuerCertificate(session, self, X509_get_subject_name(Signer()), &issuerName),
              RC_OK)
        << "the signer's own certificate is searched as well";
    EXPECT_TRUE(self);
    tokenLibrary.C_Logout(session);
}

TEST_F(SoftHsm, SignatureOnTheStandardPathVerifies) {
    // The core's whole road: discovery, then signing with the entry.
    ASSERT_NO_FATAL_FAILURE(Discover());
    const std::string text = "Signed on a token we did not write.\n";
    std::vector<char> output(16 * 1024);
    int outputLength = 0;
    HostRequest request;
    request.text = text.data();
    request.textLength = text.size();
    request.signature = output.data();
    request.signatureLength = &outputLength;
    SigningResult result = SignWithEntry(table[0], request, "123456");
    ASSERT_EQ(result.end, SigningEnd::kFinished);
    ASSERT_EQ(result.code, RC_OK);
    EXPECT_EQ(outputLength, static_cast<int>(std::strlen(output.data())));

    std::vector<unsigned char> der = test_support::DecodeBase64(output.data());
    Certificate ca = ReadCa(StoreFolder());
    ASSERT_TRUE(ca);
    EXPECT_EQ(test_support::VerifyInProcess(der, text, ca.get()), "");
    EXPECT_EQ(test_support::VerifyWithTools(der, text, ca.get(), StoreFolder()), "");
    test_support::Pkcs7 p7 = test_support::ParsePkcs7(der);
    ASSERT_TRUE(p7);
    EXPECT_EQ(sk_X509_num(p7->d.sign->cert), 2) << "the signer and the CA from the token";
}

// What the signing asked SoftHSM2 through the binding: recorded by shims put
// in front of the bound functions.
struct DigestCalls {
    std::vector<std::pair<CK_MECHANISM_TYPE, CK_RV>> mechanismInfo, digestInit;
};
DigestCalls recorded;
CK_C_GetMechanismInfo boundGetMechanismInfo = nullptr;
CK_C_DigestInit boundDigestInit = nullptr;

CK_RV RecordGetMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) {
    CK_RV rv = boundGetMechanismInfo(slot, type, info);
    recorded.mechanismInfo.push_back({type, rv});
    return rv;
}

CK_RV RecordDigestInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism) {
    CK_RV rv = boundDigestInit(session, mechanism);
    recorded.digestInit.push_back({mechanism->mechanism, rv});
    return rv;
}

TEST_F(SoftHsm, Sha256SignatureDigestedWithTheTokensOwnMechanism) {
    ASSERT_NO_FATAL_FAILURE(Discover());
    recorded = DigestCalls();
    boundGetMechanismInfo = tokenLibrary.C_GetMechanismInfo;
    boundDigestInit = tokenLibrary.C_DigestInit;
    tokenLibrary.C_GetMechanismInfo = RecordGetMechanismInfo;
    tokenLibrary.C_DigestInit = RecordDigestInit;

    const std::string text("SHA-256 on a token\0 we did not write.\n", 39);
    std::vector<unsigned char> der;
    HostRequest request;
    request.text = text.data();
    request.textLength = text.size();
    request.options.digest = SignatureDigest::kSha256;
    request.options.signingCertificateV2 = true;
    request.options.outputLimit = kNoOutputLimit;
    request.der = &der;
    SigningResult result = SignWithEntry(table[0], request, "123456");
    tokenLibrary.C_GetMechanismInfo = boundGetMechanismInfo;
    tokenLibrary.C_DigestInit = boundDigestInit;
    ASSERT_EQ(result.end, SigningEnd::kFinished);
    ASSERT_EQ(result.code, RC_OK);

    using Calls = std::vector<std::pair<CK_MECHANISM_TYPE, CK_RV>>;
    EXPECT_EQ(recorded.mechanismInfo, (Calls{{CKM_SHA256, CKR_OK}})) << "SoftHSM2 offers SHA-256";
    EXPECT_EQ(recorded.digestInit, (Calls{{CKM_SHA256, CKR_OK}}))
        << "the attributes digested by SoftHSM2 with CKM_SHA256";

    Certificate ca = ReadCa(StoreFolder());
    ASSERT_TRUE(ca);
    EXPECT_EQ(SignerInfoAlgorithms(der).first, NID_sha256);
    EXPECT_EQ(test_support::VerifyInProcess(der, text, ca.get()), "");
    EXPECT_EQ(test_support::VerifyWithTools(der, text, ca.get(), StoreFolder()), "");
}

// The RSA key with RSASSA-PSS as PenmarkSignText asks for it: SoftHSM2 takes
// CKM_RSA_PKCS_PSS with the digest's hash, MGF1 and salt, for the hashes it
// offers as digests; with another its C_SignInit refuses, and the signature
// fails. certtool reads every PSS signer info as SHA-256: the other digests go
// to openssl alone.
class SoftHsmPss : public SoftHsm, public ::testing::WithParamInterface<const DigestRow*> {};

TEST_P(SoftHsmPss, RsaKeySignsWithPssAndVerifies) {
    ASSERT_EQ(DiscoverCertificates(library, kIdentityCertificate, ListedKeys::kRsaAndSupportedEc,
                                   table, notices),
              RC_OK);
    ASSERT_EQ(table.size(), 1u);
    const DigestRow& digest = *GetParam();
    CK_MECHANISM_INFO info{};
    const bool hashed =
        tokenLibrary.C_GetMechanismInfo(table[0].slot, digest.tokenMechanism, &info) == CKR_OK;
    const std::string text = "RSASSA-PSS on a token we did not write.\n";
    std::vector<unsigned char> der;
    SigningResult result =
        SignWithEntry(table[0], SignTextRequest(text, digest.digest, true, &der), "123456");
    ASSERT_EQ(result.end, SigningEnd::kFinished);
    if (!hashed) {
        EXPECT_EQ(result.code, RC_SIGN_FAILED) << "SoftHSM2 has no " << digest.name;
        EXPECT_TRUE(der.empty());
        return;
    }
    ASSERT_EQ(result.code, RC_OK);

    EXPECT_EQ(SignerInfoAlgorithms(der),
              std::make_pair(digest.Nid(), static_cast<int>(NID_rsassaPss)));
    Certificate ca = ReadCa(StoreFolder());
    ASSERT_TRUE(ca);
    EXPECT_EQ(test_support::VerifyInProcess(der, text, ca.get()), "");
    EXPECT_EQ(test_support::VerifyWithTools(der, text, ca.get(), StoreFolder(),
                                            digest.digest == SignatureDigest::kSha256),
              "");
}

INSTANTIATE_TEST_SUITE_P(Digests, SoftHsmPss, ::testing::ValuesIn(test_support::EveryDigest()),
                         DigestName);

// The EC store (OUT/ec): one EC P-256 identity certificate and its key on a
// token of its own; the CA's certificate is in the first store's folder.
class SoftHsmEc : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("SOFTHSM2_CONF"), nullptr);
        ASSERT_EQ(BindTokenLibrary(&tokenLibrary, "Ravelin.dll"), 1);
    }
    void TearDown() override {
        library.End();
        UnbindTokenLibrary(&tokenLibrary);
    }
    ResultCode Discover(ListedKeys keys) {
        return DiscoverCertificates(library, kIdentityCertificate, keys, table, notices);
    }

    TokenLibraryUse library;
    CertificateTable table;
    test_support::RecordedNotices notices;
};

// Only the second interface lists the EC certificate; the original exports'
// discovery finds none on the token.
TEST_F(SoftHsmEc, OnlyTheSecondInterfaceListsTheEcCertificate) {
    EXPECT_EQ(Discover(ListedKeys::kAllButEc), RC_NO_CERTIFICATES);
    ASSERT_EQ(Discover(ListedKeys::kRsaAndSupportedEc), RC_OK);
    ASSERT_EQ(table.size(), 1u);
    ASSERT_TRUE(table[0].Readable());
    EXPECT_EQ(CommonName(X509_get_subject_name(table[0].certificate.get())), "SoftHSM EC Signer");
    EXPECT_EQ(EVP_PKEY_get_base_id(X509_get0_pubkey(table[0].certificate.get())), EVP_PKEY_EC);
}

// The P-256 key signs with CKM_ECDSA through the core as PenmarkSignText asks:
// SoftHSM2's r‖s becomes the signer info's ECDSA-Sig-Value under
// ecdsa-with-<digest>, which both tools accept.
class SoftHsmEcDigests : public SoftHsmEc,
                         public ::testing::WithParamInterface<const DigestRow*> {};

TEST_P(SoftHsmEcDigests, P256KeySignsWithEcdsaAndVerifies) {
    ASSERT_EQ(Discover(ListedKeys::kRsaAndSupportedEc), RC_OK);
    ASSERT_EQ(table.size(), 1u);
    const DigestRow& digest = *GetParam();
    const std::string text("ECDSA on a token\0 we did not write.\n", 37);
    std::vector<unsigned char> der;
    SigningResult result =
        SignWithEntry(table[0], SignTextRequest(text, digest.digest, false, &der), "123456");
    ASSERT_EQ(result.end, SigningEnd::kFinished);
    ASSERT_EQ(result.code, RC_OK);

    EXPECT_EQ(SignerInfoAlgorithms(der), std::make_pair(digest.Nid(), digest.ecdsaNid));
    test_support::Pkcs7 p7 = test_support::ParsePkcs7(der);
    ASSERT_TRUE(p7);
    EXPECT_EQ(sk_X509_num(p7->d.sign->cert), 2) << "the signer and the CA from the token";
    const std::string folder = StoreFolder();
    Certificate ca = ReadCa(folder.substr(0, folder.find_last_of('/')));
    ASSERT_TRUE(ca);
    EXPECT_EQ(test_support::VerifyInProcess(der, text, ca.get()), "");
    EXPECT_EQ(test_support::VerifyWithTools(der, text, ca.get(), folder), "");
}

INSTANTIATE_TEST_SUITE_P(Digests, SoftHsmEcDigests,
                         ::testing::ValuesIn(test_support::EveryDigest()), DigestName);

// What the core's own calls ended that it had not made: recorded by shims in
// front of the core's binding, which the host does not call through.
std::vector<std::string> endedForeign;
std::map<CK_SESSION_HANDLE, bool> loginMade;  // by the core's sessions: C_Login gave CKR_OK
TokenLibraryBinding unshimmed;

CK_RV RecordFinalize(CK_VOID_PTR reserved) {
    endedForeign.push_back("C_Finalize");
    return unshimmed.C_Finalize(reserved);
}
CK_RV RecordCloseAllSessions(CK_SLOT_ID slot) {
    endedForeign.push_back("C_CloseAllSessions");
    return unshimmed.C_CloseAllSessions(slot);
}
CK_RV RecordLogin(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin,
                  CK_ULONG length) {
    CK_RV rv = unshimmed.C_Login(session, user, pin, length);
    loginMade[session] = rv == CKR_OK;
    return rv;
}
CK_RV RecordLogout(CK_SESSION_HANDLE session) {
    if (!loginMade[session]) endedForeign.push_back("C_Logout of a login not made");
    return unshimmed.C_Logout(session);
}

// The shims in place for as long as the host holds the library.
class RecordedEndings {
  public:
    RecordedEndings() {
        endedForeign.clear();
        loginMade.clear();
        unshimmed = tokenLibrary;
        tokenLibrary.C_Finalize = RecordFinalize;
        tokenLibrary.C_CloseAllSessions = RecordCloseAllSessions;
        tokenLibrary.C_Login = RecordLogin;
        tokenLibrary.C_Logout = RecordLogout;
    }
    ~RecordedEndings() { tokenLibrary = unshimmed; }
    RecordedEndings(const RecordedEndings&) = delete;
    RecordedEndings& operator=(const RecordedEndings&) = delete;
};

class SoftHsmHost : public SoftHsm {
  protected:
    // One session of the core: its own use of the library, discovery and the
    // attempt through either output. True when it signed and verifies.
    bool SignOnce(bool der) {
        TokenLibraryUse use;
        CertificateTable found;
        test_support::RecordedNotices told;
        if (DiscoverCertificates(use, kIdentityCertificate, ListedKeys::kAllButEc, found, told) !=
                RC_OK ||
            found.size() != 1)
            return false;
        const std::string text = "Signed beside the host's own session.\n";
        std::vector<char> output(16 * 1024);
        int outputLength = 0;
        std::vector<unsigned char> signature;
        HostRequest request;
        request.text = text.data();
        request.textLength = text.size();
        request.signature = output.data();
        request.signatureLength = &outputLength;
        if (der) {
            request.options.digest = SignatureDigest::kSha256;
            request.options.outputLimit = kNoOutputLimit;
            request.der = &signature;
        }
        if (SignWithEntry(found[0], request, "123456").code != RC_OK) return false;
        use.End();
        if (!der) signature = test_support::DecodeBase64(output.data());
        std::string folder = std::getenv("SOFTHSM2_CONF");
        folder = folder.substr(0, folder.find_last_of('/'));
        BIO* caFile = BIO_new_file((folder + "/ca.pem").c_str(), "r");
        if (caFile == nullptr) return false;
        Certificate ca(PEM_read_bio_X509(caFile, nullptr, nullptr, nullptr));
        BIO_free(caFile);
        return ca && test_support::VerifyInProcess(signature, text, ca.get()).empty();
    }
};

// A host logged in, then one with a session only: each output signs, the
// host's session outlives every call with its login as it was, and nothing the
// host made is ended; once the host has finalized, the core initialises and
// signs on its own again.
TEST_F(SoftHsmHost, SignsBesideAHostThatUsesTheLibraryItself) {
    for (bool hostLogsIn : {true, false}) {
        test_support::LibraryHost host;
        ASSERT_TRUE(host.Loaded());
        ASSERT_EQ(host.Initialize(), CKR_OK);
        std::optional<CK_SLOT_ID> slot = host.TokenSlot();
        ASSERT_TRUE(slot);
        ASSERT_EQ(host.OpenSession(*slot), CKR_OK);
        if (hostLogsIn) {
            ASSERT_EQ(host.Login("123456"), CKR_OK);
        }
        const CK_STATE state = hostLogsIn ? CKS_RW_USER_FUNCTIONS : CKS_RW_PUBLIC_SESSION;
        {
            RecordedEndings endings;
            for (bool der : {false, true}) {
                EXPECT_TRUE(SignOnce(der)) << "logged in " << hostLogsIn << ", DER " << der;
                test_support::LibraryHost::SessionSeen seen = host.Session();
                EXPECT_EQ(seen.rv, CKR_OK) << "the host's session, DER " << der;
                EXPECT_EQ(seen.state, state) << "the host's login as it was, DER " << der;
            }
        }
        EXPECT_EQ(endedForeign, std::vector<std::string>()) << "logged in " << hostLogsIn;
        EXPECT_EQ(loginMade.size(), 2u) << "a login attempt by each call";
        for (const auto& [session, made] : loginMade) EXPECT_EQ(made, !hostLogsIn) << session;
        ASSERT_EQ(host.Finalize(), CKR_OK);
    }
    EXPECT_TRUE(SignOnce(true)) << "with an initialisation of its own";
    CK_INFO info;
    EXPECT_EQ(tokenLibrary.C_GetInfo(&info), CKR_CRYPTOKI_NOT_INITIALIZED)
        << "and finalized by the session that made it";
}

}  // namespace
