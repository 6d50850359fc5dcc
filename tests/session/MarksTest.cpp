// What the window shows of texts whose characters a signer could not see or
// that change how they read, and of bytes that are no character: each as a
// visible mark naming it, a notice above the text, and the signature over the
// host's own bytes, unmarked; on every interface, in UTF-8 and in the system
// code page (1252, and 932 in a run of its own). Texts that differ look
// different in the field, pixel for pixel; and no copy made for the display
// is left in the process's memory. Through the real DLL under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "session/Texts.h"
#include "tests/session/InterfaceCall.h"
#include "tests/session/PluginHost.h"
#include "tests/session/TextSession.h"
#include "tests/support/Signatures.h"
#include "tests/support/TestToken.h"

using session_testing::CallResult;
using session_testing::Hex;
using session_testing::Interface;
using session_testing::InterfaceCall;
using session_testing::Kind;
using session_testing::Returned;
using session_testing::SessionRun;
using session_testing::TextSession;
using token_testing::kIdentityPolicy;
using token_testing::TestToken;

namespace {

// What a control holds; "<none>" when the window has no such control.
std::wstring Text(HWND window, int id) {
    return GetDlgItem(window, id) == nullptr ? L"<none>" : session_testing::ControlText(window, id);
}

void DescribeCard(TestToken& token) {
    auto signer = token.Leaf("Marks", {kIdentityPolicy});
    token.description.Slot(1).Token("Card").UserPin("1234");
    token.description.Certificate(signer.certificate).Key(signer.key);
    token.Write();
}

std::string VerifiedOver(const std::vector<unsigned char>& der, const std::string& text) {
    return test_support::VerifyInProcess(der, text, token_testing::TestCa().certificate.get());
}

// The notice stands above the text, and its text fits the lines it has.
void ExpectNotice(HWND window) {
    HWND notice = GetDlgItem(window, IDC_MARKS_NOTICE);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(Text(window, IDC_MARKS_NOTICE), texts::kMarksNotice);
    RECT area = {}, field = {};
    GetWindowRect(notice, &area);
    GetWindowRect(GetDlgItem(window, IDC_TEXT), &field);
    EXPECT_LE(area.bottom, field.top) << "the notice stands above the text";
    RECT client = {};
    GetClientRect(notice, &client);
    HDC dc = GetDC(notice);
    HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(notice, WM_GETFONT, 0, 0)));
    RECT needed = {0, 0, client.right, 0};
    DrawTextW(dc, texts::kMarksNotice, -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, previous);
    ReleaseDC(notice, dc);
    EXPECT_LE(needed.bottom, client.bottom) << "the notice is cut";
}

// UTF-8 (PenmarkSignText with its flag) -------------------------------------

struct MarkCase {
    const char* name;
    std::string utf8;
    std::wstring shown;
    bool notice;
};

void PrintTo(const MarkCase& c, std::ostream* out) {
    *out << c.name;
}

class Marks : public ::testing::TestWithParam<MarkCase> {};

