// Discovery and the key and issuer lookups against SoftHSM2, a PKCS#11
// implementation we did not write, through the bridge (bin/softhsm/Ravelin.dll).
// The token is made fresh by make-token.sh before this test runs.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pkcs7/Pkcs7.h"
#include "tests/support/Signatures.h"
#include "token/IdentityKey.h"
#include "token/OpenSslOwners.h"
#include "token/TokenLibraryBinding.h"

namespace {

using Certificate = OwnedX509;

std::string CommonName(const X509_NAME* name) {
    char text[256] = {};
    X509_NAME_get_text_by_NID(const_cast<X509_NAME*>(name), NID_commonName, text, sizeof(text));
    return text;
}

class SoftHsm : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("SOFTHSM2_CONF"), nullptr);
        ASSERT_EQ(BindTokenLibrary(&tokenLibrary, "Ravelin.dll"), 1);
        ASSERT_EQ(tokenLibrary.C_Initialize(nullptr), CKR_OK);
    }
    void TearDown() override {
        if (session != 0) tokenLibrary.C_CloseSession(session);
        tokenLibrary.C_Finalize(nullptr);
        UnbindTokenLibrary(&tokenLibrary);
    }
    // Finds the signer's certificate, then in a new session logs in and finds
    // its key by identifier, as the Sign command does.
    void OpenSignerSession() {
        CK_SLOT_ID slot = 0;
        X509* found = nullptr;
        CK_ULONG count = 0;
        ASSERT_EQ(LoadIdentityCerts(&slot, &found, &certificateObject, &count, nullptr,
                                    kIdentityCertificate, 1),
                  RC_OK);
        signer.reset(found);
        ASSERT_EQ(count, 1u);
        ASSERT_EQ(tokenLibrary.C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                             nullptr, &session),
                  CKR_OK);
        CK_UTF8CHAR pin[] = "123456";
        ASSERT_EQ(tokenLibrary.C_Login(session, CKU_USER, pin, 6), CKR_OK);
        ASSERT_EQ(FindIdentityKey(session, &key, certificateObject, ById), RC_OK);
    }
    Certificate signer;
    CK_OBJECT_HANDLE certificateObject = 0;
    CK_SESSION_HANDLE session = 0;
    CK_OBJECT_HANDLE key = 0;
};

TEST_F(SoftHsm, DiscoveryFindsTheIdentityCertificateInBothPasses) {
    CK_ULONG count = 99;
    ASSERT_EQ(LoadIdentityCerts(nullptr, nullptr, nullptr, &count, nullptr, kIdentityCertificate),
              RC_OK);
    ASSERT_EQ(count, 1u) << "the CA certificate has no policy; the blank slot is not listed";

    CK_SLOT_ID slot = 0;
    X509* certificate = nullptr;
    CK_OBJECT_HANDLE handle = 0;
    int flags[1] = {-1};
    int* flagCell = flags;
    ASSERT_EQ(LoadIdentityCerts(&slot, &certificate, &handle, &count, &flagCell,
                                kIdentityCertificate, 1),
              RC_OK);
    Certificate owned(certificate);
    ASSERT_EQ(count, 1u);
    ASSERT_TRUE(owned);
    EXPECT_EQ(CommonName(X509_get_subject_name(certificate)), "SoftHSM Signer");
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(flags[0], 0) << "SoftHSM2 has no vendor-marked keys";

    ASSERT_EQ(LoadIdentityCerts(nullptr, nullptr, nullptr, &count, nullptr, kUtilityCertificate),
              RC_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(SoftHsm, KeyByIdAndIssuerInALaterSession) {
    // The handle found during discovery serves in a new session, after login.
    ASSERT_NO_FATAL_FAILURE(OpenSignerSession());
    CK_OBJECT_CLASS keyClass = 0;
    CK_ATTRIBUTE classAttribute = {CKA_CLASS, &keyClass, sizeof(keyClass)};
    ASSERT_EQ(tokenLibrary.C_GetAttributeValue(session, key, &classAttribute, 1), CKR_OK);
    EXPECT_EQ(keyClass, static_cast<CK_OBJECT_CLASS>(CKO_PRIVATE_KEY));
    EXPECT_EQ(FindIdentityKey(session, &key, certificateObject, UtilityMarked), RC_NO_KEY_FOUND)
        << "vendor attributes match nothing on SoftHSM2";

    X509* issuer = nullptr;
    const X509_NAME* issuerName = nullptr;
    ASSERT_EQ(LoadIdentityIssuerCert(session, &issuer, X509_get_issuer_name(signer.get()), &issuerName),
              RC_OK);
    Certificate ca(issuer);
    EXPECT_EQ(CommonName(X509_get_subject_name(issuer)), "Penmark Test CA");
    EXPECT_EQ(X509_NAME_cmp(issuerName, X509_get_subject_name(issuer)), 0) << "a self-issued root";

    EXPECT_EQ(LoadIdentityIssuerCert(session, &issuer, X509_get_subject_name(signer.get()), &issuerName),
              RC_OK)
        << "the signer's own certificate is searched as well";
    Certificate self(issuer);
    tokenLibrary.C_Logout(session);
}

TEST_F(SoftHsm, SignatureOnTheStandardPathVerifies) {
    ASSERT_NO_FATAL_FAILURE(OpenSignerSession());
    const std::string text = "Signed on a token we did not write.\n";
    std::vector<char> output(16 * 1024);
    int outputLength = 0;
    ASSERT_EQ(GetPkcs7Signature("", session, &key, signer.get(),
                                reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                output.data(), &outputLength, 0),
              RC_OK);
    signer.release();  // the builder dropped this reference on success

    std::vector<unsigned char> der = test_support::DecodeBase64(output.data());
    std::string folder = std::getenv("SOFTHSM2_CONF");
    folder = folder.substr(0, folder.find_last_of('/'));
    BIO* caFile = BIO_new_file((folder + "/ca.pem").c_str(), "r");
    ASSERT_NE(caFile, nullptr);
    Certificate ca(PEM_read_bio_X509(caFile, nullptr, nullptr, nullptr));
    BIO_free(caFile);
    ASSERT_TRUE(ca);
    EXPECT_EQ(test_support::VerifyInProcess(der, text, ca.get()), "");
    EXPECT_EQ(test_support::VerifyWithTools(der, text, ca.get(), folder), "");
    test_support::Pkcs7 p7 = test_support::ParsePkcs7(der);
    ASSERT_TRUE(p7);
    EXPECT_EQ(sk_X509_num(p7->d.sign->cert), 2) << "the signer and the CA from the token";
}

}  // namespace
