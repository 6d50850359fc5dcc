// The token label and the entry line of one certificate, against the test token
// library.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "session/ListPresentation.h"
#include "session/Texts.h"
#include "tests/presentation/GuardedBuffer.h"
#include "tests/support/TestToken.h"

using fixtures::Calls;
using fixtures::CertificateOptions;
using presentation_testing::Guarded;
using token_testing::TestToken;

namespace {

// Slots of the test token: a short label the token pads with blanks, a label
// that fills all 32 bytes, a token that fails C_GetTokenInfo, an empty reader.
constexpr CK_SLOT_ID kShortLabelSlot = 1;
constexpr CK_SLOT_ID kFullLabelSlot = 2;
constexpr CK_SLOT_ID kFailingSlot = 3;
constexpr CK_SLOT_ID kEmptySlot = 4;
constexpr CK_SLOT_ID kNoSuchSlot = 77;

// Six characters and 26 blanks fill the 32 bytes of a PKCS#11 label. The expected lines keep the
// blanks, so a label trimmed on its way would fail these tests.
const std::string kShortLabel = "Alpha1" + std::string(26, ' ');
const std::string kFullLabel = "Penmark Token With A Long Name 9";

class WithToken : public ::testing::Test {
  protected:
    // The slots and the fault are all described before Start. A fatal failure in Start is fatal to
    // SetUp as well, so gtest does not run the test body on a token that never came up.
    void SetUp() override {
        token.description.Slot(kShortLabelSlot).Token("Alpha1");
        token.description.Slot(kFullLabelSlot).Token(kFullLabel);
        token.description.Slot(kFailingSlot).Token("Broken");
        token.description.Slot(kEmptySlot);
        // The fault holds for every call but for one slot only: this token is present and has a
        // label, yet its information cannot be read.
        token.description.Fault("C_GetTokenInfo", "CKR_DEVICE_ERROR",
                                Calls::Every().OnSlot(kFailingSlot));
        ASSERT_NO_FATAL_FAILURE(token.Start());
    }
    TestToken token;
};

// GetTokenLabel is given no size, so the caller's buffer must have kTokenLabelSize bytes. Guarded
// allocates just that, and its guard bytes show a write beyond it.
std::string Label(CK_SLOT_ID slot) {
    return Guarded(kTokenLabelSize, [slot](char* out, size_t) { GetTokenLabel(out, slot); });
}

// Token label ---------------------------------------------------------------

TEST_F(WithToken, LabelAsTheTokenGivesIt) {
    const struct {
        CK_SLOT_ID slot;
        std::string label;
    } cases[] = {
        {kShortLabelSlot, kShortLabel},       {kFullLabelSlot, kFullLabel},
        {kFailingSlot, texts::kUnknownToken}, {kEmptySlot, texts::kUnknownToken},
        {kNoSuchSlot, texts::kUnknownToken},
    };
    for (const auto& c : cases) EXPECT_EQ(Label(c.slot), c.label) << "slot " << c.slot;
}

TEST_F(WithToken, LabelUnknownWithoutTokenInfoFunction) {
    // tokenLibrary is a global table of function pointers, so the entry is saved and put back
    // before the check; otherwise later calls through the table would meet the null.
    CK_C_GetTokenInfo getTokenInfo = tokenLibrary.C_GetTokenInfo;
    tokenLibrary.C_GetTokenInfo = nullptr;
    std::string label = Label(kShortLabelSlot);
    tokenLibrary.C_GetTokenInfo = getTokenInfo;
    EXPECT_EQ(label, texts::kUnknownToken);
}

// Without the fixture no token is started here. The assertion makes sure that no earlier test in
// the process left the library bound, which would change what is tested.
TEST(TokenLabel, UnknownWhileTheLibraryIsUnbound) {
    ASSERT_FALSE(IsTokenLibraryBound(&tokenLibrary));
    EXPECT_EQ(Label(kShortLabelSlot), texts::kUnknownToken);
}

// Entry line ----------------------------------------------------------------

const fixtures::Key& SharedKey() {
    // Made once, at the first call, since generating an RSA key for each case would be slow.
    static const fixtures::Key key = fixtures::GenerateRsaKey(1024);
    return key;
}

// A self-signed certificate with the given subject and notAfter.
fixtures::Certificate Issued(const CertificateOptions& options) {
    return fixtures::IssueCertificate(SharedKey().get(), options, nullptr, false);
}

// A bare certificate structure: the subject's common name set directly (no
// length limit), no validity set at all.
fixtures::Certificate Bare(const std::string& commonName) {
    fixtures::Certificate certificate(X509_new());
    // V_ASN1_UTF8STRING stores the bytes as they are. With an MBSTRING type OpenSSL would hold the
    // common name to 64 characters, and the 300 of LongNameCutToFitTheLine could not be set. An
    // empty name adds no entry, which leaves the subject empty.
    if (certificate && !commonName.empty())
        X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN",
                                   V_ASN1_UTF8STRING,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()),
                                   static_cast<int>(commonName.size()), -1, 0);
    return certificate;
}

