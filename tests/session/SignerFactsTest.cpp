// PenmarkSignText's window through the real DLL under Wine: who asks, shown
// with the text's marks; a request of the first version's size, read no
// further than it goes; the chosen certificate's facts and the system's
// viewer; certificates out of their dates refused at Sign and signed when the
// host allows it; the time to Ready beside the original interface's pause;
// and the window of a session that cannot start.
#include <gtest/gtest.h>

#include <openssl/objects.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <cstdio>
#include <cwchar>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "penmark.h"
#include "resources/Resource.h"
#include "session/Texts.h"
#include "tests/session/PluginHost.h"
#include "tests/session/TextSession.h"
#include "tests/support/Signatures.h"
#include "tests/support/TestToken.h"

using driver::Inspect;
using session_testing::ControlText;
using session_testing::Hex;
using session_testing::RequestFields;
using session_testing::Returned;
using session_testing::TextSession;
using token_testing::kIdentityPolicy;
using token_testing::TestToken;

namespace {

// The same bytes go into the requests, are read back from the text control and are what the
// signatures are verified over, so the closing CR LF counts as signed content.
constexpr const char* kText = "I agree to the terms.\r\n";

// Leaves of the test CA, noon UTC at each end so that their dates are the
// same days in any time zone of the test machine.
struct Signer {
    const char* name;
    const char* notBefore;
    const char* notAfter;
    // True gives the leaf a P-256 key, false an RSA key of 2048 bits; the facts test expects
    // exactly these two descriptions.
    bool ec;
};
// The tests spell these days out again as SignersDate(2032, 1, 2) and the like, so a changed date
// here needs its expectation changed too.
constexpr Signer kDana = {"Dana Demo", "20240101120000Z", "20320102120000Z", false};
constexpr Signer kEve = {"Eve Example", "20240101120000Z", "20330304120000Z", true};
constexpr Signer kExpired = {"Old Signer", "20200101120000Z", "20210105120000Z", false};
constexpr Signer kNotYet = {"New Signer", "20400607120000Z", "20410101120000Z", false};

// Issues a new leaf under the test CA on each call, with a freshly generated key, so two calls for
// the same signer give different certificates.
fixtures::Credential Make(const Signer& signer) {
    fixtures::CertificateOptions options;
    options.Subject("CN", signer.name)
        .NotBefore(signer.notBefore)
        .NotAfter(signer.notAfter)
        .Policy(kIdentityPolicy);
    if (signer.ec)
        return fixtures::MakeLeaf(token_testing::TestCa(), options,
                                  fixtures::GenerateEcKey(NID_X9_62_prime256v1));
    return fixtures::MakeLeaf(token_testing::TestCa(), options, 2048);
}

// The signer's card in `slot`: its certificate and key, user PIN 1234.
void Card(TestToken& token, CK_SLOT_ID slot, const std::string& label, const Signer& signer) {
    // Only describes the card and puts its files in the token's folder. The tests call
    // token.Write() afterwards and before they start a session, and a fault has to be added before
    // that call too.
    const fixtures::Credential made = Make(signer);
    // The slot number keeps the files of two cards apart: slot 1 gives signer1.pem and
    // signer1.key, slot 2 gives signer2.pem and signer2.key. A second card in the same slot would
    // overwrite the first one's files.
    const std::string base = "signer" + std::to_string(slot);
    fixtures::WriteFile(token.Folder().Path() / (base + ".pem"),
                        fixtures::CertificatePem(*made.certificate));
    fixtures::WriteFile(token.Folder().Path() / (base + ".key"),
                        fixtures::PrivateKeyPem(*made.key));
    token.description.Slot(slot).Token(label).UserPin("1234");
    token.description.Certificate(base + ".pem").Key(base + ".key");
}

// PKCS#11 token labels are fixed fields of 32 characters filled up with blanks, and the window
// shows them that way: "Card A" is followed by 26 blanks. The label must not be longer than 32,
// because the subtraction is unsigned.
std::string Padded(const std::string& label) {
    return label + std::string(32 - label.size(), ' ');
}

// A day as the signer's own short date format writes it, asked of the system
// here and not of the plug-in.
std::wstring SignersDate(WORD year, WORD month, WORD day) {
    // The day of the week can stay zero, since the date formatting works from year, month and day
    // alone.
    SYSTEMTIME date = {};
    date.wYear = year;
    date.wMonth = month;
    date.wDay = day;
    wchar_t text[80] = {};
    GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, text, 80, nullptr);
    return text;
}

