// EC keys, CKM_ECDSA and CKM_RSA_PKCS_PSS on the test token, and tokens that
// lack a signature mechanism; OpenSSL is the judge of every signature.
#include "tests/token_library/TokenLibraryTest.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/token/Mechanisms.h"

namespace token_library_test {
namespace {

using fixtures::TokenDescription;

// One row of the curve table. The fixture turns a row into files and description lines, and the
// tests read it for the expected attributes and signature length.
struct Curve {
    const char* name;  // the stem of its files on the token
    int nid;
    // Tag 0x06, one length byte, then that many bytes of identifier: 8 for P-256 and 5 for the
    // others.
    Bytes params;  // CKA_EC_PARAMS: the DER OBJECT IDENTIFIER of the curve
    // Twice the byte length of the curve's order, since r and s are both padded to it. A 521-bit
    // order takes 66 bytes, so P-521 signatures have 132.
    CK_ULONG signatureLength;
};

// The order of the rows is relied on: EcLeaves() is built in the same order, kP384 is an index
// into it, and several tests take EcLeaves()[0] for P-256. A new curve belongs at the end.
const Curve kCurves[] = {
    {"p256",
     NID_X9_62_prime256v1,
     {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07},
     64},
    {"p384", NID_secp384r1, {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x22}, 96},
    {"p521", NID_secp521r1, {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x23}, 132},
    // A curve the product refuses: the token holds and uses it all the same.
    {"k256", NID_secp256k1, {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x0A}, 64},
};
// Position of P-384 in both kCurves and EcLeaves(); it has to follow any reordering of the table.
constexpr size_t kP384 = 1;

// EC leaves of the test root, one per curve of kCurves, made once per process.
const std::vector<fixtures::Credential>& EcLeaves() {
    // The function-local static keeps the keys the same for the whole process, so the PEM files
    // each SetUp writes and the certificates the tests verify with belong together. References
    // handed out stay valid.
    static const std::vector<fixtures::Credential> leaves = [] {
        std::vector<fixtures::Credential> made;
        for (const Curve& c : kCurves)
            made.push_back(fixtures::MakeLeaf(
                TestMaterial().ca,
                fixtures::CertificateOptions().Subject("CN", c.name).Policy("1.2.840.114021.1.4.2"),
                fixtures::GenerateEcKey(c.nid)));
        return made;
    }();
    return leaves;
}

// The buffer takes its size from the digest, 20 bytes for SHA-1 or 64 for SHA-512, so EVP_Digest
// needs no length output. A failure is recorded but the buffer is still returned.
Bytes Digest(const EVP_MD* md, const std::string& text) {
    Bytes digest(static_cast<size_t>(EVP_MD_get_size(md)));
    EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest.data(), nullptr, md, nullptr), 1);
    return digest;
}

using PKeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// Returns a context ready for EVP_PKEY_verify, or a null one when it can't be made. The get0 call
// lends the certificate's key, so nothing but the context is freed here.
PKeyContext VerifyContext(X509* certificate) {
    PKeyContext context(EVP_PKEY_CTX_new(X509_get0_pubkey(certificate), nullptr),
                        EVP_PKEY_CTX_free);
    // A context that failed to initialise is dropped, so callers need a single null check for both
    // kinds of failure.
    if (context && EVP_PKEY_verify_init(context.get()) != 1) context.reset();
    return context;
}