TEST_P(Marks, ShownAsDesignedAndSignedAsGiven) {
    const MarkCase& c = GetParam();
    TestToken token;
    DescribeCard(token);
    TextSession session(c.utf8, PENMARK_DIGEST_SHA256,
                        PENMARK_FLAG_UTF8_TEXT | PENMARK_FLAG_DER_OUTPUT);
    HWND window = session.Ready("1234");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Hex(Text(window, IDC_TEXT)), Hex(c.shown));
    HWND notice = GetDlgItem(window, IDC_MARKS_NOTICE);
    EXPECT_EQ(notice != nullptr && IsWindowVisible(notice), c.notice);
    if (c.notice) ExpectNotice(window);
    driver::Click(window, IDOK);
    Returned out = session.Wait();
    ASSERT_EQ(out.result, RC_OK);
    EXPECT_EQ(VerifiedOver(out.bytes, c.utf8), "") << "signed over the host's bytes, unmarked";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, Marks,
    ::testing::Values(
        MarkCase{"Nul", std::string("a\0b", 3), L"a\u2400b", true},
        // A literal U+2400 is not the NUL's mark.
        MarkCase{"SymbolForNull", "a\xE2\x90\x80", L"a\u27E6U+2400\u27E7", true},
        MarkCase{"RightToLeftOverride", "txt.\xE2\x80\xAE" "exe", L"txt.\u27E6U+202E\u27E7exe",
                 true},
        MarkCase{"LeftToRightIsolate", "a\xE2\x81\xA6" "b", L"a\u27E6U+2066\u27E7b", true},
        MarkCase{"ZeroWidthSpace", "pa\xE2\x80\x8By", L"pa\u27E6U+200B\u27E7y", true},
        MarkCase{"ByteOrderMark", "\xEF\xBB\xBFhi", L"\u27E6U+FEFF\u27E7hi", true},
        MarkCase{"NextLine", "a\xC2\x85" "b", L"a\u27E6U+0085\u27E7b", true},
        MarkCase{"PrivateUse", "\xEE\x80\x80!", L"\u27E6U+E000\u27E7!", true},
        MarkCase{"PrivateUsePlane16", "\xF4\x80\x80\x80", L"\u27E6U+100000\u27E7", true},
        // The mark's own bracket in the text is marked too.
        MarkCase{"MarkBracket", "\xE2\x9F\xA6U+202E\xE2\x9F\xA7",
                 L"\u27E6U+27E6\u27E7U+202E\u27E6U+27E7\u27E7", true},
        MarkCase{"EscapeAndDelete", "a\x1B" "b\x7F", L"a\u27E6U+001B\u27E7b\u27E6U+007F\u27E7",
                 true},
        // A default-ignorable code point outside the format characters.
        MarkCase{"VariationSelector17", "a\xF3\xA0\x84\x80", L"a\u27E6U+E0100\u27E7", true},
        // Bytes that are no UTF-8, never shown as the U+FFFD a text may hold.
        MarkCase{"IllFormedByte", "A\xFF" "B", L"A\u27E60xFF\u27E7B", true},
        MarkCase{"Overlong", "A\xC0\xBC" "B", L"A\u27E60xC0\u27E7\u27E60xBC\u27E7B", true},
        MarkCase{"ReplacementCharacter", "A\xEF\xBF\xBD" "B", L"A\uFFFDB", false},
        MarkCase{"PlainAccentedNoMark", "Caf\xC3\xA9 cr\xC3\xA8me\tbr\xC3\xBBl\xC3\xA9" "e\r\n",
                 L"Caf\u00E9 cr\u00E8me br\u00FBl\u00E9e\r\n", false}),
    [](const ::testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.name); });
// clang-format on

// The system code page, on both interfaces ----------------------------------

struct CodePageCase {
    const char* name;
    std::string bytes;
    std::wstring shown;
    bool notice;
};

void PrintTo(const CodePageCase& c, std::ostream* out) {
    *out << c.name;
}

using CodePageParam = std::tuple<Interface, CodePageCase>;

std::string CodePageCaseName(const ::testing::TestParamInfo<CodePageParam>& info) {
    return std::string(std::get<0>(info.param) == Interface::kOriginal ? "Original_"
                                                                       : "SignText_") +
           std::get<1>(info.param).name;
}

class CodePageMarks : public ::testing::TestWithParam<CodePageParam> {
  protected:
    void Run(UINT codePage) {
        ASSERT_EQ(GetACP(), codePage) << "the run's locale gives another code page";
        const Interface interface = std::get<0>(GetParam());
        const CodePageCase& c = std::get<1>(GetParam());
        TestToken token;
        DescribeCard(token);
        InterfaceCall call(interface, Kind::Identity, c.bytes);
        HWND window = call.Ready();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(Hex(Text(window, IDC_TEXT)), Hex(c.shown));
        HWND notice = GetDlgItem(window, IDC_MARKS_NOTICE);
        EXPECT_EQ(notice != nullptr && IsWindowVisible(notice), c.notice);
        driver::Type(window, IDC_PIN, "1234");
        CallResult out = call.SignAndWait(window);
        ASSERT_EQ(out.result, RC_OK) << out.box;
        EXPECT_EQ(VerifiedOver(out.der, c.bytes), "") << "signed over the host's bytes, unmarked";
    }
};

class CodePage1252 : public CodePageMarks {};
class CodePage932 : public CodePageMarks {};

TEST_P(CodePage1252, ShownWithMarks) {
    Run(1252);
}

TEST_P(CodePage932, ShownWithMarks) {
    Run(932);
}