std::string Entry(const X509* certificate, CK_SLOT_ID slot) {
    return Guarded(kEntryTextSize,
                   [&](char* out, size_t) { FormatCertificateEntry(certificate, slot, out); });
}

struct EntryCase {
    const char* name;
    // A function and not a certificate: the cases are copied when the suite is registered, before
    // any fixture runs, so each certificate is built only inside the test that uses it.
    std::function<fixtures::Certificate()> certificate;
    CK_SLOT_ID slot;
    std::string expected;
};

// WithToken already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class EntryLine : public WithToken, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryLine, NameDateAndLabel) {
    fixtures::Certificate certificate = GetParam().certificate();
    EXPECT_EQ(Entry(certificate.get(), GetParam().slot), GetParam().expected);
}

CertificateOptions Holder(const std::string& commonName, const std::string& notAfter) {
    return CertificateOptions().Subject("C", "US").Subject("CN", commonName).NotAfter(notAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryLine,
    ::testing::Values(
        EntryCase{"Holder", [] { return Issued(Holder("Alice Example", "491231235959Z")); },
                  kShortLabelSlot, "Alice Example: 2049/12/31: " + kShortLabel},
        EntryCase{"FullLabel", [] { return Issued(Holder("Alice Example", "150123120000Z")); },
                  kFullLabelSlot, "Alice Example: 2015/01/23: " + kFullLabel},
        EntryCase{"CommaInName", [] { return Issued(Holder("Doe, John", "400101000000Z")); },
                  kShortLabelSlot, "Doe: 2040/01/01: " + kShortLabel},
        EntryCase{
            "AttributesAfterName",
            [] {
                // The name is taken from the subject's one-line form, from after "CN=" to the
                // first comma or the end. There is no comma here, so the e-mail attribute that
                // follows stays in the name, whereas "Doe, John" above ends at "Doe".
                return Issued(
                    Holder("John Doe", "991231235959Z").Subject("emailAddress", "j@example.org"));
            },
            kShortLabelSlot, "John Doe/emailAddress=j@example.org: 1999/12/31: " + kShortLabel},
        EntryCase{"GeneralizedTime", [] { return Issued(Holder("Bob", "20600101000000Z")); },
                  kShortLabelSlot, "Bob: 2060/01/01: " + kShortLabel},
        EntryCase{"NoCommonName",
                  [] {
                      // The date is still read although the name is missing: name, date and label
                      // each fall back to their own text without touching the others.
                      return Issued(
                          CertificateOptions().Subject("O", "Penmark").NotAfter("491231235959Z"));
                  },
                  kShortLabelSlot,
                  std::string(texts::kUnknownCertificate) + ": 2049/12/31: " + kShortLabel},
        EntryCase{"FailingLabel", [] { return Issued(Holder("Alice Example", "491231235959Z")); },
                  kFailingSlot, std::string("Alice Example: 2049/12/31: ") + texts::kUnknownToken},
        EntryCase{"NoNotAfterAndFailingLabel", [] { return Bare("Carol"); }, kFailingSlot,
                  "Carol: " + std::string(texts::kUnknownDate) + ": " + texts::kUnknownToken},
        EntryCase{"EmptySubjectNoNotAfter", [] { return Bare(""); }, kShortLabelSlot,
                  std::string(texts::kUnknownCertificate) + ": " + texts::kUnknownDate + ": " +
                      kShortLabel},
        EntryCase{"NullCertificate", [] { return fixtures::Certificate(); }, kEmptySlot,
                  std::string(texts::kUnknownCertificate) + ": " + texts::kUnknownDate + ": " +
                      texts::kUnknownToken}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return info.param.name; });

// A name too long for the line loses its end; the date and label stay whole.
TEST_F(WithToken, LongNameCutToFitTheLine) {
    const std::string longName(300, 'n');
    fixtures::Certificate certificate = Bare(longName);
    ASSERT_TRUE(ASN1_TIME_set_string(X509_getm_notAfter(certificate.get()), "491231235959Z"));

    // ": 2049/12/31: " and 32 label bytes leave 252 characters of the name.
    const std::string tail = ": 2049/12/31: " + kShortLabel;
    std::string line = Entry(certificate.get(), kShortLabelSlot);
    // The line is full: 252 characters of the name, 14 of the date with its separators and 32 of
    // the label make 298, and the NUL takes the last byte.
    EXPECT_EQ(line.size(), kEntryTextSize - 1);
    EXPECT_EQ(line, longName.substr(0, kEntryTextSize - 1 - tail.size()) + tail);

    // With a short label the line has room, and the name stops at its own 255.
    line = Entry(certificate.get(), kFailingSlot);
    // The 255 characters of the name and the 14 of the date leave 29 for the label's text, so this
    // expectation holds only while kUnknownToken is no longer than that.
    EXPECT_EQ(line,
              longName.substr(0, kCommonNameSize - 1) + ": 2049/12/31: " + texts::kUnknownToken);
}

}  // namespace

