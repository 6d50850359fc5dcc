// What PenmarkSignText's window shows of a UTF-8 text whose characters a
// signer could not see or that change how it reads: each as a visible mark
// naming it, a notice above the text, and the signature over the host's own
// bytes, unmarked. Through the real DLL under Wine.
#include <gtest/gtest.h>

#include <string>

#include "session/Texts.h"
#include "tests/session/PluginHost.h"
#include "tests/session/TextSession.h"
#include "tests/support/Signatures.h"
#include "tests/support/TestToken.h"

using session_testing::Hex;
using session_testing::Returned;
using session_testing::TextSession;
using token_testing::kIdentityPolicy;
using token_testing::TestToken;

namespace {

// What a control holds; "<none>" when the window has no such control.
std::wstring Text(HWND window, int id) {
    return GetDlgItem(window, id) == nullptr ? L"<none>" : session_testing::ControlText(window, id);
}

struct MarkCase {
    const char* name;
    std::string utf8;
    std::wstring shown;
    bool notice;
};

class Marks : public ::testing::TestWithParam<MarkCase> {};

TEST_P(Marks, ShownAsDesignedAndSignedAsGiven) {
    const MarkCase& c = GetParam();
    TestToken token;
    auto signer = token.Leaf("Marks", {kIdentityPolicy});
    token.description.Slot(1).Token("Card").UserPin("1234");
    token.description.Certificate(signer.certificate).Key(signer.key);
    token.Write();
    TextSession session(c.utf8, PENMARK_DIGEST_SHA256, PENMARK_FLAG_UTF8_TEXT | PENMARK_FLAG_DER_OUTPUT);
    HWND window = session.Ready("1234");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Hex(Text(window, IDC_TEXT)), Hex(c.shown));
    HWND notice = GetDlgItem(window, IDC_MARKS_NOTICE);
    EXPECT_EQ(notice != nullptr && IsWindowVisible(notice), c.notice);
    if (c.notice) {
        EXPECT_EQ(Text(window, IDC_MARKS_NOTICE), texts::kMarksNotice);
        RECT noticeArea = {}, field = {};
        GetWindowRect(notice, &noticeArea);
        GetWindowRect(GetDlgItem(window, IDC_TEXT), &field);
        EXPECT_LE(noticeArea.bottom, field.top) << "the notice stands above the text";
    }
    driver::Click(window, IDOK);
    Returned out = session.Wait();
    ASSERT_EQ(out.result, RC_OK);
    EXPECT_EQ(test_support::VerifyInProcess(out.bytes, c.utf8,
                                            token_testing::TestCa().certificate.get()),
              "")
        << "signed over the host's bytes, unmarked";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Marks,
    ::testing::Values(
        MarkCase{"Nul", std::string("a\0b", 3), L"a\u2400b", true},
        // A literal U+2400 is not the NUL's mark.
        MarkCase{"SymbolForNull", "a\xE2\x90\x80", L"a\u27E6U+2400\u27E7", true},
        MarkCase{"RightToLeftOverride", "txt.\xE2\x80\xAE" "exe", L"txt.\u27E6U+202E\u27E7exe", true},
        MarkCase{"LeftToRightIsolate", "a\xE2\x81\xA6" "b", L"a\u27E6U+2066\u27E7b", true},
        MarkCase{"ZeroWidthSpace", "pa\xE2\x80\x8By", L"pa\u27E6U+200B\u27E7y", true},
        MarkCase{"ByteOrderMark", "\xEF\xBB\xBFhi", L"\u27E6U+FEFF\u27E7hi", true},
        MarkCase{"NextLine", "a\xC2\x85" "b", L"a\u27E6U+0085\u27E7b", true},
        MarkCase{"PrivateUse", "\xEE\x80\x80!", L"\u27E6U+E000\u27E7!", true},
        MarkCase{"PrivateUsePlane16", "\xF4\x80\x80\x80", L"\u27E6U+100000\u27E7", true},
        // The mark's own bracket in the text is marked too.
        MarkCase{"MarkBracket", "\xE2\x9F\xA6U+202E\xE2\x9F\xA7",
                 L"\u27E6U+27E6\u27E7U+202E\u27E6U+27E7\u27E7", true},
        MarkCase{"EscapeAndDelete", "a\x1B" "b\x7F", L"a\u27E6U+001B\u27E7b\u27E6U+007F\u27E7", true},
        MarkCase{"PlainAccentedNoMark", "Caf\xC3\xA9 cr\xC3\xA8me\tbr\xC3\xBBl\xC3\xA9" "e\r\n",
                 L"Caf\u00E9 cr\u00E8me br\u00FBl\u00E9e\r\n", false}),
    [](const ::testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.name); });

}  // namespace