const Interface kBoth[] = {Interface::kOriginal, Interface::kSignText};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, CodePage1252,
    ::testing::Combine(
        ::testing::ValuesIn(kBoth),
        ::testing::Values(
            // 0x81 is no character of 1252; its converter gives U+0081, drawn as nothing.
            CodePageCase{"Unmapped", "A\x81" "B", L"A\u27E60x81\u27E7B", true},
            CodePageCase{"Delete", "A\x7F" "B", L"A\u27E6U+007F\u27E7B", true},
            CodePageCase{"SoftHyphen", "co\xADop", L"co\u27E6U+00AD\u27E7op", true},
            // 0x80 is the euro sign in 1252, no C1 control.
            CodePageCase{"PlainNoMark", "Caf\xE9 \x80 5\tx\n", L"Caf\u00E9 \u20AC 5 x\r\n",
                         false})),
    CodePageCaseName);
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, CodePage932,
    ::testing::Combine(
        ::testing::ValuesIn(kBoth),
        ::testing::Values(
            // A lone lead byte: the converter's answer is U+30FB, a real character.
            CodePageCase{"LeadAtEnd", "A\x81", L"A\u27E60x81\u27E7", true},
            CodePageCase{"LeadBeforeNoTrail", "A\x81 B", L"A\u27E60x81\u27E7 B", true},
            CodePageCase{"RealMiddleDot", "A\x81\x45" "B", L"A\u30FB" L"B", false},
            CodePageCase{"Delete", "A\x7F", L"A\u27E6U+007F\u27E7", true})),
    CodePageCaseName);
// clang-format on

// Pixels --------------------------------------------------------------------

enum class Way { kOriginal, kSignTextCodePage, kSignTextUtf8 };

// The field's first two lines of text as the screen shows them (its client
// area, no border or scroll bar; the same size whether a notice made the field
// shorter or not), rows from the top, 32 bits a pixel.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
};

int LineHeight(HWND field) {
    HDC dc = GetDC(field);
    HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(field, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(field, dc);
    return metrics.tmHeight + metrics.tmExternalLeading;
}

// The field is what the screen shows at its corners and centre: other test
// programs' windows share the screen and may stand above it.
bool Uncovered(HWND field, POINT origin, const Picture& size) {
    const POINT points[] = {{origin.x + 1, origin.y + 1},
                            {origin.x + size.width - 2, origin.y + 1},
                            {origin.x + 1, origin.y + size.height - 2},
                            {origin.x + size.width - 2, origin.y + size.height - 2},
                            {origin.x + size.width / 2, origin.y + size.height / 2}};
    for (const POINT& point : points)
        if (WindowFromPoint(point) != field) return false;
    return true;
}

// As the screen shows it, the window brought above the others first.
Picture Capture(HWND window, HWND field) {
    RECT client = {};
    GetClientRect(field, &client);
    POINT origin = {0, 0};
    ClientToScreen(field, &origin);
    Picture picture;
    picture.width = client.right;
    picture.height = std::min<int>(client.bottom, 2 * LineHeight(field));
    for (int i = 0; i < 50 && !Uncovered(field, origin, picture); ++i) {
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        Sleep(100);
    }
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, picture.width, picture.height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, picture.width, picture.height, screen, origin.x, origin.y, SRCCOPY);
    SelectObject(memory, previous);
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(header);
    header.biWidth = picture.width;
    header.biHeight = -picture.height;  // top-down
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height * 4);
    GetDIBits(memory, bitmap, 0, picture.height, picture.pixels.data(),
              reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // Covered meanwhile: nothing of it counts.
    if (!Uncovered(field, origin, picture)) picture.pixels.clear();
    return picture;
}

// Once drawn: two looks a moment apart see the same.
Picture Drawn(HWND window, HWND field) {
    Picture last = Capture(window, field);
    for (int i = 0; i < 50; ++i) {
        Sleep(100);
        Picture now = Capture(window, field);
        if (!now.pixels.empty() && now.pixels == last.pixels) return now;
        last = now;
    }
    return last;
}

// Some text is drawn: not every pixel has the background's colour.
bool HasInk(const Picture& picture) {
    for (size_t i = 4; i + 4 <= picture.pixels.size(); i += 4)
        if (std::memcmp(&picture.pixels[i], &picture.pixels[0], 3) != 0) return true;
    return false;
}

struct Seen {
    std::wstring text;
    Picture picture;
};

// What the field shows of the text, the window then cancelled.
Seen Look(Way way, const std::string& text) {
    Seen seen;
    std::optional<SessionRun> original;
    std::optional<TextSession> signText;
    HWND window = nullptr;
    if (way == Way::kOriginal) {
        original.emplace(Kind::Identity, text);
        window = original->Ready();
    } else {
        const unsigned int utf8 = way == Way::kSignTextUtf8 ? PENMARK_FLAG_UTF8_TEXT : 0;
        signText.emplace(text, PENMARK_DIGEST_SHA256, utf8 | PENMARK_FLAG_DER_OUTPUT);
        window = signText->Ready("");
    }
    EXPECT_NE(window, nullptr);
    if (window != nullptr) {
        EXPECT_NE(driver::FocusedControl(window), IDC_TEXT) << "no caret in the field";
        seen.text = Text(window, IDC_TEXT);
        seen.picture = Drawn(window, GetDlgItem(window, IDC_TEXT));
        driver::Click(window, IDCANCEL);
    }
    const int result = original ? original->Wait().result : signText->Wait().result;
    EXPECT_EQ(result, RC_CANCELLED);
    return seen;
}