// Each wide character is cut down to one char, so this holds for ASCII text only. It serves to
// compare dates and messages with the narrow strings that Inspect returns.
std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// Ends the session through its button and collects the result, so the window handle must not be
// used after this call.
void Cancel(HWND window, TextSession& session, int expected = RC_CANCELLED) {
    driver::Click(window, IDCANCEL);
    EXPECT_EQ(session.Wait().result, expected);
}

// Who asks ------------------------------------------------------------------

struct RequesterCase {
    const char* name;
    // With nullopt the request names nobody, and the window is expected to say so in its own words
    // instead of leaving the place blank.
    std::optional<std::string> requester;
    std::wstring shown;
};

// GoogleTest builds a new fixture object for each parameter, so every case gets its own token and
// journal.
class Requester : public ::testing::TestWithParam<RequesterCase> {
  protected:
    TestToken token;
};

TEST_P(Requester, IsShownAboveTheTextWithItsMarks) {
    Card(token, 1, "Card", kDana);
    token.Write();
    RequestFields fields;
    fields.requester = GetParam().requester;
    fields.language = "de-DE";  // taken, and kept for the window's language
    TextSession session(kText, fields);
    HWND window = session.Ready("");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Inspect(window, IDC_REQUESTER_LABEL).text, "Requested by:");
    // Read as wide text, because the brackets and accented letters need not survive a narrow code
    // page. Hex prints the characters on failure, since some of those tested here are invisible.
    const std::wstring shown = ControlText(window, IDC_REQUESTER);
    EXPECT_EQ(shown, GetParam().shown) << Hex(shown);
    RECT requester = {}, text = {};
    // Both rectangles are in screen coordinates, where y grows downwards, so a bottom edge smaller
    // than the text's top edge means the requester stands above it.
    GetWindowRect(GetDlgItem(window, IDC_REQUESTER), &requester);
    GetWindowRect(GetDlgItem(window, IDC_TEXT), &text);
    EXPECT_LT(requester.bottom, text.top) << "above the text";
    EXPECT_EQ(Inspect(window, IDC_TEXT).text, kText) << "the text as ever";
    Cancel(window, session);
}

// Characters that could mislead the signer appear as their code point in white brackets. The bytes
// E2 80 AE are U+202E, which would make "moc.knab" read as "bank.com"; CR LF becomes two marks,
// U+000D and U+000A. An accented letter stays as it is, and 1024 characters are shown uncut. The
// literals are split after a hex escape because it would otherwise swallow following hex digits,
// as the A of "App" after \x8B.
INSTANTIATE_TEST_SUITE_P(
    Names, Requester,
    ::testing::Values(RequesterCase{"Origin", "https://shop.example", L"https://shop.example"},
                      RequesterCase{"RightToLeftOverride",
                                    "https://shop.example\xE2\x80\xAE"
                                    "moc.knab",
                                    L"https://shop.example\u27E6U+202E\u27E7moc.knab"},
                      RequesterCase{"ZeroWidthSpaceAndTab",
                                    "Shop\xE2\x80\x8B"
                                    "App\tv2",
                                    L"Shop\u27E6U+200B\u27E7App\u27E6U+0009\u27E7v2"},
                      RequesterCase{
                          "LineBreak", "Billing\r\nhttps://bank.example",
                          L"Billing\u27E6U+000D\u27E7\u27E6U+000A\u27E7https://bank.example"},
                      RequesterCase{"Accented", "Caf\xC3\xA9 Kasse", L"Caf\u00E9 Kasse"},
                      RequesterCase{"Longest", std::string(1024, 'a'), std::wstring(1024, L'a')},
                      RequesterCase{"None", std::nullopt, texts::kRequesterNotNamed}),
    [](const ::testing::TestParamInfo<RequesterCase>& info) { return info.param.name; });