// r and s, each half of the token's signature, as the DER ECDSA-Sig-Value
// OpenSSL verifies.
Bytes EcdsaSigValue(const Bytes& raw) {
    // The two halves are equal because both numbers are padded to the order's size: 132 bytes for
    // P-521 split into 66 and 66.
    const int half = static_cast<int>(raw.size() / 2);
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> signature(ECDSA_SIG_new(),
                                                                    ECDSA_SIG_free);
    // Leading zero bytes vanish in the conversion, so the padding of the token's format doesn't
    // reach the DER integers.
    BIGNUM* r = BN_bin2bn(raw.data(), half, nullptr);
    BIGNUM* s = BN_bin2bn(raw.data() + half, half, nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s on success. It stands last in the condition, so on
    // any failure both numbers still belong to this function and are freed here; BN_free accepts
    // null.
    if (!signature || r == nullptr || s == nullptr || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return {};
    }
    // A null pointer makes i2d_ECDSA_SIG allocate the output itself, which is why it is released
    // with OPENSSL_free after copying.
    unsigned char* der = nullptr;
    int length = i2d_ECDSA_SIG(signature.get(), &der);
    // A failed encoding gives an empty range and so an empty result, which VerifiesEcdsa counts as
    // not verified.
    Bytes bytes(der, der + (length > 0 ? length : 0));
    OPENSSL_free(der);
    return bytes;
}

// True when OpenSSL accepts r‖s as an ECDSA signature of the hash by the
// certificate's key.
bool VerifiesEcdsa(X509* certificate, const Bytes& hash, const Bytes& raw) {
    Bytes der = EcdsaSigValue(raw);
    PKeyContext context = VerifyContext(certificate);
    // EVP_PKEY_verify gives 1 for a match, 0 for a mismatch and a negative value for an error, so
    // the result is compared with 1 and not used as a truth value.
    return !der.empty() && context &&
           EVP_PKEY_verify(context.get(), der.data(), der.size(), hash.data(), hash.size()) == 1;
}

// The same PSS choice in two vocabularies: hash, mgf and salt go to the token, md and mgfMd to
// OpenSSL. Both sides must name the same digests, or a good signature fails to verify.
struct Pss {
    CK_MECHANISM_TYPE hash;
    CK_RSA_PKCS_MGF_TYPE mgf;
    CK_ULONG salt;
    const EVP_MD* md;
    const EVP_MD* mgfMd;
};

// True when OpenSSL accepts the signature as RSASSA-PSS of the hash with
// exactly these digests and this salt length.
bool VerifiesPss(X509* certificate, const Bytes& hash, const Pss& p, const Bytes& signature) {
    PKeyContext context = VerifyContext(certificate);
    // The padding has to be set first, because OpenSSL refuses an MGF1 digest or a PSS salt length
    // while another padding is in force. Giving the salt length as a number makes it an exact
    // demand, so a token that used a salt of another length would fail.
    return context && EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PSS_PADDING) == 1 &&
           EVP_PKEY_CTX_set_signature_md(context.get(), p.md) == 1 &&
           EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), p.mgfMd) == 1 &&
           EVP_PKEY_CTX_set_rsa_pss_saltlen(context.get(), static_cast<int>(p.salt)) == 1 &&
           EVP_PKEY_verify(context.get(), signature.data(), signature.size(), hash.data(),
                           hash.size()) == 1;
}

// A CK_MECHANISM of CKM_RSA_PKCS_PSS that points at its own parameter.
struct PssMechanism {
    CK_RSA_PKCS_PSS_PARAMS params;
    // Holds the address of the member above, so the object must outlive each call that is given
    // the mechanism.
    CK_MECHANISM mechanism{CKM_RSA_PKCS_PSS, &params, sizeof params};

    PssMechanism(CK_MECHANISM_TYPE hash, CK_RSA_PKCS_MGF_TYPE mgf, CK_ULONG salt)
        : params{hash, mgf, salt} {}
    // A copy's mechanism would still point at the params of the object it was copied from, so
    // copying is ruled out.
    PssMechanism(const PssMechanism&) = delete;
    PssMechanism& operator=(const PssMechanism&) = delete;
};

// Slot 1 "Signer": Alice's certificate and 2048-bit RSA key, Bob's 1024-bit
// key, and a certificate and key for each curve of kCurves.
// Slot 2 "Without": the P-256 credential and Alice's, on a token without
// CKM_ECDSA and CKM_RSA_PKCS_PSS.
class Mechanisms : public TokenLibraryTest {
  protected:
    // Neither mechanism takes a parameter. They are members and not constants because the PKCS#11
    // calls take a pointer to a non-const CK_MECHANISM.
    CK_MECHANISM ecdsa{CKM_ECDSA, nullptr, 0};
    CK_MECHANISM rsa{CKM_RSA_PKCS, nullptr, 0};
    // The logged-in session on slot 1, set at the end of SetUp. Sign works on it, and KeyOf does
    // unless told otherwise.
    CK_SESSION_HANDLE session = 0;

    // Lines added to the description (faults).
    virtual std::string ExtraLines() const { return ""; }

