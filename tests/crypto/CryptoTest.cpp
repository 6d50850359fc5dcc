// The facts the plug-in holds about digests and key kinds, row by row, held
// against the library and the token's own numbers, and the DER a token's r‖s
// becomes.
#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "crypto/Digests.h"
#include "crypto/EcdsaSignature.h"
#include "crypto/KeyKinds.h"
#include "crypto/OpenSslOwners.h"
#include "penmark.h"
#include "testing/token/Mechanisms.h"
#include "tests/support/TableRows.h"
#include "token/Pkcs11.h"

namespace {

std::vector<unsigned char> FromHex(const std::string& hex) {
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The header of a PKCS#1 DigestInfo as the library encodes one for the digest.
std::vector<unsigned char> LibraryDigestInfoHeader(const EVP_MD* md) {
    OwnedAlgorithm algorithm(X509_ALGOR_new());
    X509_ALGOR_set0(algorithm.get(), OBJ_nid2obj(EVP_MD_get_type(md)), V_ASN1_NULL, nullptr);
    std::vector<unsigned char> zeros(static_cast<size_t>(EVP_MD_get_size(md)), 0);
    X509_SIG* sig = X509_SIG_new();
    X509_ALGOR* sigAlgorithm = nullptr;
    ASN1_OCTET_STRING* sigDigest = nullptr;
    X509_SIG_getm(sig, &sigAlgorithm, &sigDigest);
    X509_ALGOR_set0(sigAlgorithm, OBJ_nid2obj(EVP_MD_get_type(md)), V_ASN1_NULL, nullptr);
    ASN1_OCTET_STRING_set(sigDigest, zeros.data(), static_cast<int>(zeros.size()));
    unsigned char* der = nullptr;
    int length = i2d_X509_SIG(sig, &der);
    X509_SIG_free(sig);
    std::vector<unsigned char> header(der, der + length - static_cast<int>(zeros.size()));
    OPENSSL_free(der);
    return header;
}

// The library's name of the ECDSA algorithm with the digest. Its table of
// signature algorithms knows no pairing with some digests (SHA-3): their
// ECDSA's long name ends with the digest's short name all the same.
void ExpectEcdsaOf(const DigestRow& row) {
    int signatureNid = 0;
    if (OBJ_find_sigid_by_algs(&signatureNid, row.Nid(), NID_X9_62_id_ecPublicKey) == 1) {
        EXPECT_EQ(row.ecdsaNid, signatureNid);
        return;
    }
    const std::string name = OBJ_nid2ln(row.ecdsaNid), digest = OBJ_nid2sn(row.Nid());
    EXPECT_EQ(name.rfind("ecdsa", 0), 0u) << name;
    ASSERT_GE(name.size(), digest.size());
    EXPECT_EQ(name.substr(name.size() - digest.size()), digest) << name;
}

// The token's numbers for the digest, from the test token library's table
// (the standard's numbers as the token header names them); null when the
// token knows no such digest.
const testtoken::DigestMechanism* TokenRowOf(const DigestRow& row) {
    for (const testtoken::DigestMechanism& mechanism : testtoken::kDigestMechanisms)
        if (EVP_MD_get_type(mechanism.md()) == row.Nid()) return &mechanism;
    return nullptr;
}

class DigestTable : public ::testing::TestWithParam<const DigestRow*> {};

TEST_P(DigestTable, RowAgreesWithTheLibraryAndTheToken) {
    const DigestRow& row = *GetParam();
    const EVP_MD* md = row.algorithm();
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(EVP_MD_get_type(md), row.Nid());
    EXPECT_EQ(static_cast<size_t>(EVP_MD_get_size(md)), row.size);
    std::vector<unsigned char> header(row.digestInfoHeader,
                                      row.digestInfoHeader + row.digestInfoHeaderLength);
    EXPECT_EQ(header, LibraryDigestInfoHeader(md));
    ExpectEcdsaOf(row);

    const testtoken::DigestMechanism* token = TokenRowOf(row);
    ASSERT_NE(token, nullptr) << "the test token offers every digest of the table";
    EXPECT_EQ(row.tokenMechanism, token->mechanism);
    EXPECT_EQ(row.tokenMgf1, token->mgf1);

    EXPECT_EQ(DigestOfNid(row.Nid()), &row);
    EXPECT_EQ(DigestOfHostCode(row.hostCode), &row) << "each row has a host code of its own";
    EXPECT_EQ(&DigestFacts(row.digest), &row);
}

INSTANTIATE_TEST_SUITE_P(Rows, DigestTable, ::testing::ValuesIn(test_support::EveryDigest()),
                         [](const ::testing::TestParamInfo<const DigestRow*>& info) {
                             return test_support::CaseName(info.param->name);
                         });

// The codes hosts have compiled in keep naming the digests their names say;
// the default, 0, is SHA-256. A code no row has names nothing.
TEST(DigestCodes, HostCodesNameTheirDigests) {
    const struct {
        int hostCode;
        int nid;
    } published[] = {{PENMARK_DIGEST_SHA256, NID_sha256},
                     {PENMARK_DIGEST_SHA384, NID_sha384},
                     {PENMARK_DIGEST_SHA512, NID_sha512},
                     {PENMARK_DIGEST_SHA1, NID_sha1}};
    for (const auto& code : published) {
        ASSERT_NE(DigestOfHostCode(code.hostCode), nullptr) << code.hostCode;
        EXPECT_EQ(DigestOfHostCode(code.hostCode)->Nid(), code.nid) << code.hostCode;
    }
    EXPECT_EQ(DigestOfHostCode(0)->Nid(), NID_sha256);
    EXPECT_EQ(DigestOfHostCode(test_support::UnknownHostCode()), nullptr);
    EXPECT_EQ(DigestOfHostCode(-1), nullptr);
    EXPECT_EQ(DigestOfNid(NID_md5), nullptr);
}

struct EcdsaCase {
    const char* name;
    std::string raw;  // r‖s in hex
    std::string der;  // the ECDSA-Sig-Value in hex; empty: refused
};

class EcdsaDer : public ::testing::TestWithParam<EcdsaCase> {};

TEST_P(EcdsaDer, TokenAnswerBecomesTheSignatureValue) {
    const EcdsaCase& c = GetParam();
    std::vector<unsigned char> raw = FromHex(c.raw);
    std::vector<unsigned char> der = {0xEE};
    bool converted = EcdsaSignatureToDer(raw.data(), raw.size(), der);
    EXPECT_EQ(converted, !c.der.empty());
    if (converted) {
        EXPECT_EQ(der, FromHex(c.der));
    } else {
        EXPECT_EQ(der, std::vector<unsigned char>{0xEE}) << "left alone on a refusal";
    }
}

std::string Repeat(const std::string& hex, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += hex;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EcdsaDer,
    ::testing::Values(
        EcdsaCase{"SmallHalves", "0102", "3006020101020102"},
        EcdsaCase{"LeadingZerosDropped", "000005000006", "3006020105020106"},
        EcdsaCase{"HighBitGetsAZeroByte", "807f", "3007020200800201" "7f"},
        EcdsaCase{"BothHighBits", "ff80", "30080202" "00ff" "0202" "0080"},
        // P-521: 66-byte halves, a sequence longer than 127 bytes.
        EcdsaCase{"P521HalvesNeedTheLongLength", "01" + Repeat("ff", 65) + "01" + Repeat("ee", 65),
                  "308188" "0242" "01" + Repeat("ff", 65) + "0242" "01" + Repeat("ee", 65)},
        EcdsaCase{"P256HighBitsAtFullSize", Repeat("80", 32) + Repeat("90", 32),
                  "304602" "21" "00" + Repeat("80", 32) + "02" "21" "00" + Repeat("90", 32)},
        EcdsaCase{"OddLength", "010203", ""}, EcdsaCase{"Empty", "", ""},
        EcdsaCase{"ZeroR", "0000" "0001", ""}, EcdsaCase{"ZeroS", "0001" "0000", ""}),
    [](const ::testing::TestParamInfo<EcdsaCase>& info) { return std::string(info.param.name); });

OwnedPkey EcKey(const char* curve) {
    return OwnedPkey(EVP_EC_gen(curve));
}

// The DER of a curve's OBJECT IDENTIFIER, as a token's CKA_EC_PARAMS holds it.
std::vector<unsigned char> CurveDer(int nid) {
    unsigned char* der = nullptr;
    int length = i2d_ASN1_OBJECT(OBJ_nid2obj(nid), &der);
    std::vector<unsigned char> bytes(der, der + (length > 0 ? length : 0));
    OPENSSL_free(der);
    return bytes;
}

const KeyKindRow* Kind(KeyKind kind) {
    for (const KeyKindRow* row : test_support::EveryKeyKind())
        if (row->kind == kind) return row;
    return nullptr;
}

std::vector<const KeyKindRow*> KindsThatNameTheirKeys() {
    std::vector<const KeyKindRow*> rows;
    for (const KeyKindRow* row : test_support::EveryKeyKind())
        if (test_support::NamesItsKeys(*row)) rows.push_back(row);
    return rows;
}

class KeyKindTable : public ::testing::TestWithParam<const KeyKindRow*> {};

// A certificate's key and a token's key of the row are each told to be of it;
// the token's key type is the standard's for the library's key type, as the
// test token's table has them.
TEST_P(KeyKindTable, KeysOfTheRowAreOfItsKind) {
    const KeyKindRow& row = *GetParam();
    fixtures::Key key = test_support::KeyOfKind(row);
    ASSERT_TRUE(key);
    EXPECT_EQ(&KindOfCertificateKey(key.get()), &row);

    EXPECT_EQ(TokenKeyTypeNamesCurve(row.tokenKeyType), row.tokenCurve != NID_undef);
    std::vector<unsigned char> curve =
        row.tokenCurve == NID_undef ? std::vector<unsigned char>() : CurveDer(row.tokenCurve);
    EXPECT_EQ(
        &KindOfTokenKey(row.tokenKeyType, curve.empty() ? nullptr : curve.data(), curve.size()),
        &row);
    bool held = false;
    for (const testtoken::SignatureMechanism& mechanism : testtoken::kSignatureMechanisms)
        if (mechanism.keyMaterial == row.publicKeyType) {
            EXPECT_EQ(row.tokenKeyType, mechanism.keyType) << mechanism.name;
            held = true;
        }
    EXPECT_TRUE(held) << "the test token signs with keys of every kind";
}

INSTANTIATE_TEST_SUITE_P(Rows, KeyKindTable, ::testing::ValuesIn(KindsThatNameTheirKeys()),
                         [](const ::testing::TestParamInfo<const KeyKindRow*>& info) {
                             return test_support::CaseName(info.param->name);
                         });

// What the rows that name their keys leave goes to the rows that take the rest:
// another curve, another key type.
TEST(KeyKinds, OtherKeysFallToTheRowsThatTakeTheRest) {
    const KeyKindRow* otherCurve = Kind(KeyKind::kEcOtherCurve);
    const KeyKindRow* other = Kind(KeyKind::kOther);
    OwnedPkey k1 = EcKey("secp256k1");
    EXPECT_EQ(&KindOfCertificateKey(k1.get()), otherCurve);
    char name[32];
    EXPECT_EQ(std::string(EcCurveName(k1.get(), name, sizeof(name))), "secp256k1");
    OwnedPkey ed(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED448"));
    EXPECT_EQ(&KindOfCertificateKey(ed.get()), other);
    EXPECT_EQ(&KindOfCertificateKey(nullptr), other);

    struct {
        CK_KEY_TYPE type;
        std::string der;
        const KeyKindRow* kind;
    } tokenKeys[] = {
        {CKK_EC, "06052b8104000a", otherCurve},          // secp256k1
        {CKK_EC, "06082a8648ce3d03010700", otherCurve},  // bytes after the curve
        {CKK_EC, "06082a8648ce3d0301", otherCurve},      // cut short
        {CKK_EC, "0500", otherCurve},                    // implicitlyCA
        {CKK_EC, "", otherCurve},                        // not read
        {CKK_DSA, "", other},
        {CKK_EC_EDWARDS, "06032b6571", other},  // Ed448
    };
    for (const auto& c : tokenKeys) {
        std::vector<unsigned char> der = FromHex(c.der);
        EXPECT_EQ(&KindOfTokenKey(c.type, der.empty() ? nullptr : der.data(), der.size()), c.kind)
            << c.type << " " << c.der;
    }
}

}  // namespace