// A host built with the first version sends 28 bytes (x86) or 40 (x64): the
// request ends right before an unreadable page, and signs.
TEST(FirstVersion, SignsAndReadsNothingPastItsSize) {
    TestToken token;
    Card(token, 1, "Card", kDana);
    token.Write();
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    // Two neighbouring pages: the request is laid against the end of the first, and the second
    // loses all access, so a read of even one byte past the request faults at once.
    auto* pages = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD was = 0;
    ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &was));
    // The first version ended where the requester field now begins. The assertion below pins that
    // offset for both pointer sizes, so a field inserted or moved before it is noticed here.
    const size_t size = offsetof(PENMARK_SIGN_REQUEST, requester);
    ASSERT_EQ(size, sizeof(void*) == 8 ? 40u : 28u);
    PENMARK_SIGN_REQUEST full = {};
    // The size field tells the DLL how far it may read, so it carries the short size and not
    // sizeof the present structure.
    full.size = static_cast<unsigned int>(size);
    full.kind = PENMARK_KIND_IDENTITY;
    full.text = reinterpret_cast<const unsigned char*>(kText);
    // Counts 23 bytes, the CR LF included and the terminating zero left out.
    full.textLength = static_cast<unsigned int>(std::char_traits<char>::length(kText));
    full.flags = PENMARK_FLAG_DER_OUTPUT;
    // With pages of 4096 bytes and a size of 40, the request starts at offset 4056 and its last
    // byte is at 4095, right before the closed page.
    unsigned char* at = pages + page - size;
    // Copies the leading fields only. The whole structure is longer than the room left and would
    // run into the closed page.
    std::memcpy(at, &full, size);
    unsigned char* signature = nullptr;
    unsigned int length = 0;
    const session_testing::SignTextExport sign = session_testing::SignText();
    // The export returns only when its window has ended, so it runs on a thread of its own while
    // this one works the window. The captured variables must live until host.get() has returned.
    auto host = std::async(std::launch::async, [&] {
        return sign(reinterpret_cast<const PENMARK_SIGN_REQUEST*>(at), &signature, &length);
    });
    HWND window = driver::WaitForWindow(driver::kSigningCaption);
    ASSERT_NE(window, nullptr);
    // TextSession is not used here, as the request is laid out by hand, so the test waits for
    // Ready itself: the progress is gone and Cancel can be pressed.
    ASSERT_TRUE(driver::WaitUntil([&] {
        return !Inspect(window, IDC_PROGRESS).visible && Inspect(window, IDCANCEL).enabled;
    }));
    // The requester lies beyond the stated size, so the window must treat it as not given.
    EXPECT_EQ(ControlText(window, IDC_REQUESTER), texts::kRequesterNotNamed);
    driver::Type(window, IDC_PIN, "1234");
    ASSERT_TRUE(driver::WaitUntil([&] { return Inspect(window, IDOK).enabled; }))
        << Inspect(window, IDC_CERT_FIELD).text;
    driver::Click(window, IDOK);
    // If nothing has come back after 20 seconds, the texts on the window are recorded for the
    // failure, and Cancel lets the call return; otherwise host.get() below would block the whole
    // run.
    if (host.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "no result after Sign: the window says \""
                      << Inspect(window, IDC_CERT_FIELD).text << "\", PIN group \""
                      << Inspect(window, IDC_PIN_GROUP).text << "\"";
        driver::Click(window, IDCANCEL);
    }
    const int result = host.get();
    ASSERT_EQ(result, RC_OK);
    // The signature is copied out first, because its memory belongs to the DLL and goes back
    // through the DLL's own release function on the next line.
    std::vector<unsigned char> der(signature, signature + length);
    session_testing::FreeSignature()(signature);
    EXPECT_EQ(test_support::VerifyInProcess(der, kText, token_testing::TestCa().certificate.get()),
              "");
    VirtualFree(pages, 0, MEM_RELEASE);
}

// The chosen certificate's facts -------------------------------------------

// A dialog of the process that `owner` owns and that is no message box.
struct DialogSearch {
    HWND owner;
    HWND found = nullptr;
};