    // Files are written first, then the description that names them is built and started, and the
    // login comes last. Private keys are hidden without a login, so KeyOf depends on it.
    void SetUp() override {
        TokenLibraryTest::SetUp();
        WriteMaterial();
        for (size_t i = 0; i < EcLeaves().size(); ++i) {
            // This stem joins the file on disk to the Certificate and Key lines below, and it is
            // also the CKA_LABEL the first test expects.
            std::string name = kCurves[i].name;
            fixtures::WriteFile(folder.File(name + ".pem"),
                                fixtures::CertificatePem(*EcLeaves()[i].certificate));
            fixtures::WriteFile(folder.File(name + ".key"),
                                fixtures::PrivateKeyPem(*EcLeaves()[i].key));
        }
        TokenDescription d;
        d.Slot(1).Token("Signer").UserPin("1234");
        d.Certificate("alice.pem").Key("alice.key").Certificate("bob.pem").Key("bob.key");
        for (const Curve& c : kCurves)
            d.Certificate(std::string(c.name) + ".pem").Key(std::string(c.name) + ".key");
        // The keys stay on this token although their mechanisms are gone, so a refusal there can
        // be put down to the mechanism and not to a missing key.
        d.Slot(2).Token("Without").UserPin("1234").MechanismsAbsent("CKM_ECDSA CKM_RSA_PKCS_PSS");
        d.Certificate("p256.pem").Key("p256.key").Certificate("alice.pem").Key("alice.key");
        // SetUp runs after construction, so the call reaches the override of a derived fixture and
        // its faults become part of the description.
        d.Line(ExtraLines());
        ASSERT_EQ(Start(d), CKR_OK);
        session = LoggedInSession(1);
    }

    // Both slots use the PIN 1234. A login holds for the whole token in PKCS#11, so this is meant
    // to be called once per slot in a test; a second login would be answered as already done.
    CK_SESSION_HANDLE LoggedInSession(CK_SLOT_ID slot) {
        CK_SESSION_HANDLE opened = OpenSession(slot);
        CK_BYTE pin[] = {'1', '2', '3', '4'};
        EXPECT_EQ(p11.C_Login(opened, CKU_USER, pin, 4), CKR_OK);
        return opened;
    }

    // The private key whose CKA_ID is that of the certificate object holding
    // this certificate; 0 (with a failure) unless there is exactly one.
    CK_OBJECT_HANDLE KeyOf(const X509* certificate, CK_SESSION_HANDLE in = 0) {
        // Zero is no valid session handle, so it can stand for the fixture's own session; another
        // slot's session has to be passed in.
        if (in == 0) in = session;
        Template byValue;
        // The whole DER value picks out the certificate; its CKA_ID is then read back and used to
        // search for the key. This is the way an application gets from a certificate to its key,
        // so the pairing is tested on the way.
        byValue.Value(CKA_VALUE, fixtures::CertificateDer(*certificate));
        std::vector<CK_OBJECT_HANDLE> found = FindAll(in, byValue);
        EXPECT_EQ(found.size(), 1u);
        if (found.size() != 1) return 0;
        Template key;
        key.Ulong(CKA_CLASS, CKO_PRIVATE_KEY).Value(CKA_ID, Read(in, found[0], CKA_ID));
        found = FindAll(in, key);
        EXPECT_EQ(found.size(), 1u) << "one key with the certificate's CKA_ID";
        return found.size() == 1 ? found[0] : 0;
    }

    // C_Sign into a buffer of the given room; the signature cut to the length
    // returned when it fits.
    CK_RV Sign(const Bytes& data, CK_ULONG room, Bytes* signature, CK_ULONG* length = nullptr) {
        // C_Sign takes its input through a non-const pointer, hence the copy.
        Bytes in = data;
        // The 16 spare bytes leave memory behind the room the token is told about. The 0xEE
        // filling lets a caller see whether anything was written at all.
        Bytes out(room + 16, 0xEE);
        // In and out: the token reads the room from it and writes back the signature's length, or
        // the length needed when the room is too small.
        CK_ULONG returned = room;
        CK_RV rv =
            p11.C_Sign(session, in.data(), static_cast<CK_ULONG>(in.size()), out.data(), &returned);
        if (length != nullptr) *length = returned;
        // The reported length may exceed the room. With room for 96 bytes and 97 reported, the 96
        // bytes are kept, so a whole signature survives a bent length.
        out.resize(returned <= room ? returned : room);
        *signature = out;
        return rv;
    }
};

