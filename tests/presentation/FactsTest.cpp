// What the second interface's window tells of a certificate, from the
// certificate alone: its holder and issuer as a signer reads them, its key,
// its dates and its validity at a moment.
#include <gtest/gtest.h>

#include <openssl/objects.h>

#include "session/CertificateFacts.h"
#include "testing/fixtures/Certificates.h"

using fixtures::CertificateOptions;

namespace {

constexpr UnixSeconds kFrom = 1577880000;   // 2020-01-01 12:00:00 UTC
constexpr UnixSeconds kUntil = 1893499200;  // 2030-01-01 12:00:00 UTC

const fixtures::Credential& Ca() {
    static const fixtures::Credential ca = fixtures::MakeRootCa(
        CertificateOptions().Subject("O", "Penmark").Subject("CN", "Penmark Test CA"));
    return ca;
}

CertificateOptions Dated(const std::string& commonName) {
    return CertificateOptions()
        .Subject("O", "Penmark")
        .Subject("CN", commonName)
        .NotBefore("20200101120000Z")
        .NotAfter("20300101120000Z");
}

TEST(Facts, RsaAndEcCertificates) {
    const struct {
        const char* name;
        fixtures::Key key;
        const char* said;
    } cases[] = {{"Rsa", fixtures::GenerateRsaKey(2048), "RSA 2048"},
                 {"P256", fixtures::GenerateEcKey(NID_X9_62_prime256v1), "EC P-256"},
                 {"P384", fixtures::GenerateEcKey(NID_secp384r1), "EC P-384"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::Certificate certificate =
            fixtures::IssueCertificate(c.key.get(), Dated("Dana Demo"), &Ca(), false);
        CertificateFacts facts = FactsOf(certificate.get(), kFrom + 1);
        EXPECT_EQ(facts.holder, "Dana Demo");
        EXPECT_EQ(facts.issuer, "Penmark Test CA");
        EXPECT_EQ(facts.key, c.said);
        EXPECT_EQ(facts.validity, Validity::kValid);
        EXPECT_EQ(facts.notAfter, (CalendarTime{2030, 1, 1, 12, 0, 0}));
        EXPECT_EQ(facts.notBefore, (CalendarTime{2020, 1, 1, 12, 0, 0}));
    }
}

// The last second of each side, and the other side of it.
TEST(Facts, ValidityAtEachEdge) {
    fixtures::Credential leaf = fixtures::MakeLeaf(Ca(), Dated("Edge"), 1024);
    const struct {
        UnixSeconds now;
        Validity validity;
    } cases[] = {{kFrom - 1, Validity::kNotYetValid},
                 {kFrom, Validity::kValid},
                 {kUntil, Validity::kValid},
                 {kUntil + 1, Validity::kExpired}};
    for (const auto& c : cases) {
        EXPECT_EQ(ValidityAt(leaf.certificate.get(), c.now), c.validity) << c.now;
        CertificateFacts facts = FactsOf(leaf.certificate.get(), c.now);
        EXPECT_EQ(ToldDate(facts).year, c.validity == Validity::kNotYetValid ? 2020 : 2030);
    }
}

// A date no calendar has cannot be judged.
TEST(Facts, UnreadableDatesAreUnknown) {
    fixtures::Credential leaf = fixtures::MakeLeaf(Ca(), Dated("Odd"), 1024);
    // February has no 30th; such a time parses and cannot be read.
    ASSERT_EQ(ASN1_STRING_set(X509_getm_notAfter(leaf.certificate.get()), "20300230120000Z", 15),
              1);
    CertificateFacts facts = FactsOf(leaf.certificate.get(), kFrom);
    EXPECT_EQ(facts.validity, Validity::kUnknown);
    EXPECT_FALSE(facts.notAfter.Known());
    EXPECT_EQ(FactsOf(nullptr, kFrom).validity, Validity::kUnknown);
    EXPECT_EQ(FactsOf(nullptr, kFrom).holder, "");
}

// Names as a signer reads them: UTF-8 whole, what could not be seen marked,
// and the whole name where there is no common name.
TEST(Facts, NamesAreShownWithTheirMarks) {
    const struct {
        const char* name;
        CertificateOptions options;
        std::string holder;
    } cases[] = {
        {"Accented", CertificateOptions().Subject("CN", "Jos\xC3\xA9 M\xC3\xBCller"),
         "Jos\xC3\xA9 M\xC3\xBCller"},
        {"RightToLeftOverride",
         CertificateOptions().Subject("CN",
                                      "Bank\xE2\x80\xAE"
                                      "lapyap"),
         "Bank\xE2\x9F\xA6U+202E\xE2\x9F\xA7lapyap"},
        {"NoCommonName", CertificateOptions().Subject("C", "US").Subject("O", "Penmark, Inc."),
         "O=Penmark\\, Inc.,C=US"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::Credential leaf = fixtures::MakeLeaf(Ca(), c.options, 1024);
        EXPECT_EQ(FactsOf(leaf.certificate.get(), kFrom).holder, c.holder);
    }
}

}  // namespace
