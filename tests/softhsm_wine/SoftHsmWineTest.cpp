// The real Penmark.dll under Wine against SoftHSM2 built for Windows, in one of
// two ways: through the bridge (Ravelin.dll beside the test, forwarding to
// softhsm2.dll and holding a session on each token), or, built with
// PENMARK_SOFTHSM_DIRECT, softhsm2.dll itself installed as Ravelin.dll: a plain
// PKCS#11 module with no identity-PIN functions, a blank slot in its list and
// object handles that last only while a session is open on their slot. Either
// way: the entry line, signatures of both kinds verified and carrying the
// token's CA, the rejected-PIN retry, two tokens in slot order, one session
// after another in the same process, and PenmarkSignText with PKCS#1 v1.5,
// RSASSA-PSS and, on a token of its own, an EC P-256 key; and a host that
// uses SoftHSM2 itself. The token stores are
// made natively beforehand by make-tokens.sh (PENMARK_SOFTHSM_STORES names
// their folder); SoftHSM2 finds its configuration through SOFTHSM2_CONF.
// No test here has a token come while PenmarkSignText's window waits for one:
// SoftHSM2 reads its token folder only in C_Initialize (its object store and
// slot list are made there; C_GetSlotList adds nothing to them but a new blank
// slot after a C_InitToken of its own process) and its C_WaitForSlotEvent
// answers CKR_NO_EVENT every time, so a token that another process makes stays
// unseen until SoftHSM2 is initialised again. The window's following of the
// readers is tested against the test token (tests/session/LiveListTest.cpp).
#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "penmark.h"
#include "penmark_result_codes.h"
#include "resources/Resource.h"
#include "session/Texts.h"
#include "testing/fixtures/Certificates.h"
#include "testing/fixtures/EnvironmentVariable.h"
#include "tests/session/InterfaceCall.h"
#include "tests/session/PluginHost.h"
#include "tests/session/TextSession.h"
#include "tests/support/LibraryHost.h"
#include "tests/support/Signatures.h"
#include "token/Pkcs11.h"

using driver::Inspect;
using session_testing::Interface;
using session_testing::InterfaceCall;
using session_testing::Kind;
using session_testing::Outcome;
using session_testing::SessionRun;