// Expected values are computed from the OpenSSL key and the curve table, then compared with what
// the token reads out of the PEM files.
TEST_F(Mechanisms, EcKeysReadAsACardHasThemAndShareTheirCertificatesId) {
    for (size_t i = 0; i < EcLeaves().size(); ++i) {
        const Curve& c = kCurves[i];
        SCOPED_TRACE(c.name);
        const fixtures::Credential& leaf = EcLeaves()[i];
        CK_OBJECT_HANDLE key = KeyOf(leaf.certificate.get());
        ASSERT_NE(key, 0u);

        // The point as X9.62 octets, from the key itself.
        size_t pointLength = 0;
        // The first call, without a buffer, gives the length; the second fills a buffer of that
        // size.
        ASSERT_EQ(EVP_PKEY_get_octet_string_param(leaf.key.get(), OSSL_PKEY_PARAM_PUB_KEY, nullptr,
                                                  0, &pointLength),
                  1);
        Bytes point(pointLength);
        ASSERT_EQ(EVP_PKEY_get_octet_string_param(leaf.key.get(), OSSL_PKEY_PARAM_PUB_KEY,
                                                  point.data(), point.size(), &pointLength),
                  1);
        ASSERT_EQ(point[0], 0x04) << "uncompressed";
        // CKA_EC_POINT is the point wrapped as a DER OCTET STRING, whose tag is 0x04 like the
        // first byte of the uncompressed point itself. P-256's 65 bytes get the header 04 41.
        Bytes octetString = {0x04};
        // DER lengths above 127 need the long form. P-521's point has 1 + 2 * 66 = 133 bytes, so
        // its header is 04 81 85; one length byte is enough for every curve in the table.
        if (point.size() > 127) octetString.push_back(0x81);
        octetString.push_back(static_cast<CK_BYTE>(point.size()));
        octetString.insert(octetString.end(), point.begin(), point.end());

        // The identifier is the SHA-1 of the bare point, without the OCTET STRING header.
        EXPECT_EQ(Read(session, key, CKA_ID), Sha1(point));
        EXPECT_EQ(Read(session, key, CKA_KEY_TYPE), UlongBytes(CKK_EC));
        EXPECT_EQ(Read(session, key, CKA_EC_PARAMS), c.params);
        EXPECT_EQ(Read(session, key, CKA_EC_POINT), octetString);
        EXPECT_EQ(Read(session, key, CKA_SIGN), Bytes{CK_TRUE});
        EXPECT_EQ(Read(session, key, CKA_LABEL), PinBytes(c.name));

        // The two refusals differ: the private value exists but may not be read, even as a length
        // query, while an EC key has no modulus at all.
        CK_ATTRIBUTE value{CKA_VALUE, nullptr, 0};
        EXPECT_EQ(p11.C_GetAttributeValue(session, key, &value, 1), CKR_ATTRIBUTE_SENSITIVE);
        EXPECT_EQ(value.ulValueLen, CK_UNAVAILABLE_INFORMATION);
        CK_ATTRIBUTE modulus{CKA_MODULUS, nullptr, 0};
        EXPECT_EQ(p11.C_GetAttributeValue(session, key, &modulus, 1), CKR_ATTRIBUTE_TYPE_INVALID);
    }
}

TEST_F(Mechanisms, EcdsaGivesRAndSPaddedToTheCurvesSizeOverHashesOfAnyLength) {
    const std::string text = "signed attributes";
    // Shorter than every order, as long as P-256's, longer than all but P-521's.
    const Bytes hashes[] = {Digest(EVP_sha1(), text), Digest(EVP_sha256(), text),
                            Digest(EVP_sha512(), text)};
    for (size_t i = 0; i < EcLeaves().size(); ++i) {
        const Curve& c = kCurves[i];
        X509* certificate = EcLeaves()[i].certificate.get();
        CK_OBJECT_HANDLE key = KeyOf(certificate);
        // ECDSA uses the leftmost bits of a hash up to the size of the order. SHA-512's 64 bytes
        // count as 32 for P-256 but in full for P-521, and OpenSSL has to arrive at the same cut
        // for the signature to verify.
        for (const Bytes& hash : hashes) {
            SCOPED_TRACE(std::string(c.name) + " over " + std::to_string(hash.size()) + " bytes");
            // One C_SignInit serves the next three calls: a length query and a buffer too small
            // leave the operation active, and the successful signature ends it.
            ASSERT_EQ(p11.C_SignInit(session, &ecdsa, key), CKR_OK);
            Bytes data = hash;
            CK_ULONG length = 0;
            EXPECT_EQ(p11.C_Sign(session, data.data(), static_cast<CK_ULONG>(data.size()), nullptr,
                                 &length),
                      CKR_OK);
            EXPECT_EQ(length, c.signatureLength);
            Bytes signature;
            // One byte short, for example 63 for P-256, must be refused and the needed 64
            // reported.
            EXPECT_EQ(Sign(hash, c.signatureLength - 1, &signature, &length), CKR_BUFFER_TOO_SMALL);
            EXPECT_EQ(length, c.signatureLength);
            // With 8 bytes to spare the token has to bring the length down, from 72 to 64 for
            // P-256.
            ASSERT_EQ(Sign(hash, c.signatureLength + 8, &signature), CKR_OK);
            EXPECT_EQ(signature.size(), c.signatureLength);
            EXPECT_TRUE(VerifiesEcdsa(certificate, hash, signature));

            // More signatures: about half of P-521's r and s values are shorter
            // than 66 bytes, so the left padding shows.
            for (int n = 0; n < 4; ++n) {
                // The signature before this one ended its operation, so each round starts a new
                // one.
                ASSERT_EQ(p11.C_SignInit(session, &ecdsa, key), CKR_OK);
                ASSERT_EQ(Sign(hash, c.signatureLength, &signature), CKR_OK);
                EXPECT_TRUE(VerifiesEcdsa(certificate, hash, signature)) << "signature " << n;
            }
        }
    }
}

