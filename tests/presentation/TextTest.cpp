// The pure text functions of the window: the display rule of the host's text,
// the common name of a one-line subject and the expiry date.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "session/DisplayRule.h"
#include "session/ListPresentation.h"
#include "session/Texts.h"
#include "tests/presentation/GuardedBuffer.h"

using presentation_testing::Guarded;

namespace {

// One shape for the three parameterized suites below. The input may be null, which is a case of
// its own; expected is compared with a std::string and must not be.
struct TextCase {
    const char* name;
    const char* input;
    const char* expected;
};

// gtest builds the test's name from this, so a case name must be unique within its suite and hold
// only letters, digits and underscores.
std::string CaseName(const ::testing::TestParamInfo<TextCase>& info) {
    return info.param.name;
}

// Display copy --------------------------------------------------------------

class DisplayText : public ::testing::TestWithParam<TextCase> {};

TEST_P(DisplayText, EveryBreakIsCrLfAndTabsAreBlanks) {
    const char* input = GetParam().input;
    const size_t length = input != nullptr ? std::strlen(input) : 0;
    WipedVector<char> copy = ApplyDisplayRule(input, length);
    ASSERT_FALSE(copy.empty());
    // Even empty or null input gives one element, the NUL. The assertion above has to come first,
    // because size() - 1 would wrap on an empty vector.
    const size_t copied = copy.size() - 1;
    EXPECT_EQ(std::string(copy.data(), copied), GetParam().expected);
    EXPECT_EQ(copy[copied], '\0');
    // The same over characters as over bytes: the rule may run before decoding.
    const std::string bytes(input != nullptr ? input : "");
    std::u32string wide;
    // Going through unsigned char keeps bytes above 0x7F as they are: 0xE9 becomes U+00E9, where a
    // signed char would be extended to 0xFFFFFFE9.
    for (unsigned char c : bytes) wide.push_back(c);
    WipedVector<char32_t> wideCopy = ApplyDisplayRule(wide.data(), wide.size());
    std::u32string expected;
    // Running up to and including index copied takes the NUL along, as the whole wide copy is
    // compared, terminator included.
    for (size_t i = 0; i <= copied; ++i) expected.push_back(static_cast<unsigned char>(copy[i]));
    EXPECT_EQ(std::u32string(wideCopy.begin(), wideCopy.end()), expected);
}

// CR LF and LF CR are each one break, a lone CR or LF is one too, and pairs are taken from the
// left. So LF CR LF is a pair and then a lone LF, two breaks, and CR CR is two as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayText,
    ::testing::Values(
        TextCase{"Empty", "", ""}, TextCase{"Null", nullptr, ""},
        TextCase{"PlainUnchanged", "Pay 100 to Doe; ref #7", "Pay 100 to Doe; ref #7"},
        TextCase{"EightBitBytesCopied", "caf\xe9 \xff", "caf\xe9 \xff"},
        TextCase{"LoneCr", "a\rb", "a\r\nb"}, TextCase{"LoneLf", "a\nb", "a\r\nb"},
        TextCase{"CrLf", "a\r\nb", "a\r\nb"}, TextCase{"LfCr", "a\n\rb", "a\r\nb"},
        TextCase{"CrCr", "a\r\rb", "a\r\n\r\nb"}, TextCase{"LfLf", "a\n\nb", "a\r\n\r\nb"},
        TextCase{"CrLfLf", "a\r\n\nb", "a\r\n\r\nb"}, TextCase{"CrLfCr", "a\r\n\rb", "a\r\n\r\nb"},
        TextCase{"LfCrLf", "a\n\r\nb", "a\r\n\r\nb"},
        TextCase{"BreakAtEnds", "\nab\r", "\r\nab\r\n"},
        // Every byte doubles: the copy's allocation is at its tightest.
        TextCase{"OnlyLoneBreaks", "\n\n\n\n", "\r\n\r\n\r\n\r\n"},
        TextCase{"Tab", "a\tb\t", "a b "},
        TextCase{"Mixed", "Line 1\tx\nLine 2\r\n\tLine 3", "Line 1 x\r\nLine 2\r\n Line 3"}),
    CaseName);