struct ApartCase {
    const char* name;
    Way way;
    std::vector<std::string> texts;
};

void PrintTo(const ApartCase& c, std::ostream* out) {
    *out << c.name;
}

class ShownApart : public ::testing::TestWithParam<ApartCase> {};

// Each pair of texts differs in the field's characters and in its pixels.
TEST_P(ShownApart, DifferentTextsLookDifferent) {
    ASSERT_EQ(GetACP(), 1252u);
    TestToken token;
    DescribeCard(token);
    std::vector<Seen> seen;
    for (const std::string& text : GetParam().texts) {
        seen.push_back(Look(GetParam().way, text));
        EXPECT_TRUE(HasInk(seen.back().picture)) << "nothing seen of " << Hex(seen.back().text);
    }
    for (size_t i = 0; i < seen.size(); ++i)
        for (size_t j = i + 1; j < seen.size(); ++j) {
            EXPECT_NE(Hex(seen[i].text), Hex(seen[j].text)) << "texts " << i << " and " << j;
            EXPECT_NE(seen[i].picture.pixels, seen[j].picture.pixels)
                << "texts " << i << " and " << j << " look alike";
        }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, ShownApart,
    ::testing::Values(
        ApartCase{"IllFormedUtf8", Way::kSignTextUtf8,
                  {"A\xFF" "B", "A\xC0\xBC" "B", "A\xEF\xBF\xBD" "B"}},
        ApartCase{"DefaultIgnorableUtf8", Way::kSignTextUtf8, {"AB", "A\xCD\x8F" "B"}},
        ApartCase{"UnmappedOriginal", Way::kOriginal, {"AB", "A\x81" "B"}},
        ApartCase{"DeleteSignText", Way::kSignTextCodePage, {"AB", "A\x7F" "B"}}),
    [](const ::testing::TestParamInfo<ApartCase>& info) { return std::string(info.param.name); });
// clang-format on

// Memory --------------------------------------------------------------------

// Where a pattern lies in the blocks of the process's heaps, in use or free,
// where every copy made with malloc or new goes (Wine keeps buffers of its own
// elsewhere). A block that was handed back to the system or used again no
// longer shows its copy: the search can miss a copy, never see one that is not.
class HeapSearch {
  public:
    static size_t Count(const unsigned char* pattern, size_t length) {
        HANDLE heaps[64];
        const DWORD count = GetProcessHeaps(64, heaps);
        size_t hits = 0;
        for (DWORD h = 0; h < count && h < 64; ++h) {
            if (!HeapLock(heaps[h])) continue;
            PROCESS_HEAP_ENTRY entry = {};
            while (HeapWalk(heaps[h], &entry)) {
                if (entry.wFlags & (PROCESS_HEAP_REGION | PROCESS_HEAP_UNCOMMITTED_RANGE)) continue;
                hits += CountIn(static_cast<const unsigned char*>(entry.lpData), entry.cbData,
                                pattern, length);
            }
            HeapUnlock(heaps[h]);
        }
        return hits;
    }

    // A copy put in the heap is found: the search can see what it looks for.
    static bool Works(const unsigned char* pattern, size_t length) {
        const size_t before = Count(pattern, length);
        auto copy = static_cast<volatile unsigned char*>(std::malloc(length));
        for (size_t i = 0; i < length; ++i) copy[i] = pattern[i];
        const size_t with = Count(pattern, length);
        for (size_t i = 0; i < length; ++i) copy[i] = 0;
        std::free(const_cast<unsigned char*>(copy));
        return with == before + 1;
    }

  private:
    // Only the committed parts of a block: Wine leaves the pages of a large
    // free block uncommitted.
    static size_t CountIn(const unsigned char* block, size_t size, const unsigned char* pattern,
                          size_t length) {
        size_t hits = 0;
        const unsigned char* end = block + size;
        MEMORY_BASIC_INFORMATION region = {};
        for (const unsigned char* at = block;
             at < end && VirtualQuery(at, &region, sizeof(region)) == sizeof(region);) {
            const auto* regionEnd =
                static_cast<const unsigned char*>(region.BaseAddress) + region.RegionSize;
            const unsigned char* partEnd = std::min(end, regionEnd);
            const DWORD readable =
                PAGE_READONLY | PAGE_READWRITE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE;
            if (region.State == MEM_COMMIT && (region.Protect & readable) &&
                !(region.Protect & PAGE_GUARD)) {
                for (const unsigned char* p = at; p + length <= partEnd; ++p)
                    if (*p == pattern[0] && std::memcmp(p, pattern, length) == 0) ++hits;
            }
            at = partEnd;
        }
        return hits;
    }
};