struct PssCase {
    const char* what;
    bool smallKey;  // Bob's 1024-bit key rather than Alice's 2048-bit one
    Pss pss;
};

// Every case goes through the length query, the short buffer and the real signature within one
// operation, and the result is checked with the OpenSSL half of its Pss.
TEST_F(Mechanisms, PssSignaturesVerifyWithTheDigestsAndSaltGiven) {
    // Each digest of the library with MGF1 of its own and a salt of its size.
    std::vector<PssCase> cases;
    for (const testtoken::DigestMechanism& d : testtoken::kDigestMechanisms) {
        const EVP_MD* md = d.md();
        cases.push_back(
            {d.name,
             false,
             {d.mechanism, d.mgf1, static_cast<CK_ULONG>(EVP_MD_get_size(md)), md, md}});
    }
    // Hash and MGF1 digest differ here, so a token that used one for both would produce a
    // signature that doesn't verify.
    cases.push_back({"MGF1 with another digest, no salt",
                     true,
                     {CKM_SHA256, CKG_MGF1_SHA1, 0, EVP_sha256(), EVP_sha1()}});
    // PSS needs the digest, the salt and two more bytes in the encoded block. For 1024 bits and
    // SHA-512 that leaves 128 - 64 - 2 = 62 bytes of salt; the refusal test tries 63.
    cases.push_back({"the longest salt the key has room for",
                     true,
                     {CKM_SHA512, CKG_MGF1_SHA512, 62, EVP_sha512(), EVP_sha512()}});
    const Material& m = TestMaterial();
    for (const PssCase& c : cases) {
        SCOPED_TRACE(c.what);
        X509* certificate = c.smallKey ? m.bob.certificate.get() : m.alice.certificate.get();
        // An RSA signature is as long as the modulus: 1024 bits give 128 bytes, 2048 bits give
        // 256.
        const CK_ULONG size = c.smallKey ? 128 : 256;
        CK_OBJECT_HANDLE key = KeyOf(certificate);
        PssMechanism pss(c.pss.hash, c.pss.mgf, c.pss.salt);
        const Bytes hash = Digest(c.pss.md, "signed attributes");

        ASSERT_EQ(p11.C_SignInit(session, &pss.mechanism, key), CKR_OK);
        Bytes data = hash;
        CK_ULONG length = 0;
        EXPECT_EQ(
            p11.C_Sign(session, data.data(), static_cast<CK_ULONG>(data.size()), nullptr, &length),
            CKR_OK);
        EXPECT_EQ(length, size);
        Bytes signature;
        EXPECT_EQ(Sign(hash, size - 1, &signature, &length), CKR_BUFFER_TOO_SMALL);
        ASSERT_EQ(Sign(hash, size, &signature), CKR_OK);
        EXPECT_EQ(signature.size(), size);
        EXPECT_TRUE(VerifiesPss(certificate, hash, c.pss, signature));
    }
}

TEST_F(Mechanisms, PssTakesExactlyTheHashsLength) {
    CK_OBJECT_HANDLE key = KeyOf(TestMaterial().alice.certificate.get());
    // Lengths one off the digest's size, lengths that belong to another digest, such as 32 bytes
    // for SHA-1 or 48 for SHA-512, and empty data.
    const struct {
        CK_MECHANISM_TYPE hash;
        CK_RSA_PKCS_MGF_TYPE mgf;
        size_t length;
    } cases[] = {{CKM_SHA_1, CKG_MGF1_SHA1, 19},    {CKM_SHA_1, CKG_MGF1_SHA1, 32},
                 {CKM_SHA256, CKG_MGF1_SHA256, 31}, {CKM_SHA256, CKG_MGF1_SHA256, 33},
                 {CKM_SHA256, CKG_MGF1_SHA256, 51}, {CKM_SHA512, CKG_MGF1_SHA512, 48},
                 {CKM_SHA384, CKG_MGF1_SHA384, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "hash 0x" << std::hex << c.hash << std::dec << ", "
                                          << c.length << " bytes");
        PssMechanism pss(c.hash, c.mgf, 0);
        // Succeeds in each round because the refused C_Sign before it ended its operation.
        ASSERT_EQ(p11.C_SignInit(session, &pss.mechanism, key), CKR_OK);
        Bytes signature;
        EXPECT_EQ(Sign(Bytes(c.length, 0x5A), 256, &signature), CKR_DATA_LEN_RANGE);
        // Another length error would come back as CKR_DATA_LEN_RANGE, so this code shows that no
        // operation is left. For the SHA-1 cases 20 bytes would even have been the right length.
        EXPECT_EQ(Sign(Bytes(20, 0x5A), 256, &signature), CKR_OPERATION_NOT_INITIALIZED)
            << "the refusal ended the operation";
    }
}