// The copy's size is computed where it cannot wrap: a size that does not fit
// is refused, never cut to a small buffer the copy then overruns.
TEST(DisplayCopySize, FitsOrIsRefused) {
    const size_t most = std::numeric_limits<size_t>::max();
    // The size is length + breaks + 1 for the NUL, as 10 + 3 + 1 = 14. The largest value is odd,
    // so most / 2 twice gives most - 1 and the NUL just fits. With most / 2 + 1 and most / 2 only
    // the NUL overflows; with most / 2 + 1 twice the sum itself wraps to 0, and adding 1 would
    // pass for a size of 1.
    struct Case {
        size_t length, breaks;
        bool fits;
        size_t size;
    } cases[] = {
        {0, 0, true, 1},
        {10, 3, true, 14},
        {most - 1, 0, true, most},
        {most / 2, most / 2, true, most},
        {most, 0, false, 0},
        {most / 2 + 1, most / 2, false, 0},
        {most / 2 + 1, most / 2 + 1, false, 0},
        {0, most, false, 0},
    };
    for (const Case& c : cases) {
        size_t size = 0;
        bool fits = DisplayCopySize(c.length, c.breaks, &size);
        EXPECT_EQ(fits, c.fits) << c.length << " + " << c.breaks;
        // The size is compared only where it fits; the 0 in the refused cases is no promise about
        // what the variable holds then.
        if (fits) {
            EXPECT_EQ(size, c.size);
        }
    }
}

// Common name ---------------------------------------------------------------

class CommonName : public ::testing::TestWithParam<TextCase> {};

TEST_P(CommonName, FromOneLineSubject) {
    std::string name = Guarded(kCommonNameSize, [](char* out, size_t size) {
        ExtractCommonName(out, size, GetParam().input);
    });
    EXPECT_EQ(name, GetParam().expected);
}

// The value starts after the first "CN=" in capitals and runs to the first comma, even one in a
// later attribute: "/CN=John Doe/O=Acme, Inc/C=US" gives "John Doe/O=Acme". A slash does not end
// it. A common name that is present but empty stays empty; the fallback text is for a subject that
// has none.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommonName,
    ::testing::Values(TextCase{"LastAttribute", "/C=US/O=Penmark/CN=John Doe", "John Doe"},
                      TextCase{"Only", "/CN=Alice", "Alice"},
                      TextCase{"CutAtFirstComma", "/C=US/CN=Doe, John, Jr", "Doe"},
                      TextCase{"LaterAttributesStay", "/C=US/CN=John Doe/emailAddress=j@x",
                               "John Doe/emailAddress=j@x"},
                      TextCase{"CommaInLaterAttribute", "/CN=John Doe/O=Acme, Inc/C=US",
                               "John Doe/O=Acme"},
                      TextCase{"FirstOfTwo", "/CN=First/CN=Second", "First/CN=Second"},
                      TextCase{"EmptyValue", "/C=US/CN=", ""},
                      TextCase{"NoCommonName", "/C=US/O=Penmark", texts::kUnknownCertificate},
                      TextCase{"LowerCaseIsNoCommonName", "/cn=John", texts::kUnknownCertificate},
                      TextCase{"EmptySubject", "", texts::kUnknownCertificate},
                      TextCase{"NullSubject", nullptr, texts::kUnknownCertificate}),
    CaseName);

TEST(CommonNameSize, CutToTheBuffer) {
    const std::string longName(300, 'n');
    const std::string subject = "/O=Penmark/CN=" + longName;
    auto extract = [&](size_t size) {
        return Guarded(size,
                       [&](char* out, size_t n) { ExtractCommonName(out, n, subject.c_str()); });
    };
    EXPECT_EQ(extract(kCommonNameSize), longName.substr(0, kCommonNameSize - 1));
    // The size counts the NUL, so 5 bytes hold four characters and 1 byte holds an empty string.
    EXPECT_EQ(extract(5), "nnnn");
    EXPECT_EQ(extract(1), "");
    extract(0);  // Guarded fails the test if a byte is written

    // The fallback text is cut the same way.
    EXPECT_EQ(Guarded(8, [](char* out, size_t n) { ExtractCommonName(out, n, "/O=x"); }),
              std::string(texts::kUnknownCertificate).substr(0, 7));
}

// Expiry date ---------------------------------------------------------------

class ExpiryDate : public ::testing::TestWithParam<TextCase> {};

TEST_P(ExpiryDate, AsYearMonthDay) {
    std::string date = Guarded(kExpiryDateSize, [](char* out, size_t size) {
        FormatExpiryDate(out, size, GetParam().input);
    });
    EXPECT_EQ(date, GetParam().expected);
}