// Called for one window after another; returning FALSE ends the enumeration at the first match.
// Class #32770 is the system's dialog class, which message boxes share, and those are told apart
// by their text control with the identifier 0xFFFF.
BOOL CALLBACK FindOwnedDialog(HWND each, LPARAM data) {
    auto* search = reinterpret_cast<DialogSearch*>(data);
    wchar_t kind[16] = {};
    GetClassNameW(each, kind, 16);
    if (GetWindow(each, GW_OWNER) == search->owner && lstrcmpW(kind, L"#32770") == 0 &&
        IsWindowVisible(each) && GetDlgItem(each, 0xFFFF) == nullptr)
        search->found = each;
    return search->found == nullptr;
}

HWND OwnedDialog(HWND owner) {
    DialogSearch search{owner};
    // Looks only through the windows of the thread that owns the signing window, which is where a
    // modal dialog over it lives. Without a match the result is null, so callers can poll with it.
    EnumThreadWindows(GetWindowThreadProcessId(owner, nullptr), FindOwnedDialog,
                      reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct Facts {
    std::string holder, issuer, validity, key;
};

// Reads the four controls one after another, not as one snapshot, so after another certificate is
// picked a caller first waits for the window to have changed.
Facts FactsShown(HWND window) {
    return {Inspect(window, IDC_FACT_HOLDER).text, Inspect(window, IDC_FACT_ISSUER).text,
            Inspect(window, IDC_FACT_VALIDITY).text, Inspect(window, IDC_FACT_KEY).text};
}

TEST(Facts, OfAnRsaAndAnEcCertificateWithTheSystemsViewer) {
    TestToken token;
    Card(token, 1, "Card A", kDana);
    Card(token, 2, "Card B", kEve);
    token.Write();
    // The check concerns the whole process, so it holds only while no earlier test has left
    // cryptui.dll loaded. The other test that opens the viewer is therefore defined after this
    // one.
    ASSERT_EQ(GetModuleHandleW(L"cryptui.dll"), nullptr) << "not loaded with the plug-in";
    TextSession session(kText, RequestFields{});
    HWND window = session.Ready("");
    ASSERT_NE(window, nullptr);
    const std::wstring dana = SignersDate(2032, 1, 2), eve = SignersDate(2033, 3, 4);
    // The lines come in slot order, with Dana from slot 1 first, and the facts checked below are
    // hers although nothing has been picked yet.
    EXPECT_EQ(driver::ListLines(window, IDC_CERT_LIST),
              (std::vector<std::string>{
                  "Dana Demo: valid until " + Narrow(dana) + ": " + Padded("Card A"),
                  "Eve Example: valid until " + Narrow(eve) + ": " + Padded("Card B")}));
    for (int id : {IDC_FACT_HOLDER_LABEL, IDC_FACT_ISSUER_LABEL, IDC_FACT_VALIDITY_LABEL,
                   IDC_FACT_KEY_LABEL, IDC_FACT_HOLDER, IDC_DETAILS})
        EXPECT_TRUE(Inspect(window, id).visible) << id;
    EXPECT_EQ(Inspect(window, IDC_FACT_VALIDITY_LABEL).text, "Valid until:");
    Facts rsa = FactsShown(window);
    EXPECT_EQ(rsa.holder, "Dana Demo");
    EXPECT_EQ(rsa.issuer, "Penmark Test CA");
    EXPECT_EQ(rsa.validity, Narrow(dana));
    EXPECT_EQ(rsa.key, "RSA 2048");

    driver::PickLine(window, IDC_CERT_LIST, 1);
    // The window handles the choice on its own thread, so the test polls for the new holder before
    // it reads the other facts.
    ASSERT_TRUE(driver::WaitUntil([&] { return FactsShown(window).holder == "Eve Example"; }));
    Facts ec = FactsShown(window);
    EXPECT_EQ(ec.validity, Narrow(eve));
    EXPECT_TRUE(driver::SaveScreenshot(window, "ready-window.bmp"));
    EXPECT_EQ(ec.key, "EC P-256");
    EXPECT_EQ(GetModuleHandleW(L"cryptui.dll"), nullptr) << "not loaded with the window";

    // Details: the system's viewer, owned by the window, which waits under it.
    ASSERT_TRUE(Inspect(window, IDC_DETAILS).enabled);
    driver::Click(window, IDC_DETAILS);
    HWND viewer = nullptr;
    // The lambda both stores the handle and tests it, so the viewer found by the last poll is the
    // one used below.
    ASSERT_TRUE(driver::WaitUntil([&] { return (viewer = OwnedDialog(window)) != nullptr; }));
    EXPECT_NE(GetModuleHandleW(L"cryptui.dll"), nullptr) << "loaded for it";
    EXPECT_FALSE(IsWindowEnabled(window)) << "the viewer stands over the window";
    // Posted and not sent, so that this thread does not wait inside the viewer's message handling
    // while it closes.
    PostMessageW(viewer, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(driver::WaitUntil([&] { return !IsWindow(viewer); }));
    // The viewer's end and the window's return to use are awaited separately, because the PIN must
    // not be typed into a window that is still disabled.
    ASSERT_TRUE(driver::WaitUntil([&] { return IsWindowEnabled(window) != FALSE; }));

    // Signs with the one the facts are of.
    driver::Type(window, IDC_PIN, "1234");
    driver::Click(window, IDOK);
    Returned out = session.Wait();
    ASSERT_EQ(out.result, RC_OK);
    // This request does not ask for DER output, so the bytes are Base64 text and are decoded
    // first, unlike in the tests that set PENMARK_FLAG_DER_OUTPUT.
    test_support::Pkcs7 p7 = test_support::ParsePkcs7(
        test_support::DecodeBase64(std::string(out.bytes.begin(), out.bytes.end())));
    ASSERT_TRUE(p7);
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
    // Only Eve's key is an EC key, so ECDSA with SHA-256 proves that the picked certificate signed
    // and not Dana's, whose key is RSA.
    EXPECT_EQ(OBJ_obj2nid(info->digest_enc_alg->algorithm), NID_ecdsa_with_SHA256);
}

// A session that ends while the viewer is open closes it with the window.
TEST(Facts, ViewerClosesWithTheWindow) {
    TestToken token;
    Card(token, 1, "Card", kDana);
    token.Write();
    TextSession session(kText, RequestFields{});
    HWND window = session.Ready("");
    ASSERT_NE(window, nullptr);
    driver::Click(window, IDC_DETAILS);
    HWND viewer = nullptr;
    ASSERT_TRUE(driver::WaitUntil([&] { return (viewer = OwnedDialog(window)) != nullptr; }));
    // The window is disabled under the viewer and takes no mouse or keyboard input, but a posted
    // message still reaches it.
    PostMessageW(window, WM_CLOSE, 0, 0);  // as the system closes it
    EXPECT_EQ(session.Wait().result, RC_CANCELLED);
    // Checked without polling: once the call has returned to the host, the viewer must already be
    // gone.
    EXPECT_FALSE(IsWindow(viewer));
}

// Out of its dates ----------------------------------------------------------

struct DatesCase {
    const char* name;
    Signer signer;
    std::string line;      // the state on its line, before the date
    std::wstring date;     // the date the state names
    std::string validity;  // the facts' line
    // Filled in with the same day as the state on the line, so message and list must name one
    // date.
    const wchar_t* box;    // what Sign tells, a printf format of the date
};

class OutOfDates : public ::testing::TestWithParam<DatesCase> {};

TEST_P(OutOfDates, RefusedWithItsReasonThenSignedWhenTheHostAllows) {
    const DatesCase& c = GetParam();
    TestToken token;
    Card(token, 1, "Card", c.signer);
    token.Write();
    {
        // The first session does not allow certificates out of their dates. Its block ends before
        // the second session is started on the same token.
        TextSession session(kText, RequestFields{});
        HWND window = session.Ready("1234");
        ASSERT_NE(window, nullptr);
        // For the expired case this reads "Old Signer: EXPIRED on", the date, a colon and the
        // label "Card" with 28 blanks after it.
        EXPECT_EQ(Inspect(window, IDC_CERT_FIELD).text, std::string(c.signer.name) + ": " + c.line +
                                                            " " + Narrow(c.date) + ": " +
                                                            Padded("Card"));
        EXPECT_EQ(Inspect(window, IDC_FACT_VALIDITY).text, c.validity);
        ASSERT_TRUE(Inspect(window, IDOK).enabled) << "Sign says why";
        driver::Click(window, IDOK);
        driver::MessageBoxSeen box = driver::WaitForMessageBox();
        ASSERT_NE(box.window, nullptr);
        wchar_t expected[512];
        std::swprintf(expected, 512, c.box, c.date.c_str());
        EXPECT_EQ(box.text, Narrow(expected));
        EXPECT_EQ(box.owner, window);
        driver::Answer(box);
        ASSERT_TRUE(driver::WaitUntil([&] { return Inspect(window, IDOK).enabled; }));
        EXPECT_EQ(ControlText(window, IDC_PIN), L"1234") << "the PIN stays for another choice";
        Cancel(window, session);
        // The refusal must come before any login, so that it costs none of the card's PIN tries.
        // The journal is read here because the second session below is expected to use the PIN.
        EXPECT_TRUE(fixtures::CallsOf(token.Journal(), "C_Login").empty());
    }
    RequestFields allowed;
    // One flag covers both cases: it also lets a certificate sign whose validity has not begun.
    allowed.flags = PENMARK_FLAG_ALLOW_EXPIRED | PENMARK_FLAG_DER_OUTPUT;
    TextSession session(kText, allowed);
    HWND window = session.Ready("1234");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Inspect(window, IDC_FACT_VALIDITY).text, c.validity) << "still said";
    driver::Click(window, IDOK);
    Returned out = session.Wait();
    ASSERT_EQ(out.result, RC_OK);
    // The last argument turns the date check off. Verifying this way and then again with the check
    // shows that the signature itself is sound and that the dates alone make it refused.
    EXPECT_EQ(test_support::VerifyInProcess(out.bytes, kText,
                                            token_testing::TestCa().certificate.get(), false),
              "");
    EXPECT_NE(
        test_support::VerifyInProcess(out.bytes, kText, token_testing::TestCa().certificate.get()),
        "")
        << "a verifier that checks the dates refuses it";
}

// The facts' line starts with the last day of validity in both cases. For the expired signer that
// is also the day the state names, 5 January 2021; for the one not yet valid the line starts with
// 1 January 2041, while list and message name the first day, 7 June 2040.
INSTANTIATE_TEST_SUITE_P(
    Certificates, OutOfDates,
    ::testing::Values(
        DatesCase{"Expired", kExpired, "EXPIRED on", SignersDate(2021, 1, 5),
                  Narrow(SignersDate(2021, 1, 5)) + ": expired, it cannot be used to sign",
                  texts::kCertificateExpired},
        DatesCase{"NotYetValid", kNotYet, "NOT YET VALID, from", SignersDate(2040, 6, 7),
                  Narrow(SignersDate(2041, 1, 1)) + ": not valid before " +
                      Narrow(SignersDate(2040, 6, 7)) + ", it cannot be used yet",
                  texts::kCertificateNotYetValid}),
    [](const ::testing::TestParamInfo<DatesCase>& info) { return info.param.name; });

// Time to Ready -------------------------------------------------------------

long Milliseconds(std::chrono::steady_clock::duration d) {
    // The cast drops fractions, so 1999.9 ms counts as 1999 and cannot pass for a full pause of
    // 2000.
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// PenmarkSignText's window is Ready once the search has answered; the
// original interface keeps its pause of two seconds before the search.
TEST(Timing, ReadyAsSoonAsTheSearchAnswersWhereTheOriginalPauses) {
    TestToken token;
    Card(token, 1, "Card", kDana);
    token.Write();
    std::vector<long> times;
    for (int i = 0; i < 3; ++i) {
        TextSession session(kText, RequestFields{});
        HWND window = session.Ready("");
        ASSERT_NE(window, nullptr);
        times.push_back(static_cast<long>(session.UntilReady().count()));
        std::printf("PenmarkSignText: Ready %ld ms after the call\n", times.back());
        Cancel(window, session);
    }
    // After sorting, times[1] is the median of the three runs, so a single slow start does not
    // fail the test: 1400, 300 and 350 ms give 350.
    std::sort(times.begin(), times.end());
    EXPECT_LT(times[1], 1000) << "no pause before the search";

    // The clock is read before the session object is built, so that everything from the call on is
    // counted.
    const auto called = std::chrono::steady_clock::now();
    session_testing::SessionRun original(session_testing::Kind::Identity, kText);
    HWND window = original.Ready();
    ASSERT_NE(window, nullptr);
    const long took = Milliseconds(std::chrono::steady_clock::now() - called);
    std::printf("GetIdentityTextSignature: Ready %ld ms after the call\n", took);
    EXPECT_GE(took, 2000) << "the original interface's pause";
    // A null handle means that the dialog has no such control at all, not merely that it is
    // hidden.
    EXPECT_EQ(GetDlgItem(window, IDC_REQUESTER), nullptr) << "the original window as it was";
    EXPECT_EQ(GetDlgItem(window, IDC_DETAILS), nullptr);
    driver::Click(window, IDCANCEL);
    EXPECT_EQ(original.Wait().result, RC_CANCELLED);
}

// A session that cannot start ------------------------------------------------

struct CannotStartCase {
    const char* name;
    const char* function;
    const char* rv;
    // Serves twice: it is the number put into the notice and the result the host receives, so
    // signer and host can speak of the same code.
    int code;
    const char* notice;
};

class CannotStart : public ::testing::TestWithParam<CannotStartCase> {};

TEST_P(CannotStart, SaysWhyAndOffersOnlyClose) {
    const CannotStartCase& c = GetParam();
    TestToken token;
    Card(token, 1, "Card", kDana);
    token.description.Fault(c.function, c.rv);
    token.Write();
    TextSession session(kText, RequestFields{});
    // The session never reaches Ready, so the test waits for the window by its caption and then
    // for the notice to appear.
    HWND window = driver::WaitForWindow(driver::kSigningCaption);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(driver::WaitUntil([&] { return Inspect(window, IDC_NOTICE).visible; }));
    char said[512];
    std::snprintf(said, sizeof(said), c.notice, c.code);
    EXPECT_EQ(Inspect(window, IDC_NOTICE).text, said);
    EXPECT_EQ(Inspect(window, IDC_CERT_FIELD).text, texts::kCannotStartField);
    EXPECT_EQ(Inspect(window, IDCANCEL).text, texts::kClose);
    EXPECT_TRUE(Inspect(window, IDCANCEL).enabled);
    for (int id : {IDC_PIN, IDOK, IDC_SAVE_AS, IDC_CERT_LIST})
        EXPECT_FALSE(Inspect(window, id).enabled) << id;
    EXPECT_FALSE(Inspect(window, IDC_PROGRESS).visible);
    // Three idle seconds show that the window does not close by itself; only the click below ends
    // it and lets the host's call return.
    Sleep(3000);
    ASSERT_TRUE(IsWindow(window)) << "it stays until the signer has read it";
    driver::Click(window, IDCANCEL);
    Returned out = session.Wait();
    EXPECT_EQ(out.result, c.code);
    EXPECT_TRUE(out.nullOnFailure);
}

// The two cases fail at successive steps, loading the token library and listing the readers, and
// each has its own code and notice.
INSTANTIATE_TEST_SUITE_P(
    Failures, CannotStart,
    ::testing::Values(CannotStartCase{"TokenLibraryFails", "C_Initialize", "CKR_HOST_MEMORY",
                                      RC_TOKEN_INIT_FAILED, texts::kNoTokenLibrary},
                      CannotStartCase{"ReadersCannotBeListed", "C_GetSlotList", "CKR_DEVICE_ERROR",
                                      RC_SLOT_LIST_FAILED, texts::kReadersNotListed}),
    [](const ::testing::TestParamInfo<CannotStartCase>& info) { return info.param.name; });

}  // namespace
