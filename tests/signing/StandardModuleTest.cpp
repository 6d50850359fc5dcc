// Discovery and signing through the core against a token library that behaves
// as a standard software module: it forgets a slot's object handles when the
// slot's last session closes, it has no identity-PIN functions, and it lists
// tokens that were never set up.
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "signing/Discovery.h"
#include "signing/Signing.h"
#include "signing/TokenLibrary.h"
#include "tests/support/Notices.h"
#include "tests/support/Signatures.h"
#include "tests/support/TestToken.h"

using fixtures::JournalEntry;
using token_testing::TestToken;

namespace {

const char* const kPin = "123456";
const std::string kText = "Signed on a standard module.\n";

// Binds `library` (a file beside the test) over the token's description,
// uninitialised, as TestToken::Bind does for Ravelin.dll; unbinds at the end.
class Bound {
  public:
    Bound(TestToken& token, const std::string& library) : own_(library != "Ravelin.dll") {
        if (!own_) {
            token.Bind();
            return;
        }
        token.Write();
        EXPECT_EQ(BindTokenLibrary(&tokenLibrary, library.c_str()), 1) << library;
    }
    ~Bound() {
        if (!own_) return;
        UnbindTokenLibrary(&tokenLibrary);
    }
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;

  private:
    bool own_;
};

struct Road {
    ResultCode discovered = RC_OK;
    CertificateTable table;
    SigningResult signing{SigningEnd::kFinished, RC_OK};
    std::string signature;                  // base64, when signed
    std::vector<JournalEntry> journal;      // the whole journal
    std::vector<JournalEntry> signingPart;  // the journal from the signing on
};

// Discovery, then signing with the first entry when there is one.
Road RunRoad(TestToken& token, CertificateKind kind) {
    Road road;
    test_support::RecordedNotices notices;
    TokenLibraryUse library;
    road.discovered =
        DiscoverCertificates(library, kind, ListedKeys::kAllButEc, road.table, notices);
    size_t discoveryCalls = token.Journal().size();
    if (road.discovered != RC_OK || road.table.empty()) {
        library.End();
        road.journal = token.Journal();
        return road;
    }
    std::vector<char> output(16 * 1024, '\0');
    int length = 0;
    HostRequest request;
    request.kind = kind;
    request.text = kText.data();
    request.textLength = kText.size();
    request.signature = output.data();
    request.signatureLength = &length;
    road.signing = SignWithEntry(road.table[0], request, kPin);
    library.End();  // the session is over, as the window ends it
    if (road.signing.code == RC_OK)
        road.signature.assign(output.data(), std::strlen(output.data()));
    road.journal = token.Journal();
    road.signingPart.assign(road.journal.begin() + static_cast<long>(discoveryCalls),
                            road.journal.end());
    return road;
}

std::string Verified(const Road& road) {
    return test_support::VerifyInProcess(test_support::DecodeBase64(road.signature), kText,
                                         token_testing::TestCa().certificate.get());
}

bool Has(const JournalEntry& entry, const std::string& key, const std::string& part) {
    return entry.Field(key).find(part) != std::string::npos;
}

// Attribute reads (one the token refuses for its handle has no attributes in
// the journal), reads of CKA_ID (0x102) and searches that give CKA_VALUE (0x11).
bool ReadsAttribute(const JournalEntry& e) {
    return e.function == "C_GetAttributeValue";
}
bool ReadsId(const JournalEntry& e) {
    return ReadsAttribute(e) && Has(e, "attributes", "0x102:");
}
bool SearchesByValue(const JournalEntry& e) {
    return e.function == "C_FindObjectsInit" && Has(e, "template", "0x11:");
}

std::vector<std::string> Functions(const std::vector<JournalEntry>& journal) {
    std::vector<std::string> names;
    for (const auto& e : journal) names.push_back(e.function);
    return names;
}

size_t FirstIndex(const std::vector<JournalEntry>& journal, bool (*which)(const JournalEntry&)) {
    for (size_t i = 0; i < journal.size(); ++i)
        if (which(journal[i])) return i;
    return journal.size();
}

// One identity certificate and its key (usable after the login) on one card.
TestToken::Files OneCard(TestToken& token, bool forgetHandles) {
    auto signer = token.Leaf("Standard Signer", {token_testing::kIdentityPolicy});
    token.description.Slot(1).Token("Card").ForgetHandles(forgetHandles).UserPin(kPin);
    token.description.Certificate(signer.certificate).Key(signer.key);
    return signer;
}

// The road over OneCard, on a token library bound for it alone.
Road OneCardRoad(bool forgetHandles) {
    TestToken token;
    OneCard(token, forgetHandles);
    token.Bind();
    return RunRoad(token, kIdentityCertificate);
}

// The handle discovery found is used as it is while the token keeps it; once
// the token forgot it, the only change is the one look by value between the
// refused read and the key search with the certificate's new handle.
TEST(ForgottenHandle, IsFoundAgainByValueWithNoOtherCall) {
    Road keptRoad = OneCardRoad(false);
    Road forgettingRoad = OneCardRoad(true);
    for (const Road* road : {&keptRoad, &forgettingRoad}) {
        ASSERT_EQ(road->discovered, RC_OK);
        ASSERT_EQ(road->table.size(), 1u);
        ASSERT_EQ(road->signing.code, RC_OK);
        EXPECT_EQ(Verified(*road), "");
    }

    // Kept: the key lookup's first read is of CKA_ID, on discovery's handle,
    // answered; no look by value.
    const auto& k = keptRoad.signingPart;
    size_t keptRead = FirstIndex(k, ReadsAttribute);
    ASSERT_LT(keptRead, k.size());
    EXPECT_TRUE(ReadsId(k[keptRead])) << k[keptRead].text;
    EXPECT_EQ(k[keptRead].Field("object"), std::to_string(keptRoad.table[0].object));
    EXPECT_EQ(k[keptRead].Field("rv"), "0x00000000");
    EXPECT_EQ(FirstIndex(k, SearchesByValue), k.size());

    // Forgotten: discovery's handle answers CKR_OBJECT_HANDLE_INVALID, the
    // search by value finds the one certificate, and its new handle is read.
    const auto& f = forgettingRoad.signingPart;
    size_t refused = FirstIndex(f, ReadsAttribute);
    ASSERT_LT(refused + 4, f.size());
    EXPECT_EQ(f[refused].Field("object"), std::to_string(forgettingRoad.table[0].object));
    EXPECT_EQ(f[refused].Field("rv"), "0x00000082");
    EXPECT_TRUE(SearchesByValue(f[refused + 1])) << f[refused + 1].text;
    EXPECT_TRUE(Has(f[refused + 1], "template", "0x0:01")) << "CKA_CLASS certificate";
    EXPECT_EQ(f[refused + 1].Field("matches"), "1");
    ASSERT_EQ(f[refused + 2].function, "C_FindObjects");
    const std::string again = f[refused + 2].Field("objects");
    EXPECT_NE(again, std::to_string(forgettingRoad.table[0].object));
    EXPECT_EQ(f[refused + 3].function, "C_FindObjectsFinal");
    EXPECT_TRUE(ReadsId(f[refused + 4]));
    EXPECT_EQ(f[refused + 4].Field("object"), again);
    EXPECT_EQ(f[refused + 4].Field("rv"), "0x00000000");

    // Every other call is the kept road's, in its order.
    std::vector<std::string> expected = Functions(k);
    expected.insert(
        expected.begin() + static_cast<long>(keptRead),
        {"C_GetAttributeValue", "C_FindObjectsInit", "C_FindObjects", "C_FindObjectsFinal"});
    EXPECT_EQ(Functions(f), expected);
}

// Once the handle is forgotten and the certificate cannot be found again by
// its value, the attempt ends with the key lookup's code and signs nothing.
enum class Miss { kValueDiffers, kSearchRefused, kFindRefused };

struct MissCase {
    const char* name;
    Miss miss;
};

void PrintTo(const MissCase& c, std::ostream* out) {
    *out << c.name;
}

class ForgottenHandleNotFound : public ::testing::TestWithParam<MissCase> {};

TEST_P(ForgottenHandleNotFound, EndsWithTheLookupsCode) {
    // Where the look by value comes among the searches of an undisturbed road.
    unsigned long searchCall = 0, findCall = 0;
    {
        Road road = OneCardRoad(true);
        ASSERT_EQ(road.signing.code, RC_OK);
        for (const auto& e : road.journal) {
            if (e.function == "C_FindObjectsInit") ++searchCall;
            if (e.function == "C_FindObjects") ++findCall;
            if (SearchesByValue(e)) break;
        }
        ++findCall;  // the search's first C_FindObjects follows its start
    }

    TestToken token;
    auto signer = token.Leaf("Standard Signer", {token_testing::kIdentityPolicy});
    token.description.Slot(1).Token("Card").ForgetHandles().UserPin(kPin);
    token.description.Certificate(signer.certificate);
    if (GetParam().miss == Miss::kValueDiffers) {
        // A stored value with a byte after the certificate: it reads as the
        // certificate, but is not the certificate's DER.
        BIO* file =
            BIO_new_file((token.Folder().Path() / signer.certificate).string().c_str(), "r");
        ASSERT_NE(file, nullptr);
        fixtures::Certificate certificate(PEM_read_bio_X509(file, nullptr, nullptr, nullptr));
        BIO_free(file);
        ASSERT_NE(certificate, nullptr);
        std::vector<unsigned char> value = fixtures::CertificateDer(*certificate);
        value.push_back(0x00);
        token.description.Bytes("CKA_VALUE", value);
    }
    token.description.Key(signer.key);
    if (GetParam().miss == Miss::kSearchRefused)
        token.description.Fault("C_FindObjectsInit", "CKR_DEVICE_ERROR",
                                fixtures::Calls::Nth(searchCall));
    if (GetParam().miss == Miss::kFindRefused)
        token.description.Fault("C_FindObjects", "CKR_DEVICE_ERROR",
                                fixtures::Calls::Nth(findCall));
    token.Bind();
    Road road = RunRoad(token, kIdentityCertificate);

    ASSERT_EQ(road.discovered, RC_OK);
    EXPECT_EQ(road.signing.end, SigningEnd::kFinished);
    EXPECT_EQ(road.signing.code, RC_OBJECT_SEARCH_FAILED);
    const auto& part = road.signingPart;
    size_t byValue = FirstIndex(part, SearchesByValue);
    ASSERT_LT(byValue, part.size()) << "the certificate was not looked for by value";
    if (GetParam().miss == Miss::kValueDiffers) {
        EXPECT_EQ(part[byValue].Field("matches"), "0");
    }
    if (GetParam().miss == Miss::kSearchRefused) {
        EXPECT_EQ(part[byValue].Field("fault"), "injected");
    }
    // The refused read is the only one: no second key lookup.
    ASSERT_EQ(std::count_if(part.begin(), part.end(), ReadsAttribute), 1);
    EXPECT_EQ(part[FirstIndex(part, ReadsAttribute)].Field("rv"), "0x00000082");
    EXPECT_TRUE(fixtures::CallsOf(part, "C_SignInit").empty());
    EXPECT_TRUE(fixtures::CallsOf(part, "C_Sign").empty());
    EXPECT_EQ(fixtures::CallsOf(part, "C_Finalize").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Misses, ForgottenHandleNotFound,
                         ::testing::Values(MissCase{"ValueDiffers", Miss::kValueDiffers},
                                           MissCase{"SearchRefused", Miss::kSearchRefused},
                                           MissCase{"FindRefused", Miss::kFindRefused}),
                         [](const ::testing::TestParamInfo<MissCase>& info) {
                             return std::string(info.param.name);
                         });

// A key the vendor marks as one with its own PIN, in an identity session: with
// the identity-PIN functions it is found by its mark and signs with its own
// PIN; without them it is an ordinary key, found by CKA_ID after C_Login.
struct VendorCase {
    const char* name;
    const char* library;
    bool ownPin;
};

void PrintTo(const VendorCase& c, std::ostream* out) {
    *out << c.name;
}

class MarkedKey : public ::testing::TestWithParam<VendorCase> {};

TEST_P(MarkedKey, UnlocksAsTheLibraryAllows) {
    const VendorCase& c = GetParam();
    TestToken token;
    auto signer = token.Leaf("Marked Signer", {token_testing::kIdentityPolicy});
    token.description.Slot(1).Token("Card").UserPin(kPin).IdentityPin(kPin);
    token.description.Certificate(signer.certificate);
    token.description.Key(signer.key)
        .Private(false)
        .Flag("CKA_IDENTITY_KEY", true)
        .Flag("CKA_OWN_PIN", true);
    Bound bound(token, c.library);
    if (!IsTokenLibraryBound(&tokenLibrary)) return;  // the failure is reported
    EXPECT_EQ(HasIdentityPinFunctions(&tokenLibrary), c.ownPin);
    Road road = RunRoad(token, kIdentityCertificate);

    ASSERT_EQ(road.discovered, RC_OK);
    ASSERT_EQ(road.table.size(), 1u);
    EXPECT_EQ(road.table[0].markedKey, c.ownPin);
    ASSERT_EQ(road.signing.code, RC_OK);
    EXPECT_EQ(Verified(road), "");

    const auto& journal = road.journal;
    size_t probes = 0;
    for (const auto& e : fixtures::CallsOf(journal, "C_FindObjectsInit"))
        probes += Has(e, "template", "0x80000009:01") && Has(e, "template", "0x80001305:01");
    EXPECT_EQ(probes > 0, c.ownPin) << "the key-flag probe";
    EXPECT_EQ(fixtures::CallsOf(journal, "C_Login").size(), c.ownPin ? 0u : 1u);
    EXPECT_EQ(fixtures::CallsOf(journal, "T_Id_SignInit").size(), c.ownPin ? 1u : 0u);
    EXPECT_EQ(fixtures::CallsOf(journal, "T_Id_Sign").empty(), !c.ownPin);
    EXPECT_EQ(fixtures::CallsOf(journal, "C_Sign").empty(), c.ownPin);
    if (!c.ownPin) {
        // The key search of the signing session asks for the certificate's CKA_ID.
        auto searches = fixtures::CallsOf(road.signingPart, "C_FindObjectsInit");
        ASSERT_FALSE(searches.empty());
        EXPECT_TRUE(Has(searches.front(), "template", "0x102:")) << searches.front().text;
        EXPECT_FALSE(Has(searches.front(), "template", "0x80000009")) << searches.front().text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, MarkedKey,
    ::testing::Values(VendorCase{"WithIdentityPinFunctions", "Ravelin.dll", true},
                      VendorCase{"StandardOnly", "Ravelin_Standard.dll", false}),
    [](const ::testing::TestParamInfo<VendorCase>& info) { return std::string(info.param.name); });

// Tokens a module lists but that were never set up are passed over; a token
// that was set up and still refuses a session ends discovery.
struct SetUpCase {
    const char* name;
    std::vector<bool> initialised;  // slots 1, 2, ...: each with an identity certificate
    const char* fault;              // a line of the description, or null
    ResultCode code;
    std::vector<CK_SLOT_ID> listed;
};

void PrintTo(const SetUpCase& c, std::ostream* out) {
    *out << c.name;
}

class NeverSetUp : public ::testing::TestWithParam<SetUpCase> {};

TEST_P(NeverSetUp, IsPassedOver) {
    const SetUpCase& c = GetParam();
    TestToken token;
    for (size_t i = 0; i < c.initialised.size(); ++i) {
        auto leaf = token.Leaf("Holder " + std::to_string(i + 1), {token_testing::kIdentityPolicy});
        token.description.Slot(i + 1).Token("Card " + std::to_string(i + 1)).UserPin(kPin);
        if (!c.initialised[i]) token.description.Initialized(false);
        token.description.Certificate(leaf.certificate).Key(leaf.key);
    }
    if (c.fault) token.description.Line(c.fault);
    token.Bind();

    CertificateTable table;
    test_support::RecordedNotices notices;
    TokenLibraryUse library;
    EXPECT_EQ(
        DiscoverCertificates(library, kIdentityCertificate, ListedKeys::kAllButEc, table, notices),
        c.code);
    std::vector<CK_SLOT_ID> listed;
    for (const auto& entry : table) listed.push_back(entry.slot);
    EXPECT_EQ(listed, c.listed);

    // The token is asked about only where its session was refused.
    auto journal = token.Journal();
    std::vector<std::string> refused, asked;
    for (const auto& e : fixtures::CallsOf(journal, "C_OpenSession"))
        if (e.Field("rv") != "0x00000000") refused.push_back(e.Field("slot"));
    for (const auto& e : fixtures::CallsOf(journal, "C_GetTokenInfo"))
        asked.push_back(e.Field("slot"));
    EXPECT_EQ(asked, refused);
    for (const auto& e : fixtures::CallsOf(journal, "C_OpenSession")) {
        if (!c.initialised[std::stoul(e.Field("slot")) - 1]) {
            EXPECT_EQ(e.Field("rv"), "0x000000E1") << "CKR_TOKEN_NOT_RECOGNIZED";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Slots, NeverSetUp,
    ::testing::Values(SetUpCase{"BeforeOneSetUp", {false, true}, nullptr, RC_OK, {2}},
                      SetUpCase{"AfterOneSetUp", {true, false}, nullptr, RC_OK, {1}},
                      SetUpCase{"Alone", {false}, nullptr, RC_NO_CERTIFICATES, {}},
                      SetUpCase{"SetUpButRefusing",
                                {true, true},
                                "fault C_OpenSession CKR_DEVICE_ERROR slot=1",
                                RC_OPEN_SESSION_FAILED,
                                {}},
                      SetUpCase{"TokenInfoRefused",
                                {false, true},
                                "fault C_GetTokenInfo CKR_DEVICE_ERROR slot=1",
                                RC_OPEN_SESSION_FAILED,
                                {}}),
    [](const ::testing::TestParamInfo<SetUpCase>& info) { return std::string(info.param.name); });

}  // namespace