// A two-digit year from 50 to 99 belongs to the 1900s and one from 00 to 49 to the 2000s, so
// 500101 is in 1950 and 491231 in 2049. The cases stand on both sides of that split and of the
// turn of the century.
INSTANTIATE_TEST_SUITE_P(UtcTime, ExpiryDate,
                         ::testing::Values(TextCase{"Y2015", "150123120000Z", "2015/01/23"},
                                           TextCase{"Y2004", "040110133704Z", "2004/01/10"},
                                           TextCase{"Y2040", "400101000000Z", "2040/01/01"},
                                           TextCase{"LastOfY2049", "491231235959Z", "2049/12/31"},
                                           TextCase{"FirstOfY2000", "000101000000Z", "2000/01/01"},
                                           TextCase{"LastOfY2003", "031231235959Z", "2003/12/31"},
                                           TextCase{"FirstOfY1950", "500101000000Z", "1950/01/01"},
                                           TextCase{"LastOfY1999", "991231235959Z", "1999/12/31"},
                                           TextCase{"LeapDay", "240229120000Z", "2024/02/29"}),
                         CaseName);

// Four digits give the year as it is, so 1949 and 2060, which two digits cannot express, are read
// too. The 2106 case is 2^32 seconds after 1970, the first moment an unsigned 32-bit count cannot
// hold.
INSTANTIATE_TEST_SUITE_P(GeneralizedTime, ExpiryDate,
                         ::testing::Values(TextCase{"Y2060", "20600101000000Z", "2060/01/01"},
                                           TextCase{"Y2015", "20150123120000Z", "2015/01/23"},
                                           TextCase{"Y1949", "19491231235959Z", "1949/12/31"},
                                           TextCase{"Y2106", "21060207062816Z", "2106/02/07"},
                                           TextCase{"Y9999", "99991231235959Z", "9999/12/31"}),
                         CaseName);

// Only the two full forms ending in Z are read, 13 or 15 characters long. Anything else gives the
// fallback text and never part of a date: a wrong length, an offset or fraction, a letter O for a
// zero, or a day the calendar lacks, such as 29 February 2023.
INSTANTIATE_TEST_SUITE_P(
    Unreadable, ExpiryDate,
    ::testing::Values(TextCase{"Null", nullptr, texts::kUnknownDate},
                      TextCase{"Empty", "", texts::kUnknownDate},
                      TextCase{"NoSeconds", "1501231200Z", texts::kUnknownDate},
                      TextCase{"TwelveDigitsNoZone", "150123120000", texts::kUnknownDate},
                      TextCase{"ThirteenDigits", "1501231200001", texts::kUnknownDate},
                      TextCase{"FourteenCharacters", "1501231200000Z", texts::kUnknownDate},
                      TextCase{"TrailingByte", "150123120000Z ", texts::kUnknownDate},
                      TextCase{"Offset", "150123120000+0100", texts::kUnknownDate},
                      TextCase{"FractionalSeconds", "20150123120000.5Z", texts::kUnknownDate},
                      TextCase{"Letters", "15O123120000Z", texts::kUnknownDate},
                      TextCase{"MonthThirteen", "151323120000Z", texts::kUnknownDate},
                      TextCase{"MonthZero", "150023120000Z", texts::kUnknownDate},
                      TextCase{"DayThirtyTwo", "150132120000Z", texts::kUnknownDate},
                      TextCase{"LeapDayOfCommonYear", "230229120000Z", texts::kUnknownDate},
                      TextCase{"AprilThirtyFirst", "150431120000Z", texts::kUnknownDate},
                      TextCase{"HourTwentyFour", "150123240000Z", texts::kUnknownDate},
                      TextCase{"Text", "not a time", texts::kUnknownDate}),
    CaseName);

TEST(ExpiryDateSize, CutToTheBuffer) {
    auto format = [](const char* time, size_t size) {
        return Guarded(size, [&](char* out, size_t n) { FormatExpiryDate(out, n, time); });
    };
    EXPECT_EQ(format("150123120000Z", 64), "2015/01/23");
    // The cut falls wherever the buffer ends: four characters and the NUL leave the year without
    // its slash.
    EXPECT_EQ(format("150123120000Z", 5), "2015");
    EXPECT_EQ(format("150123120000Z", 1), "");
    format("150123120000Z", 0);  // Guarded fails the test if a byte is written
    // The fallback text obeys the size like a date does, here three characters and the NUL.
    EXPECT_EQ(format("bad", 4), std::string(texts::kUnknownDate).substr(0, 3));
    format("bad", 0);  // and the fallback text is not written either
}

}  // namespace
