// Discovery: every slot searched, certificates kept by policy, key flags, the
// counting and filling passes, and how each failure ends the enumeration.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/Notices.h"
#include "tests/support/TestToken.h"
#include "token/CertificateObject.h"
#include "token/CertificateSearch.h"
#include "token/IssuerLookup.h"
#include "token/KeyLookup.h"
#include "token/TokenCalls.h"

using fixtures::Calls;
using token_testing::Containing;
using token_testing::kIdentityPolicy;
using token_testing::kUtilityPolicy;
using token_testing::TestToken;

namespace {

// The filling pass into room for `capacity` entries.
struct Table {
    explicit Table(CK_ULONG room) : capacity(room) {}
    // Passing the table makes this the filling pass, where Count passes a null one. The room is a
    // separate argument because the vector itself starts empty.
    ResultCode Fill(CertificateKind kind, DiscoveryNotices* notices = nullptr) {
        // A call that never writes the count leaves 99 here, which the comparison with the number
        // of entries below then shows.
        count = 99;
        ResultCode result = LoadCertificates(&entries, &count, kind, capacity, notices);
        EXPECT_EQ(count, entries.size()) << "the count is of the entries recorded";
        return result;
    }
    // An entry whose certificate could not be read gives an empty name instead of passing a null
    // certificate to OpenSSL. The buffer is zeroed, so a subject without a common name also gives
    // empty text. The index must be below entries.size().
    std::string Name(size_t i) const {
        char text[128] = {};
        if (entries[i].Readable())
            X509_NAME_get_text_by_NID(X509_get_subject_name(entries[i].certificate.get()),
                                      NID_commonName, text, sizeof(text));
        return text;
    }
    // The slots come in table order with repeats kept, so two certificates on slot 4 and one on
    // slot 3 give 4, 4, 3. That lets one comparison check both order and grouping.
    std::vector<CK_SLOT_ID> Slots() const {
        std::vector<CK_SLOT_ID> slots;
        for (const CertificateEntry& entry : entries) slots.push_back(entry.slot);
        return slots;
    }
    std::vector<bool> Marks() const {
        std::vector<bool> marks;
        for (const CertificateEntry& entry : entries) marks.push_back(entry.markedKey);
        return marks;
    }
    CK_ULONG capacity;
    CertificateTable entries;
    CK_ULONG count = 0;
};

// This is the counting pass: no table and no capacity are given, only a cell for the count. The
// cell starts at 99, so an expected 0 must really have been written. The result code is handed on
// only to callers that ask for it.
CK_ULONG Count(CertificateKind kind, ResultCode* result = nullptr) {
    CK_ULONG count = 99;
    ResultCode rc = LoadCertificates(nullptr, &count, kind);
    if (result) *result = rc;
    return count;
}

// GoogleTest builds a new fixture for each test, so descriptions, journals and token state do not
// carry over from one test to the next.
class Discovery : public ::testing::Test {
  public:
    // One slot with one token holding the given certificates (by file).
    void TokenWith(unsigned long slot, const std::vector<TestToken::Files>& certificates) {
        // The description is built in order: a slot, its token, then what the token holds.
        // Certificates or keys added after this call therefore go to the slot described last.
        token.description.Slot(slot).Token("Token " + std::to_string(slot)).UserPin("1234");
        for (const auto& files : certificates) token.description.Certificate(files.certificate);
    }
    TestToken token;
};

// How the enumeration ends, case by case.
struct EndingCase {
    // The callback receives the fixture for TokenWith and the token for certificates and faults.
    // Both lead to the same token, since the second argument is the fixture's own member.
    const char* name;
    std::function<void(Discovery&, TestToken&)> describe;
    ResultCode result;
    CK_ULONG count;
};

// Discovery already is a GoogleTest test, so only the parameter interface is added. Deriving from
// TestWithParam as well would bring in a second Test base.
class DiscoveryEndings : public Discovery, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(DiscoveryEndings, ResultAndCount) {
    // The case must be described before Start, because Start writes the description out and
    // initialises the library over it.
    GetParam().describe(*this, token);
    token.Start();
    ResultCode result = RC_OK;
    // This call also fills `result`, so it has to come before the comparison of the code. Count
    // and code are checked separately because an enumeration can fail and still report
    // certificates counted earlier.
    EXPECT_EQ(Count(kIdentityCertificate, &result), GetParam().count);
    EXPECT_EQ(result, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiscoveryEndings,
    ::testing::Values(
        EndingCase{"TwentyOneTokensAreTooManySlots",
                   [](Discovery& d, TestToken&) {
                       // The tokens are empty, so the failure can come only from the number of
                       // slots, 1 to 21, and not from anything found on them.
                       for (unsigned long s = 1; s <= 21; ++s) d.TokenWith(s, {});
                   },
                   RC_SLOT_LIST_FAILED, 0},
        EndingCase{"NoTokenPresent",
                   [](Discovery&, TestToken& t) { t.description.Slot(1).Slot(2); }, RC_NO_READER,
                   0},
        EndingCase{"DeviceErrorOnALaterSlotEndsItAll",
                   [](Discovery& d, TestToken& t) {
                       // Slot 1 is searched before slot 2 fails, so its one certificate stays in
                       // the count although the result is an error. A caller must not read a
                       // nonzero count as success.
                       d.TokenWith(1, {t.Leaf("first", {kIdentityPolicy})});
                       d.TokenWith(2, {t.Leaf("second", {kIdentityPolicy})});
                       t.description.Fault("C_GetSlotInfo", "CKR_DEVICE_ERROR",
                                           Calls::Every().OnSlot(2));
                   },
                   RC_SLOT_INFO_FAILED, 1},
        EndingCase{"DeviceMemoryEndsItToo",
                   [](Discovery& d, TestToken&) {
                       d.TokenWith(1, {});
                       d.token.description.Fault("C_GetSlotInfo", "CKR_DEVICE_MEMORY");
                   },
                   RC_SLOT_INFO_FAILED, 0},
        EndingCase{"OtherSlotInfoErrorsAreIgnored",
                   [](Discovery& d, TestToken& t) {
                       // The failing slot query does not keep the slot from being searched: its
                       // certificate is still counted and the result is RC_OK. Only certain codes,
                       // such as the two device errors above, end the enumeration.
                       d.TokenWith(1, {t.Leaf("searched", {kIdentityPolicy})});
                       t.description.Fault("C_GetSlotInfo", "CKR_SLOT_ID_INVALID");
                   },
                   RC_OK, 1},
        EndingCase{"OpenSessionFails",
                   [](Discovery& d, TestToken& t) {
                       // The certificate is there to be missed: had the search gone on past the
                       // failed session, the count would be 1 instead of 0.
                       d.TokenWith(1, {t.Leaf("unreached", {kIdentityPolicy})});
                       t.description.Fault("C_OpenSession", "CKR_TOKEN_NOT_RECOGNIZED");
                   },
                   RC_OPEN_SESSION_FAILED, 0},
        EndingCase{
            "SearchFailingAfterTwoKeptDropsTheSlot",
            [](Discovery& d, TestToken& t) {
                // A search call hands over one certificate, so on slot 1 the first call gives a,
                // the second b, and the third, which would report the end, fails. Both are then
                // dropped, and c on slot 2 makes the count 1 with RC_OK.
                d.TokenWith(1, {t.Leaf("a", {kIdentityPolicy}), t.Leaf("b", {kIdentityPolicy})});
                d.TokenWith(2, {t.Leaf("c", {kIdentityPolicy})});
                t.description.Fault("C_FindObjects", "CKR_DEVICE_REMOVED", Calls::Nth(3).OnSlot(1));
            },
            RC_OK, 1}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

TEST_F(Discovery, WithoutACountCellNothingIsSearched) {
    TokenWith(1, {token.Leaf("any", {kIdentityPolicy})});
    token.Start();
    CertificateTable table;
    EXPECT_EQ(LoadCertificates(nullptr, nullptr, kIdentityCertificate), RC_BAD_ARGUMENT);
    // A table with room does not make up for the missing count cell. The table must also come back
    // untouched.
    EXPECT_EQ(LoadCertificates(&table, nullptr, kIdentityCertificate, 4), RC_BAD_ARGUMENT);
    EXPECT_TRUE(table.empty());
    // The doubled backslash matches a backslash and the letter n as the trace holds them, not a
    // line break. One line is expected for each of the two calls.
    EXPECT_EQ(Containing(token.Trace(), "LoadIdentityCerts:: Bad Argument\\n").size(), 2u);
    // The argument check comes before the first token call, so the journal holds no request for
    // the slot list.
    EXPECT_TRUE(fixtures::CallsOf(token.Journal(), "C_GetSlotList").empty());
}

TEST_F(Discovery, CertificatesAreKeptByTheirPolicies) {
    // The first certificate has its identity policy in second place, so looking at the first
    // policy alone would miss it. The one named "both" has a policy from each list and must turn
    // up in both tables, while the last two belong to neither kind.
    TokenWith(
        1, {token.Leaf("identity", {"1.2.840.114021.1.99.2", kIdentityPolicy}),
            token.Leaf("utility", {kUtilityPolicy}),
            token.Leaf("both", {kUtilityPolicy, "1.2.840.114021.1.4.2"}),
            token.Leaf("no-policies", {}), token.Leaf("other-policy", {"1.2.840.114021.1.6.2"})});
    // The CA certificate joins the token on slot 1 and must appear in neither table, as the counts
    // of 2 below show.
    token.description.Certificate(token.CaCertificate());
    token.Start();

    EXPECT_EQ(Count(static_cast<CertificateKind>(3)), 0u) << "a kind of its own finds nothing";
    // The same recorder serves both filling passes, so the final check that nothing was told
    // covers the two together.
    test_support::RecordedNotices notices;
    Table identity(Count(kIdentityCertificate));
    ASSERT_EQ(identity.Fill(kIdentityCertificate, &notices), RC_OK);
    ASSERT_EQ(identity.count, 2u);
    EXPECT_EQ(identity.Name(0), "identity");
    EXPECT_EQ(identity.Name(1), "both");

    Table utility(Count(kUtilityCertificate));
    ASSERT_EQ(utility.Fill(kUtilityCertificate, &notices), RC_OK);
    ASSERT_EQ(utility.count, 2u);
    EXPECT_EQ(utility.Name(0), "utility");
    EXPECT_EQ(utility.Name(1), "both");
    EXPECT_TRUE(notices.told.empty());
}

// One policy of one kind's list.
struct PolicyCase {
    CertificateKind kind;
    std::string policy;
};

// The cases are read from the policy lists the code itself uses, so a policy added to a list gets
// its own test without a change here.
std::vector<PolicyCase> EveryPolicy() {
    std::vector<PolicyCase> cases;
    for (const KindPolicies* kind = KindPoliciesBegin(); kind != KindPoliciesEnd(); ++kind)
        for (size_t i = 0; i < kind->count; ++i)
            cases.push_back({kind->kind, kind->identifiers[i]});
    return cases;
}

class EachPolicy : public Discovery, public ::testing::WithParamInterface<PolicyCase> {};

// A certificate with any one policy of a kind's list, the last as the first, is
// of that kind, and of no other.
TEST_P(EachPolicy, MakesACertificateOfItsKindAlone) {
    // The certificate carries a single policy, so each kind must count exactly 1 or 0. A policy
    // entered in the lists of two kinds would make the second count come out as 1 and fail.
    TokenWith(1, {token.Leaf("one-policy", {GetParam().policy})});
    token.Start();
    for (const KindPolicies* kind = KindPoliciesBegin(); kind != KindPoliciesEnd(); ++kind)
        EXPECT_EQ(Count(kind->kind), kind->kind == GetParam().kind ? 1u : 0u) << kind->kind;
}

INSTANTIATE_TEST_SUITE_P(Lists, EachPolicy, ::testing::ValuesIn(EveryPolicy()),
                         [](const ::testing::TestParamInfo<PolicyCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and wants them unique. Dots therefore become underscores, so
                             // 1.2.840 reads 1_2_840, and the kind number in front separates equal
                             // policies of different kinds.
                             std::string name = "Kind" + std::to_string(info.param.kind) + "_";
                             for (char c : info.param.policy) name += c == '.' ? '_' : c;
                             return name;
                         });

TEST_F(Discovery, PassesAgreeInSlotAndSearchOrder) {
    // Slots are described as 4, 2, 3 so that the expected order 4, 4, 3 cannot come from sorting
    // by number. Two passes over the two tokens make four completed searches, the number of trace
    // lines expected at the end.
    TokenWith(4,
              {token.Leaf("four-a", {kIdentityPolicy}), token.Leaf("four-b", {kIdentityPolicy})});
    token.description.Slot(2);  // no token
    TokenWith(3, {token.Leaf("three", {kIdentityPolicy})});
    token.Start();

    Table table(Count(kIdentityCertificate));
    // The counting pass gives 2 from slot 4, nothing from the empty slot 2 and 1 from slot 3. That
    // number then serves as the room for the filling pass.
    ASSERT_EQ(table.capacity, 3u);
    ASSERT_EQ(table.Fill(kIdentityCertificate), RC_OK);
    ASSERT_EQ(table.count, 3u);
    EXPECT_EQ(table.Slots(), (std::vector<CK_SLOT_ID>{4, 4, 3}));
    // The slots alone would not show four-a and four-b exchanged; the joined names do.
    EXPECT_EQ(table.Name(0) + table.Name(1) + table.Name(2), "four-afour-bthree");
    // A kept, readable certificate carries a usable object handle. Zero is what an unreadable
    // entry holds.
    for (const CertificateEntry& entry : table.entries) EXPECT_NE(entry.object, 0u);

    // Every search that was started was closed; every session opened, closed.
    auto journal = token.Journal();
    EXPECT_EQ(fixtures::CallsOf(journal, "C_FindObjectsInit").size(),
              fixtures::CallsOf(journal, "C_FindObjectsFinal").size());
    EXPECT_EQ(fixtures::CallsOf(journal, "C_OpenSession").size(),
              fixtures::CallsOf(journal, "C_CloseSession").size());
    // Each completed search says it found no more.
    EXPECT_EQ(
        Containing(token.Trace(), "FindIdentityCert:: No Trelion Certificate Found\\n").size(), 4u);
}

// C_FindObjects calls on one slot.
size_t SearchCallsOnSlot(const std::vector<fixtures::JournalEntry>& journal, const char* slot) {
    // The journal's fields are compared as text, so the slot is passed as "1" rather than 1. Each
    // match adds one, since true counts as 1 in the sum.
    size_t calls = 0;
    for (const auto& entry : fixtures::CallsOf(journal, "C_FindObjects"))
        calls += entry.Field("slot") == slot;
    return calls;
}

TEST_F(Discovery, SearchThatNeverEndsIsCutOffAtTheBoundAndOnlyItsSlotIsDropped) {
    TokenWith(1, {token.Leaf("endless", {kIdentityPolicy})});
    TokenWith(2, {token.Leaf("second", {kIdentityPolicy})});
    token.description.Fault("C_FindObjects", "endless", Calls::Every().OnSlot(1));
    token.Start();
    // The second pass shows that a search cut off in the first leaves nothing behind that blocks
    // the next. It is also why the expected numbers below are doubled.
    for (int pass = 0; pass < 2; ++pass) {
        // There is room for two, so an entry wrongly kept from slot 1 would show in the count and
        // not be hidden by a full table.
        Table table(2);
        ASSERT_EQ(table.Fill(kIdentityCertificate), RC_OK);
        ASSERT_EQ(table.count, 1u);
        EXPECT_EQ(table.Name(0), "second");
    }
    auto journal = token.Journal();
    // The equality also shows that a dropped slot gets no key-flag probe, which would add one more
    // search call in each pass.
    EXPECT_EQ(SearchCallsOnSlot(journal, "1"), 2 * kMaxSearchCalls) << "never past the bound";
    // Each pass on slot 2: the certificate, the end, and the key-flag probe.
    EXPECT_EQ(SearchCallsOnSlot(journal, "2"), 2 * 3u);
    // A search that was cut off must still be closed, because PKCS#11 allows a session only one
    // active search at a time.
    EXPECT_EQ(fixtures::CallsOf(journal, "C_FindObjectsInit").size(),
              fixtures::CallsOf(journal, "C_FindObjectsFinal").size());
    EXPECT_EQ(Containing(token.Trace(), "FindIdentityCert:: C_FindObjects Failed\\n").size(), 2u);
}

TEST_F(Discovery, FillingPassStoresNoMoreThanItHasRoomFor) {
    TokenWith(1, {token.Leaf("one", {kIdentityPolicy}), token.Leaf("two", {kIdentityPolicy})});
    token.Start();
    // Two certificates match but there is room for one. The pass still ends with RC_OK, keeps the
    // first one found and reports a count of 1, so a full table is not an error.
    Table table(1);
    ASSERT_EQ(table.Fill(kIdentityCertificate), RC_OK);
    EXPECT_EQ(table.count, 1u);
    EXPECT_EQ(table.Name(0), "one");
}

TEST_F(Discovery, ASlotKeepsItsFirstTenCertificates) {
    std::vector<TestToken::Files> eleven;
    for (int i = 0; i < 11; ++i)
        eleven.push_back(token.Leaf("c" + std::to_string(i), {kIdentityPolicy}));
    TokenWith(1, eleven);
    token.Start();
    // The counting pass stops at ten as well, so the room it asks for agrees with what the filling
    // pass stores: c0 to c9 are kept and c10 is left out.
    Table table(Count(kIdentityCertificate));
    ASSERT_EQ(table.capacity, 10u);
    ASSERT_EQ(table.Fill(kIdentityCertificate), RC_OK);
    EXPECT_EQ(table.Name(9), "c9");
}

TEST_F(Discovery, UnreadableCertificateIsToldAndStillCounts) {
    TokenWith(7,
              {token.Leaf("unreadable", {kIdentityPolicy}), token.Leaf("fine", {kIdentityPolicy})});
    // The search classifies both certificates (two reads each); then the first
    // one's value is read again to keep it, and that read fails.
    token.description.Fault("C_GetAttributeValue", "CKR_DEVICE_ERROR", Calls::Nth(5));
    token.Start();
    // The room is given directly instead of through Count, because a counting pass would make
    // reads of its own and the fifth read would no longer be the one meant to fail.
    Table table(2);
    test_support::RecordedNotices notices;
    ASSERT_EQ(table.Fill(kIdentityCertificate, &notices), RC_OK);
    ASSERT_EQ(table.count, 2u);
    // The slot is recorded even though the certificate and its object handle are not, so the entry
    // still tells which token it came from.
    EXPECT_EQ(table.entries[0].slot, 7u);
    EXPECT_FALSE(table.entries[0].Readable());
    EXPECT_EQ(table.entries[0].object, 0u);
    EXPECT_EQ(table.Name(1), "fine");
    // The failure reaches the caller only through this notice with slot and code, because the pass
    // itself returns RC_OK.
    EXPECT_EQ(notices.told, (std::vector<test_support::Notice>{{7, RC_OBJECT_SEARCH_FAILED}}));
    EXPECT_EQ(Containing(token.Trace(), "LoadX509Cert:: Could Not Load Certificate\\n").size(), 1u);
}

TEST_F(Discovery, ValueThatDoesNotParseIsNeverKept) {
    TokenWith(1, {token.Leaf("fine", {kIdentityPolicy})});
    // The object lies on the same token as the good certificate but its value is no certificate.
    // It is left out while the search sorts the certificates, so it takes no entry and causes no
    // notice, unlike one that fails when read again to be kept.
    token.description.Object("certificate").Bytes("CKA_VALUE", {0x30, 0x03, 0x02, 0x01, 0x00});
    token.Start();
    EXPECT_EQ(Count(kIdentityCertificate), 1u);
    Table table(1);
    test_support::RecordedNotices notices;
    ASSERT_EQ(table.Fill(kIdentityCertificate, &notices), RC_OK);
    EXPECT_EQ(table.Name(0), "fine");
    EXPECT_TRUE(notices.told.empty());
}

// The key flag of each certificate, by token and kind.
TEST_F(Discovery, KeyFlagsFollowTheTokensMarkedIdentityKey) {
    auto identity = token.Leaf("identity", {kIdentityPolicy});
    auto marked = token.Leaf("utility-marked", {kUtilityPolicy});
    auto unmarked = token.Leaf("utility-unmarked", {kUtilityPolicy});
    // Slot 1: a token with an identity key that has its own PIN.
    token.description.Slot(1).Token("Own PIN").UserPin("1234").IdentityPin("123456");
    token.description.Certificate(identity.certificate);
    token.description.Certificate(marked.certificate).Flag("CKA_UTILITY_KEY", true);
    token.description.Certificate(unmarked.certificate);
    // PKCS#11 shows private objects only after a login, so Private(false) lets a session without
    // one see this key. Slot 2's key has the identity mark but not its own PIN, and so does not
    // count as such a key.
    token.description.Key(identity.key)
        .Private(false)
        .Flag("CKA_IDENTITY_KEY", true)
        .Flag("CKA_OWN_PIN", true);
    // Slot 2: the same certificates, no such key.
    token.description.Slot(2).Token("Plain").UserPin("1234");
    token.description.Certificate(identity.certificate);
    token.description.Certificate(marked.certificate).Flag("CKA_UTILITY_KEY", true);
    token.description.Key(identity.key).Flag("CKA_IDENTITY_KEY", true);
    token.Start();

    // Each token holds the identity certificate once. Only the one on slot 1 is marked, because
    // its token has the identity key with its own PIN.
    Table identities(2);
    ASSERT_EQ(identities.Fill(kIdentityCertificate), RC_OK);
    ASSERT_EQ(identities.count, 2u);
    EXPECT_EQ(identities.Marks(), (std::vector<bool>{true, false}));

    // A utility certificate is marked only when it has the utility flag and its token has the
    // identity key with its own PIN. On slot 1 that gives true and false; on slot 2 the flagged
    // certificate gives false for want of the key.
    Table utilities(3);
    ASSERT_EQ(utilities.Fill(kUtilityCertificate), RC_OK);
    ASSERT_EQ(utilities.count, 3u);
    EXPECT_EQ(utilities.Marks(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(utilities.Name(0), "utility-marked");
    EXPECT_EQ(utilities.Slots(), (std::vector<CK_SLOT_ID>{1, 1, 2}));
}

}  // namespace