// The host's text and the patterns looked for, on pages of their own, outside
// the heaps.
class Pages {
  public:
    explicit Pages(size_t bytes)
        : bytes_(bytes),
          base_(static_cast<unsigned char*>(
              VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))) {}
    ~Pages() { VirtualFree(base_, 0, MEM_RELEASE); }
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;
    unsigned char* Base() { return base_; }
    size_t Bytes() const { return bytes_; }

  private:
    size_t bytes_;
    unsigned char* base_;
};

class DisplayCopies : public ::testing::TestWithParam<unsigned int> {};

// A line of letters made here, on the host's page, so that the test program
// holds no other copy of it (a literal would be one).
void WriteLine(char* out, size_t length) {
    unsigned int state = 20270104;
    for (size_t i = 0; i + 1 < length; ++i) {
        state = state * 1103515245u + 12345u;
        out[i] = static_cast<char>('a' + (state >> 16) % 26);
    }
    out[length - 1] = '\n';
}

// The copies made for the display (the display rule's, in bytes; the decoded
// and the shown text, in UTF-32) are wiped: once the session has ended no
// block of the heaps holds one. (The field's own copy is UTF-16, and the
// session's copy is wiped by the session.)
TEST_P(DisplayCopies, NoneLeftInMemory) {
    TestToken token;
    DescribeCard(token);
    // The host's text, then the patterns.
    const size_t lineLength = 64, repeats = 128, textLength = lineLength * repeats;
    const size_t narrowLength = 32, wide32Length = 24 * 4;
    Pages pages(textLength + narrowLength + wide32Length);
    char* text = reinterpret_cast<char*>(pages.Base());
    WriteLine(text, lineLength);
    for (size_t i = 1; i < repeats; ++i) std::memcpy(text + i * lineLength, text, lineLength);
    unsigned char* narrow = pages.Base() + textLength;
    std::memcpy(narrow, text, narrowLength);
    unsigned char* wide32 = narrow + narrowLength;
    for (size_t i = 0; i < wide32Length / 4; ++i) {
        const char32_t c = static_cast<unsigned char>(text[i]);
        std::memcpy(wide32 + i * 4, &c, 4);
    }
    ASSERT_TRUE(HeapSearch::Works(narrow, narrowLength));
    ASSERT_TRUE(HeapSearch::Works(wide32, wide32Length));

    PENMARK_SIGN_REQUEST request = {};
    request.size = sizeof(request);
    request.kind = PENMARK_KIND_IDENTITY;
    request.text = reinterpret_cast<const unsigned char*>(text);
    request.textLength = static_cast<unsigned int>(textLength);
    request.digest = PENMARK_DIGEST_SHA256;
    request.flags = GetParam() | PENMARK_FLAG_DER_OUTPUT;
    unsigned char* signature = nullptr;
    unsigned int length = 0;
    int result = -1;
    // The plug-in loaded here, before the host's thread and the window search
    // run side by side (as TextSession does).
    session_testing::SignTextExport sign = session_testing::SignText();
    std::thread host([&] { result = sign(&request, &signature, &length); });
    HWND window = driver::WaitForWindow(driver::kSigningCaption);
    EXPECT_NE(window, nullptr);
    if (window != nullptr) {
        EXPECT_TRUE(driver::WaitUntil([&] { return driver::Inspect(window, IDCANCEL).enabled; }));
        EXPECT_EQ(Text(window, IDC_TEXT).size(), textLength + repeats) << "every line shown";
        driver::Click(window, IDCANCEL);
    }
    host.join();
    ASSERT_EQ(result, RC_CANCELLED);
    EXPECT_EQ(HeapSearch::Count(narrow, narrowLength), 0u) << "a copy in bytes";
    EXPECT_EQ(HeapSearch::Count(wide32, wide32Length), 0u) << "a copy in UTF-32";
}

INSTANTIATE_TEST_SUITE_P(Flags, DisplayCopies, ::testing::Values(0u, PENMARK_FLAG_UTF8_TEXT),
                         [](const ::testing::TestParamInfo<unsigned int>& info) {
                             return std::string(info.param != 0 ? "Utf8" : "CodePage");
                         });

}  // namespace