TEST_F(Mechanisms, SignInitRefusesAKeyOrParameterThatDoesNotFit) {
    const Material& m = TestMaterial();
    CK_OBJECT_HANDLE rsaKey = KeyOf(m.alice.certificate.get());
    CK_OBJECT_HANDLE smallRsaKey = KeyOf(m.bob.certificate.get());
    CK_OBJECT_HANDLE ecKey = KeyOf(EcLeaves()[0].certificate.get());
    // Valid in itself, so where it is refused below the cause is the EC key or the identity road.
    PssMechanism pss(CKM_SHA256, CKG_MGF1_SHA256, 32);
    PssMechanism sha224(CKM_SHA224, CKG_MGF1_SHA224, 28);
    PssMechanism md5(CKM_MD5, CKG_MGF1_SHA256, 16);
    PssMechanism mgf224(CKM_SHA256, CKG_MGF1_SHA224, 32);
    PssMechanism noMgf(CKM_SHA256, 0, 32);
    // One byte over the limit for Bob's key, 128 - 64 - 2 = 62. Alice's 256-byte modulus would
    // have room for it, which is why the case uses the small key.
    PssMechanism longSalt(CKM_SHA512, CKG_MGF1_SHA512, 63);
    CK_MECHANISM pssWithout{CKM_RSA_PKCS_PSS, nullptr, 0};
    // Points at good parameters and differs from a valid mechanism in its length alone.
    CK_MECHANISM pssShort{CKM_RSA_PKCS_PSS, &pss.params, sizeof pss.params - 1};
    CK_MECHANISM pssNullWithLength{CKM_RSA_PKCS_PSS, nullptr, sizeof pss.params};
    CK_MECHANISM ecdsaSha256{CKM_ECDSA_SHA256, nullptr, 0};

    struct Refusal {
        const char* what;
        bool identityRoad;  // T_Id_SignInit rather than C_SignInit
        CK_MECHANISM* mechanism;
        CK_OBJECT_HANDLE key;
        CK_RV rv;
    } refusals[] = {
        {"ECDSA with an RSA key", false, &ecdsa, rsaKey, CKR_KEY_TYPE_INCONSISTENT},
        {"PKCS#1 with an EC key", false, &rsa, ecKey, CKR_KEY_TYPE_INCONSISTENT},
        {"PSS with an EC key", false, &pss.mechanism, ecKey, CKR_KEY_TYPE_INCONSISTENT},
        {"PSS without its parameter", false, &pssWithout, rsaKey, CKR_MECHANISM_PARAM_INVALID},
        {"PSS parameter a byte short", false, &pssShort, rsaKey, CKR_MECHANISM_PARAM_INVALID},
        {"PSS parameter length, no pointer", false, &pssNullWithLength, rsaKey,
         CKR_MECHANISM_PARAM_INVALID},
        {"PSS over SHA-224", false, &sha224.mechanism, rsaKey, CKR_MECHANISM_PARAM_INVALID},
        {"PSS over MD5", false, &md5.mechanism, rsaKey, CKR_MECHANISM_PARAM_INVALID},
        {"PSS with MGF1 over SHA-224", false, &mgf224.mechanism, rsaKey,
         CKR_MECHANISM_PARAM_INVALID},
        {"PSS with no MGF", false, &noMgf.mechanism, rsaKey, CKR_MECHANISM_PARAM_INVALID},
        {"PSS salt a byte too long for 1024 bits", false, &longSalt.mechanism, smallRsaKey,
         CKR_MECHANISM_PARAM_INVALID},
        {"ECDSA with hashing", false, &ecdsaSha256, ecKey, CKR_MECHANISM_INVALID},
        {"ECDSA on the identity road", true, &ecdsa, ecKey, CKR_MECHANISM_INVALID},
        {"PSS on the identity road", true, &pss.mechanism, rsaKey, CKR_MECHANISM_INVALID},
    };
    // All cases share one session without any clean-up between them, so each refusal must leave it
    // free for the next.
    for (const auto& r : refusals) {
        CK_RV rv = r.identityRoad ? p11.T_Id_SignInit(session, r.mechanism, r.key)
                                  : p11.C_SignInit(session, r.mechanism, r.key);
        EXPECT_EQ(rv, r.rv) << r.what;
    }
    // Starting an operation shows that the session is free, and also that the identity road takes
    // this key with CKM_RSA_PKCS, so its two refusals above come from the mechanism.
    EXPECT_EQ(p11.T_Id_SignInit(session, &rsa, rsaKey), CKR_OK)
        << "no refusal left an operation behind";
}