// The second interface's line: the state before the date the view wrote.
TEST_F(WithToken, ValidityLineSaysWhatTheDateIs) {
    fixtures::Certificate certificate = Issued(Holder("Alice Example", "491231235959Z"));
    // The state alone picks the words. The same date is passed in each case, yet kUnknown must
    // leave it out, since a date beside "dates unknown" would contradict it.
    const struct {
        Validity validity;
        std::string middle;
    } cases[] = {{Validity::kValid, "valid until 12/31/2049"},
                 {Validity::kExpired, "EXPIRED on 12/31/2049"},
                 {Validity::kNotYetValid, "NOT YET VALID, from 12/31/2049"},
                 {Validity::kUnknown, "dates unknown"}};
    for (const auto& c : cases) {
        std::string line = Guarded(kEntryTextSize, [&](char* out, size_t) {
            FormatValidityEntry(certificate.get(), kShortLabelSlot, c.validity, "12/31/2049", out);
        });
        EXPECT_EQ(line, "Alice Example: " + c.middle + ": " + kShortLabel);
    }
    // A date longer than a date can be is cut; the label stays whole.
    const std::string longDate(200, 'd');
    // The slot with the full label is used so that all 32 bytes must survive behind the overlong
    // date, with no blanks whose loss might be overlooked.
    std::string line = Guarded(kEntryTextSize, [&](char* out, size_t) {
        FormatValidityEntry(certificate.get(), kFullLabelSlot, Validity::kValid, longDate.c_str(),
                            out);
    });
    EXPECT_EQ(line, "Alice Example: valid until " + longDate.substr(0, kValidityDateSize - 1) +
                        ": " + kFullLabel);
}
