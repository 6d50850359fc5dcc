// The original exports' promise of at most 65,536 bytes with the NUL, at its
// edge: a SignedData whose base64 and NUL fit keeps every issuer, one DER
// byte more leaves the last issuer out; a limit met exactly is a fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkcs7/Pkcs7.h"
#include "testing/fixtures/Certificates.h"

namespace {

// A SignedData holding the certificates and nothing else: what the limit
// measures and trims.
OwnedPkcs7 Holding(const std::vector<X509*>& certificates) {
    OwnedPkcs7 p7(PKCS7_new());
    if (!p7 || !PKCS7_set_type(p7.get(), NID_pkcs7_signed) ||
        !PKCS7_content_new(p7.get(), NID_pkcs7_data))
        return nullptr;
    for (X509* certificate : certificates)
        if (!PKCS7_add_certificate(p7.get(), certificate)) return nullptr;
    return p7;
}

size_t DerLength(PKCS7* p7) {
    int length = i2d_PKCS7(p7, nullptr);
    return length > 0 ? static_cast<size_t>(length) : 0;
}

// An OU of 60 characters takes 71 DER bytes of the name; a shorter one, 11
// and its length.
constexpr size_t kUnitBytes = 71;
constexpr size_t kUnitLength = 60;

// A signer and its issuer whose SignedData is exactly `length` DER bytes: the
// signer's subject grows by OUs until it is.
struct SizedChain {
    fixtures::Credential issuer = fixtures::MakeRootCa(
        fixtures::CertificateOptions().Subject("CN", "Issuer").Serial("02"), 1024);
    fixtures::Key key = fixtures::GenerateRsaKey(1024);
    fixtures::Certificate signer;

    size_t Measure(const fixtures::CertificateOptions& options) {
        signer = fixtures::IssueCertificate(key.get(), options, &issuer, false);
        OwnedPkcs7 p7 = Holding({signer.get(), issuer.certificate.get()});
        return p7 ? DerLength(p7.get()) : 0;
    }
    bool MakeExactly(size_t length) {
        auto subject = [](size_t units, size_t rest) {
            fixtures::CertificateOptions options;
            options.Subject("CN", "Signer").Serial("01");
            for (size_t i = 0; i < units; ++i) options.Subject("OU", std::string(kUnitLength, 'u'));
            if (rest > 0) options.Subject("OU", std::string(rest, 'r'));
            return options;
        };
        const size_t base = Measure(subject(0, 0));
        if (base == 0 || base >= length) return false;
        size_t units = (length - base) / kUnitBytes;
        for (int tries = 0; tries < 4; ++tries) {
            const size_t now = Measure(subject(units, 0));
            if (now == length) return true;
            if (now + 12 <= length && length - now <= kUnitBytes)
                return Measure(subject(units, length - now - 11)) == length;
            if (now > length || length - now < 12)
                --units;
            else
                ++units;
        }
        return false;
    }
};

struct EdgeCase {
    const char* name;
    size_t der;
    bool everyIssuer;  // kept within the original exports' limit
};

class OutputEdge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(OutputEdge, KeepsEveryIssuerExactlyWhileTheBase64AndItsNulFit) {
    const EdgeCase& c = GetParam();
    SizedChain chain;
    ASSERT_TRUE(chain.MakeExactly(c.der));
    OwnedPkcs7 p7 = Holding({chain.signer.get(), chain.issuer.certificate.get()});
    ASSERT_TRUE(p7);
    ASSERT_EQ(DerLength(p7.get()), c.der);

    int dropped = -1;
    const int fitted = FitOutputLimit(p7.get(), &dropped);
    EXPECT_EQ(dropped, c.everyIssuer ? 0 : 1);
    EXPECT_EQ(sk_X509_num(p7->d.sign->cert), c.everyIssuer ? 2 : 1);
    EXPECT_EQ(static_cast<size_t>(fitted), DerLength(p7.get()));
    EXPECT_LE(Base64OutputSize(static_cast<size_t>(fitted)), kMaxSignatureOutput);

    // A limit met exactly is a fit; one byte less is not.
    OwnedPkcs7 again = Holding({chain.signer.get(), chain.issuer.certificate.get()});
    ASSERT_TRUE(again);
    EXPECT_EQ(FitOutputLimit(again.get(), &dropped, Base64OutputSize(c.der)),
              static_cast<int>(c.der));
    EXPECT_EQ(dropped, 0);
    EXPECT_LT(FitOutputLimit(again.get(), &dropped, Base64OutputSize(c.der) - 1),
              static_cast<int>(c.der));
    EXPECT_EQ(dropped, 1);
}

// 4 * ceil(n / 3) + 1 is never 65,536: 49,149 DER bytes take 65,533 with the
// NUL, 49,150 take 65,537.
INSTANTIATE_TEST_SUITE_P(Edges, OutputEdge,
                         ::testing::Values(EdgeCase{"LongestThatFits", 49149, true},
                                           EdgeCase{"OneByteMore", 49150, false}),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) {
                             return info.param.name;
                         });

TEST(OutputLimit, Base64SizeCountsItsNul) {
    const struct {
        size_t der;
        size_t base64;
    } cases[] = {{0, 1}, {1, 5}, {3, 5}, {4, 9}, {49149, 65533}, {49150, 65537}};
    for (const auto& c : cases) EXPECT_EQ(Base64OutputSize(c.der), c.base64) << c.der;
}

}  // namespace