TEST_F(Mechanisms, ATokenLacksTheSignatureMechanismsTakenAway) {
    // Slot 1 is the control: the same queries succeed there. The sizes are in bits, and the zeros
    // of the refused rows are not compared.
    const struct {
        CK_SLOT_ID slot;
        CK_MECHANISM_TYPE mechanism;
        CK_RV rv;
        CK_ULONG minKeySize, maxKeySize;
    } cases[] = {
        {1, CKM_ECDSA, CKR_OK, 256, 521},
        {1, CKM_RSA_PKCS_PSS, CKR_OK, 512, 16384},
        {1, CKM_RSA_PKCS, CKR_OK, 512, 16384},
        {2, CKM_ECDSA, CKR_MECHANISM_INVALID, 0, 0},
        {2, CKM_RSA_PKCS_PSS, CKR_MECHANISM_INVALID, 0, 0},
        {2, CKM_RSA_PKCS, CKR_OK, 512, 16384},
    };
    for (const auto& c : cases) {
        CK_MECHANISM_INFO info{};
        EXPECT_EQ(p11.C_GetMechanismInfo(c.slot, c.mechanism, &info), c.rv)
            << "slot " << c.slot << " mechanism 0x" << std::hex << c.mechanism;
        // After a refusal there is no information to compare.
        if (c.rv != CKR_OK) continue;
        // Compared for equality, so any further flag, such as one for verifying, would fail the
        // test.
        EXPECT_EQ(info.flags, static_cast<CK_FLAGS>(CKF_SIGN)) << std::hex << c.mechanism;
        EXPECT_EQ(info.ulMinKeySize, c.minKeySize) << std::hex << c.mechanism;
        EXPECT_EQ(info.ulMaxKeySize, c.maxKeySize) << std::hex << c.mechanism;
    }

    CK_SESSION_HANDLE without = LoggedInSession(2);
    CK_OBJECT_HANDLE ecKey = KeyOf(EcLeaves()[0].certificate.get(), without);
    CK_OBJECT_HANDLE rsaKey = KeyOf(TestMaterial().alice.certificate.get(), without);
    PssMechanism pss(CKM_SHA256, CKG_MGF1_SHA256, 32);
    // Keys and parameter are in order, so the missing mechanism is what is refused. CKM_RSA_PKCS
    // then works with the same RSA key in the same session.
    EXPECT_EQ(p11.C_SignInit(without, &ecdsa, ecKey), CKR_MECHANISM_INVALID);
    EXPECT_EQ(p11.C_SignInit(without, &pss.mechanism, rsaKey), CKR_MECHANISM_INVALID);
    EXPECT_EQ(p11.C_SignInit(without, &rsa, rsaKey), CKR_OK);
}