namespace {

constexpr const char* kText = "Signed under Wine on a token we did not write.\r\n";
constexpr const char* kPin = "123456";

// The folder of the stores as Windows sees it (Z: is the Unix root).
std::string StoresFolder() {
    const char* unixPath = std::getenv("PENMARK_SOFTHSM_STORES");
    if (unixPath == nullptr) return "";
    std::string path = std::string("Z:") + unixPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

fixtures::Certificate ReadDer(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> der((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
    const unsigned char* p = der.data();
    return fixtures::Certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// A certificate make-tokens.sh stored: signer-ID-LABEL.der, blanks as "_".
fixtures::Certificate StoredSigner(const std::string& id, std::string label) {
    for (char& c : label)
        if (c == ' ') c = '_';
    return ReadDer(StoresFolder() + "\\signer-" + id + "-" + label + ".der");
}

std::string CommonName(X509* certificate) {
    char name[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name,
                              sizeof(name));
    return name;
}

// "CN: YYYY/MM/DD: " and the token's 32-character label, as the list shows it.
std::string EntryLine(X509* certificate, const std::string& label) {
    struct tm expiry = {};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &expiry) != 1) return "unreadable expiry";
    char date[16];
    std::snprintf(date, sizeof(date), "%04d/%02d/%02d", expiry.tm_year + 1900, expiry.tm_mon + 1,
                  expiry.tm_mday);
    return CommonName(certificate) + ": " + date + ": " + label +
           std::string(32 - label.size(), ' ');
}

// The Ravelin.dll the plug-in loads, loaded and initialised here as well
// (between sessions: the plug-in has finalised it).
class TokenLibrary {
  public:
    TokenLibrary() : module_(LoadLibraryW(L"Ravelin.dll")) {
        auto getList = module_ ? reinterpret_cast<CK_C_GetFunctionList>(reinterpret_cast<void*>(
                                     GetProcAddress(module_, "C_GetFunctionList")))
                               : nullptr;
        if (getList != nullptr && getList(&list_) == CKR_OK && list_ != nullptr &&
            list_->C_Initialize(nullptr) == CKR_OK)
            initialised_ = true;
    }
    ~TokenLibrary() {
        if (initialised_) list_->C_Finalize(nullptr);
        if (module_ != nullptr) FreeLibrary(module_);
    }
    TokenLibrary(const TokenLibrary&) = delete;
    TokenLibrary& operator=(const TokenLibrary&) = delete;

    explicit operator bool() const { return initialised_; }
    CK_FUNCTION_LIST* operator->() const { return list_; }
    bool Exports(const char* name) const { return GetProcAddress(module_, name) != nullptr; }

    // The slots with a token present, in the library's order.
    std::vector<CK_SLOT_ID> Slots() const {
        CK_SLOT_ID slots[8];
        CK_ULONG count = 8;
        if (list_->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK) return {};
        return std::vector<CK_SLOT_ID>(slots, slots + count);
    }
    bool Initialised(CK_SLOT_ID slot) const {
        CK_TOKEN_INFO info;
        return list_->C_GetTokenInfo(slot, &info) == CKR_OK &&
               (info.flags & CKF_TOKEN_INITIALIZED) != 0;
    }

  private:
    HMODULE module_;
    CK_FUNCTION_LIST* list_ = nullptr;
    bool initialised_ = false;
};

// The labels of the initialised tokens, in slot order (a blank slot holds no
// certificate and shows no line).
std::vector<std::string> TokenLabelsInSlotOrder() {
    std::vector<std::string> labels;
    TokenLibrary library;
    if (!library) return labels;
    for (CK_SLOT_ID slot : library.Slots()) {
        CK_TOKEN_INFO info;
        if (library->C_GetTokenInfo(slot, &info) != CKR_OK ||
            (info.flags & CKF_TOKEN_INITIALIZED) == 0)
            continue;
        std::string label(reinterpret_cast<const char*>(info.label), sizeof(info.label));
        labels.push_back(label.substr(0, label.find_last_not_of(' ') + 1));
    }
    return labels;
}

// Whether a certificate handle found in one session still answers in the next
// one on the same slot, once the first has closed.
bool HandleOutlivesItsSession(const TokenLibrary& library, CK_SLOT_ID slot) {
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE byClass = {CKA_CLASS, &certificateClass, sizeof(certificateClass)};
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    CK_ULONG found = 0;
    EXPECT_EQ(library->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    EXPECT_EQ(library->C_FindObjectsInit(session, &byClass, 1), CKR_OK);
    EXPECT_EQ(library->C_FindObjects(session, &object, 1, &found), CKR_OK);
    library->C_FindObjectsFinal(session);
    library->C_CloseSession(session);
    EXPECT_EQ(found, 1u) << "a certificate on the token";

    EXPECT_EQ(library->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    CK_ATTRIBUTE value = {CKA_VALUE, nullptr, 0};
    CK_RV rv = library->C_GetAttributeValue(session, object, &value, 1);
    library->C_CloseSession(session);
    return rv == CKR_OK;
}

// Only this run's signatures go to the command-line verifiers.
class FreshOutputs : public ::testing::Environment {
    void SetUp() override { std::filesystem::remove_all("outputs"); }
};
const ::testing::Environment* const freshOutputs =
    ::testing::AddGlobalTestEnvironment(new FreshOutputs);

class SoftHsmWine : public ::testing::Test {
  protected:
    // Points SoftHSM2 at one of the stores; it reads the file at C_Initialize.
    // The store before goes first: its end puts back the value it replaced.
    void UseStore(const std::string& name) {
        conf_.reset();
        conf_ = std::make_unique<fixtures::EnvironmentVariable>(
            "SOFTHSM2_CONF", StoresFolder() + "\\" + name + "\\softhsm2-win.conf");
    }
    void SetUp() override {
        ASSERT_FALSE(StoresFolder().empty()) << "PENMARK_SOFTHSM_STORES is not set";
        ca_ = ReadDer(StoresFolder() + "\\ca.der");
        ASSERT_TRUE(ca_) << "no CA certificate in the stores' folder";
    }

    // Signs with the window's current entry after typing the PIN; checks the
    // signature with OpenSSL and writes it out for the command-line verifiers.
    // Returns the signer's common name.
    std::string SignAndVerify(SessionRun& run, HWND window, const std::string& outputName) {
        driver::Type(window, IDC_PIN, kPin);
        EXPECT_TRUE(Inspect(window, IDOK).enabled);
        driver::Click(window, IDOK);
        Outcome outcome = run.Wait();
        EXPECT_EQ(outcome.result, RC_OK);
        if (outcome.result != RC_OK) return "";
        EXPECT_EQ(outcome.length, static_cast<int>(outcome.signature.size()));
        std::vector<unsigned char> der = test_support::DecodeBase64(outcome.signature);
        EXPECT_EQ(test_support::VerifyInProcess(der, kText, ca_.get()), "");
        test_support::Pkcs7 p7 = test_support::ParsePkcs7(der);
        EXPECT_TRUE(p7);
        if (!p7) return "";
        STACK_OF(X509)* certificates = p7->d.sign->cert;
        EXPECT_EQ(sk_X509_num(certificates), 2) << "the signer and the CA the token holds";
        if (sk_X509_num(certificates) != 2) return "";
        EXPECT_EQ(X509_cmp(sk_X509_value(certificates, 1), ca_.get()), 0);

        WriteForTools(outputName, der, kText);
        return CommonName(sk_X509_value(certificates, 0));
    }

    // The signature, its text and the CA, for the command-line verifiers.
    void WriteForTools(const std::string& name, const std::vector<unsigned char>& der,
                       const std::string& text) {
        std::filesystem::create_directories("outputs");
        std::ofstream("outputs/" + name + ".der", std::ios::binary)
            .write(reinterpret_cast<const char*>(der.data()),
                   static_cast<std::streamsize>(der.size()));
        std::ofstream("outputs/" + name + ".txt", std::ios::binary) << text;
        fixtures::WriteFile("outputs/ca.pem", fixtures::CertificatePem(*ca_));
    }

    fixtures::Certificate ca_;
    std::unique_ptr<fixtures::EnvironmentVariable> conf_;
};

// What the token library beside the test is, and what the plug-in meets in it.
// Through the bridge: the identity-PIN functions, only initialised tokens, and
// handles kept from one session to the next. SoftHSM2 itself: none of the
// identity-PIN functions, a blank slot beside the token, and handles gone once
// their slot's last session closed (the plug-in finds its certificate again in
// the signing session).
TEST_F(SoftHsmWine, TheTokenLibraryIsTheOneThisTestIsBuiltFor) {
    UseStore("one");
    TokenLibrary library;
    ASSERT_TRUE(library);
#ifdef PENMARK_SOFTHSM_DIRECT
    const bool direct = true;
#else
    const bool direct = false;
#endif
    for (const char* name : {"T_Id_SignInit", "T_Id_Sign", "T_UPId_Status"})
        EXPECT_EQ(library.Exports(name), !direct) << name;
    std::vector<CK_SLOT_ID> slots = library.Slots();
    std::vector<CK_SLOT_ID> initialised;
    for (CK_SLOT_ID slot : slots)
        if (library.Initialised(slot)) initialised.push_back(slot);
    ASSERT_EQ(initialised.size(), 1u) << "the store's one token";
    EXPECT_EQ(slots.size(), direct ? 2u : 1u) << "SoftHSM2 lists a blank slot as well";
    EXPECT_EQ(HandleOutlivesItsSession(library, initialised[0]), !direct);
}

// The entry of each kind: the certificate's common name, its expiry date and
// the token's label, in the single-certificate field.
TEST_F(SoftHsmWine, EntryLineShowsNameExpiryAndLabel) {
    UseStore("one");
    const struct {
        Kind kind;
        const char* id;
    } kinds[] = {{Kind::Identity, "01"}, {Kind::Utility, "02"}};
    for (const auto& k : kinds) {
        fixtures::Certificate stored = StoredSigner(k.id, "Penmark One");
        ASSERT_TRUE(stored);
        SessionRun run(k.kind, kText);
        HWND window = run.Ready();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(Inspect(window, IDC_CERT_FIELD).text, EntryLine(stored.get(), "Penmark One"))
            << k.id;
        EXPECT_EQ(Inspect(window, IDC_PIN_GROUP).text, texts::kTokenPin)
            << "a key without a PIN of its own";
        driver::Click(window, IDCANCEL);
        EXPECT_EQ(run.Wait().result, RC_CANCELLED);
    }
}

// An identity signature, then a utility one: a second session in the same
// process initialises SoftHSM2 again and signs as well.
TEST_F(SoftHsmWine, EachKindSignsOneSessionAfterAnother) {
    UseStore("one");
    {
        SessionRun run(Kind::Identity, kText);
        HWND window = run.Ready();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(SignAndVerify(run, window, "identity"), "SoftHSM Identity");
    }
    {
        SessionRun run(Kind::Utility, kText);
        HWND window = run.Ready();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(SignAndVerify(run, window, "utility"), "SoftHSM Utility");
    }
}

TEST_F(SoftHsmWine, RejectedPinThenTheRightOneSigns) {
    UseStore("one");
    SessionRun run(Kind::Identity, kText);
    HWND window = run.Ready();
    ASSERT_NE(window, nullptr);
    driver::Type(window, IDC_PIN, "000000");
    driver::Click(window, IDOK);
    driver::MessageBoxSeen box = driver::WaitForMessageBox();
    EXPECT_EQ(box.caption + "|" + box.text,
              std::string(texts::kLoginFailureCaption) + "|" + texts::kPinNotValid)
        << "SoftHSM2 answers CKR_PIN_INCORRECT";
    driver::Answer(box);
    ASSERT_TRUE(driver::WaitUntil([&] { return Inspect(window, IDC_PIN).enabled; }));
    EXPECT_EQ(Inspect(window, IDC_PIN).text, "");
    EXPECT_EQ(SignAndVerify(run, window, "after-retry"), "SoftHSM Identity");
}

// Two tokens: one line each, in the order of the slots the library lists;
// the line picked is the certificate that signs.
TEST_F(SoftHsmWine, TwoTokensAreListedInSlotOrder) {
    UseStore("two");
    std::vector<std::string> labels = TokenLabelsInSlotOrder();
    ASSERT_EQ(labels.size(), 2u);
    std::vector<std::string> expected;
    std::vector<std::string> names;
    for (const std::string& label : labels) {
        fixtures::Certificate stored = StoredSigner("01", label);
        ASSERT_TRUE(stored) << label;
        expected.push_back(EntryLine(stored.get(), label));
        names.push_back(CommonName(stored.get()));
    }
    EXPECT_NE(labels[0], labels[1]);

    SessionRun run(Kind::Identity, kText);
    HWND window = run.Ready();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(Inspect(window, IDC_CERT_LIST).visible);
    EXPECT_EQ(driver::ListLines(window, IDC_CERT_LIST), expected);
    EXPECT_EQ(driver::ListSelection(window, IDC_CERT_LIST), 0);
    driver::PickLine(window, IDC_CERT_LIST, 1);
    EXPECT_EQ(SignAndVerify(run, window, "second-token"), names[1]);
}

// PenmarkSignText with SHA-256 and DER output on the current store: the
// signature made once Sign is pressed, checked with OpenSSL (its digest and
// signature algorithm as the signer info names them, the signer, the CA the
// token holds beside it) and written out for the command-line verifiers.
void SignTextVerifies(X509* ca, unsigned int flags, const std::string& signer, int algorithm,
                      const std::string& outputName) {
    const std::string text = kText;
    session_testing::TextSession session(text, PENMARK_DIGEST_SHA256,
                                         PENMARK_FLAG_DER_OUTPUT | flags);
    HWND window = session.Ready(kPin);
    if (window != nullptr) {
        driver::Click(window, IDOK);
    } else if (HWND stuck =
                   driver::WaitForWindow(driver::kSigningCaption, std::chrono::milliseconds(0))) {
        driver::Click(stuck, IDCANCEL);  // not ready in time: the call ends
    }
    session_testing::Returned out = session.Wait();
    ASSERT_NE(window, nullptr) << "the signing window came up ready; the call gave " << out.result;
    ASSERT_EQ(out.result, RC_OK);
    const std::vector<unsigned char>& der = out.bytes;
    EXPECT_EQ(test_support::VerifyInProcess(der, text, ca), "");
    test_support::Pkcs7 p7 = test_support::ParsePkcs7(der);
    ASSERT_TRUE(p7);
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
    EXPECT_EQ(OBJ_obj2nid(info->digest_alg->algorithm), NID_sha256);
    EXPECT_EQ(OBJ_obj2nid(info->digest_enc_alg->algorithm), algorithm);
    STACK_OF(X509)* certificates = p7->d.sign->cert;
    ASSERT_EQ(sk_X509_num(certificates), 2) << "the signer and the CA the token holds";
    EXPECT_EQ(CommonName(sk_X509_value(certificates, 0)), signer);
    EXPECT_EQ(X509_cmp(sk_X509_value(certificates, 1), ca), 0);

    std::filesystem::create_directories("outputs");
    std::ofstream("outputs/" + outputName + ".der", std::ios::binary)
        .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
    std::ofstream("outputs/" + outputName + ".txt", std::ios::binary) << text;
    fixtures::WriteFile("outputs/ca.pem", fixtures::CertificatePem(*ca));
}

// The identity signature with PKCS#1 v1.5, the RSA key's default.
TEST_F(SoftHsmWine, SignTextWithSha256Verifies) {
    UseStore("one");
    SignTextVerifies(ca_.get(), 0, "SoftHSM Identity", NID_rsaEncryption, "sign-text-sha256");
}

// The key kinds PenmarkSignText signs with beside PKCS#1 v1.5: the RSA key
// with RSASSA-PSS (CKM_RSA_PKCS_PSS) when the host asks, and the EC P-256 key
// of the EC store with ECDSA (CKM_ECDSA).
TEST_F(SoftHsmWine, SignTextWithPssAndWithAnEcKeyVerifies) {
    const struct {
        const char* store;
        unsigned int flags;
        const char* signer;
        int algorithm;
        const char* output;
    } cases[] = {
        {"one", PENMARK_FLAG_RSA_PSS, "SoftHSM Identity", NID_rsassaPss, "sign-text-pss-sha256"},
        {"ec", 0, "SoftHSM EC Identity", NID_ecdsa_with_SHA256, "sign-text-ec-p256-sha256"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        UseStore(c.store);
        SignTextVerifies(ca_.get(), c.flags, c.signer, c.algorithm, c.output);
    }
}

// A host that uses SoftHSM2 itself, logged in and then with a session only,
// signs through both interfaces: its session outlives every call, with its
// login as it was (a C_Finalize, C_CloseAllSessions or logout of the plug-in's
// would show there). Once it has finalized, the plug-in initialises, signs and
// finalizes on its own.
TEST_F(SoftHsmWine, SignsBesideAHostThatUsesTheLibraryItself) {
    UseStore("one");
    for (bool hostLogsIn : {true, false}) {
        test_support::LibraryHost host;
        ASSERT_TRUE(host.Loaded());
        ASSERT_EQ(host.Initialize(), CKR_OK);
        std::optional<CK_SLOT_ID> slot = host.TokenSlot();
        ASSERT_TRUE(slot);
        ASSERT_EQ(host.OpenSession(*slot), CKR_OK);
        if (hostLogsIn) {
            ASSERT_EQ(host.Login(kPin), CKR_OK);
        }
        for (Interface interface : {Interface::kOriginal, Interface::kSignText}) {
            const std::string name = std::string(hostLogsIn ? "host-logged-in-" : "host-session-") +
                                     (interface == Interface::kOriginal ? "original" : "text");
            InterfaceCall call(interface, Kind::Identity, kText);
            HWND window = call.Ready();
            ASSERT_NE(window, nullptr) << name;
            driver::Type(window, IDC_PIN, kPin);
            session_testing::CallResult out = call.SignAndWait(window);
            ASSERT_EQ(out.result, RC_OK) << name << " " << out.box;
            EXPECT_EQ(test_support::VerifyInProcess(out.der, kText, ca_.get()), "") << name;
            WriteForTools(name, out.der, kText);
            test_support::LibraryHost::SessionSeen seen = host.Session();
            EXPECT_EQ(seen.rv, CKR_OK) << name << ": the host's session outlives the call";
            EXPECT_EQ(seen.state, static_cast<CK_STATE>(hostLogsIn ? CKS_RW_USER_FUNCTIONS
                                                                   : CKS_RW_PUBLIC_SESSION))
                << name << ": the host's login as it was";
        }
        ASSERT_EQ(host.Finalize(), CKR_OK);
    }
    InterfaceCall call(Interface::kSignText, Kind::Identity, kText);
    HWND window = call.Ready();
    ASSERT_NE(window, nullptr);
    driver::Type(window, IDC_PIN, kPin);
    session_testing::CallResult out = call.SignAndWait(window);
    ASSERT_EQ(out.result, RC_OK) << out.box;
    EXPECT_EQ(test_support::VerifyInProcess(out.der, kText, ca_.get()), "");
    test_support::LibraryHost next;
    EXPECT_EQ(next.Initialize(), CKR_OK) << "the plug-in finalized its own initialisation";
}

}  // namespace