TEST_F(Mechanisms, JournalShowsThePssParameterAsGiven) {
    CK_OBJECT_HANDLE rsaKey = KeyOf(TestMaterial().alice.certificate.get());
    CK_OBJECT_HANDLE ecKey = KeyOf(EcLeaves()[0].certificate.get());
    // The MGF1 digest differs from the hash on purpose, so the journal can't pass with the two
    // fields swapped or one printed twice.
    PssMechanism pss(CKM_SHA256, CKG_MGF1_SHA1, 32);
    CK_MECHANISM pssWithout{CKM_RSA_PKCS_PSS, nullptr, 0};
    // The pointer is good but the length is 4 bytes more than the structure; the journal is
    // expected to show that length in place of the fields.
    CK_MECHANISM pssLong{CKM_RSA_PKCS_PSS, &pss.params, sizeof pss.params + 4};
    EXPECT_EQ(p11.C_SignInit(session, &pssWithout, rsaKey), CKR_MECHANISM_PARAM_INVALID);
    EXPECT_EQ(p11.C_SignInit(session, &pssLong, rsaKey), CKR_MECHANISM_PARAM_INVALID);
    ASSERT_EQ(p11.C_SignInit(session, &pss.mechanism, rsaKey), CKR_OK);
    Bytes signature;
    // Finishes the PSS operation; otherwise the C_SignInit for ECDSA would meet an active one.
    ASSERT_EQ(Sign(Bytes(32, 1), 256, &signature), CKR_OK);
    ASSERT_EQ(p11.C_SignInit(session, &ecdsa, ecKey), CKR_OK);

    // KeyOf starts no signature, so the journal holds the four calls above in their order, the
    // refused ones included.
    auto calls = fixtures::CallsOf(Journal(), "C_SignInit");
    ASSERT_EQ(calls.size(), 4u);
    // One entry per call: no pointer, a wrong length, the decoded fields, and nothing for ECDSA.
    // 0x250 is CKM_SHA256 and 0x1 is CKG_MGF1_SHA1.
    const std::string lengths[] = {"null", "length:" + std::to_string(sizeof pss.params + 4),
                                   "hash:0x250,mgf:0x1,salt:32", ""};
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].Field("pss"), lengths[i]) << calls[i].text;
        EXPECT_EQ(calls[i].Field("mechanism"), i < 3 ? "0xd" : "0x1041") << calls[i].text;
    }
    // Field reads one value at a time; this checks the raw line, with the order and spacing of its
    // fields.
    EXPECT_NE(calls[2].text.find(" mechanism=0xd pss=hash:0x250,mgf:0x1,salt:32 key="),
              std::string::npos)
        << calls[2].text;
}

// The same token, with C_Sign's answers bent: the first signature of each
// mechanism made with another key, the second reported one byte longer than
// the buffer that holds it.
class BentMechanisms : public Mechanisms {
  protected:
    // The faults are numbered by C_Sign call, counted across mechanisms: 1 and 2 fall to ECDSA, 3
    // and 4 to PSS. An extra C_Sign in the test, even a length query, would shift them.
    std::string ExtraLines() const override {
        return "fault C_Sign other-key call=1\nfault C_Sign length-above-buffer call=2\n"
               "fault C_Sign other-key call=3\nfault C_Sign length-above-buffer call=4";
    }
};

TEST_F(BentMechanisms, OtherKeyAndLengthAboveBufferBendEcdsaAndPss) {
    const Pss sha256{CKM_SHA256, CKG_MGF1_SHA256, 32, EVP_sha256(), EVP_sha256()};
    PssMechanism pss(sha256.hash, sha256.mgf, sha256.salt);
    const Bytes hash = Digest(EVP_sha256(), "signed attributes");
    X509* ecCertificate = EcLeaves()[kP384].certificate.get();
    X509* rsaCertificate = TestMaterial().alice.certificate.get();
    // The lambdas capture by reference, so the hash, the certificates and sha256 must stay alive
    // until the loop is done.
    const struct {
        const char* what;
        CK_MECHANISM* mechanism;
        CK_OBJECT_HANDLE key;
        CK_ULONG size;
        std::function<bool(const Bytes&)> verifies;
    } cases[] = {
        {"ECDSA", &ecdsa, KeyOf(ecCertificate), 96,
         [&](const Bytes& s) { return VerifiesEcdsa(ecCertificate, hash, s); }},
        {"PSS", &pss.mechanism, KeyOf(rsaCertificate), 256,
         [&](const Bytes& s) { return VerifiesPss(rsaCertificate, hash, sha256, s); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes signature;
        CK_ULONG length = 0;
        ASSERT_EQ(p11.C_SignInit(session, c.mechanism, c.key), CKR_OK);
        ASSERT_EQ(Sign(hash, c.size, &signature, &length), CKR_OK);
        EXPECT_EQ(length, c.size) << "another key's signature, of the usual length";
        // A buffer still full of Sign's filling would also fail to verify, so this rules out that
        // the next check passes for want of a signature.
        EXPECT_NE(signature, Bytes(c.size, 0xEE)) << "written";
        EXPECT_FALSE(c.verifies(signature));

        ASSERT_EQ(p11.C_SignInit(session, c.mechanism, c.key), CKR_OK);
        ASSERT_EQ(Sign(hash, c.size, &signature, &length), CKR_OK);
        // For ECDSA 97 is reported with room for 96. Sign keeps the 96 bytes, and these still
        // verify.
        EXPECT_EQ(length, c.size + 1);
        EXPECT_TRUE(c.verifies(signature)) << "the signature itself is whole";
    }
    // The count confirms that the fault numbers matched the calls; the first and last entries must
    // name the fault applied to them.
    auto calls = fixtures::CallsOf(Journal(), "C_Sign");
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].Field("fault"), "other-key");
    EXPECT_EQ(calls[3].Field("fault"), "length-above-buffer");
}

}  // namespace
}  // namespace token_library_test
