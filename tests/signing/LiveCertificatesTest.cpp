// The live certificate list against the test token library: what each look
// finds as cards come and go, what it asks the library (slot events where it
// has them, the slot list where it has none), and that an unchanged look costs
// no search.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "signing/LiveCertificates.h"
#include "tests/support/TestToken.h"

using token_testing::kIdentityPolicy;
using token_testing::kUtilityPolicy;
using token_testing::TestToken;
using Outcome = LiveCertificates::Outcome;

namespace {

class LiveCertificatesRoad : public ::testing::TestWithParam<bool> {
  protected:
    // Slot 1: a card with an identity certificate, in while its file exists;
    // slot 2: one with a utility certificate only.
    void SetUp() override {
        auto identity = token.Leaf("Identity", {kIdentityPolicy});
        auto utility = token.Leaf("Utility", {kUtilityPolicy});
        token.description.SlotEvents(GetParam());
        token.description.Slot(1).PresentWhen(identityIn).Token("One").UserPin("1234");
        token.description.Certificate(identity.certificate).Key(identity.key);
        token.description.Slot(2).PresentWhen(utilityIn).Token("Two").UserPin("1234");
        token.description.Certificate(utility.certificate).Key(utility.key);
        token.Start();
        live.Begin(CertificateTable{}, true);
    }
    static void PutIn(const std::string& file) { std::ofstream(file) << "in"; }
    static void TakeOut(const std::string& file) { std::filesystem::remove(file); }
    size_t Calls(const std::string& function) const {
        return fixtures::CallsOf(token.Journal(), function).size();
    }

    TestToken token;
    const std::string identityIn = token.Folder().File("identity.in");
    const std::string utilityIn = token.Folder().File("utility.in");
    LiveCertificates live{kIdentityCertificate, ListedKeys::kRsaAndSupportedEc};
    CertificateTable next;
};

TEST_P(LiveCertificatesRoad, FollowsTheCardsOfTheKind) {
    EXPECT_EQ(live.Next(next).outcome, Outcome::kUnchanged);

    PutIn(identityIn);
    ASSERT_EQ(live.Next(next).outcome, Outcome::kChanged);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].slot, 1u);
    EXPECT_TRUE(next[0].Readable());
    EXPECT_EQ(live.Next(next).outcome, Outcome::kUnchanged);

    // A card of the other kind: the readers changed, the list did not.
    PutIn(utilityIn);
    EXPECT_EQ(live.Next(next).outcome, Outcome::kUnchanged);

    TakeOut(identityIn);
    ASSERT_EQ(live.Next(next).outcome, Outcome::kChanged);
    EXPECT_TRUE(next.empty());
    EXPECT_EQ(live.Next(next).outcome, Outcome::kUnchanged);
}

// What a quiet look asks: one C_WaitForSlotEvent where the library has events,
// and the slot list at every kPictureEveryLooks-th look only (a library may
// have the call and never report); the slot list every look where it has
// none, after the one C_WaitForSlotEvent that found so. No search either way.
TEST_P(LiveCertificatesRoad, QuietLooksAskLittleAndSearchNothing) {
    PutIn(identityIn);
    ASSERT_EQ(live.Next(next).outcome, Outcome::kChanged);
    const size_t waits = Calls("C_WaitForSlotEvent"), lists = Calls("C_GetSlotList"),
                 searches = Calls("C_FindObjectsInit");
    const int looks = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < looks; ++i) ASSERT_EQ(live.Next(next).outcome, Outcome::kUnchanged);
    const double microseconds = std::chrono::duration<double, std::micro>(
                                    std::chrono::steady_clock::now() - start)
                                    .count() /
                                looks;
    std::printf("a quiet look (%s): %.1f us\n", GetParam() ? "events" : "slot list", microseconds);
    EXPECT_EQ(Calls("C_FindObjectsInit"), searches);
    if (GetParam()) {
        EXPECT_EQ(Calls("C_WaitForSlotEvent"), waits + looks);
        EXPECT_EQ(Calls("C_GetSlotList"), lists + 2 * (looks / kPictureEveryLooks));
    } else {
        EXPECT_EQ(Calls("C_WaitForSlotEvent"), waits) << "asked once, at the first look";
        EXPECT_EQ(Calls("C_GetSlotList"), lists + 2 * looks) << "a new list, then the list";
    }
}

// A library that has slot events and never reports one (it answers
// CKR_NO_EVENT whatever happens): the slot list still shows a card put in
// within kPictureEveryLooks looks.
TEST(LiveCertificatesSilentEvents, SlotListShowsWhatEventsDoNot) {
    TestToken token;
    const std::string in = token.Folder().File("card.in");
    auto identity = token.Leaf("Identity", {kIdentityPolicy});
    token.description.SlotEvents(true);
    token.description.Fault("C_WaitForSlotEvent", "CKR_NO_EVENT");
    token.description.Slot(1).PresentWhen(in).Token("One").UserPin("1234");
    token.description.Certificate(identity.certificate).Key(identity.key);
    token.Start();
    LiveCertificates live{kIdentityCertificate, ListedKeys::kRsaAndSupportedEc};
    live.Begin(CertificateTable{}, true);
    std::ofstream(in) << "in";
    CertificateTable next;
    int looks = 1;
    while (live.Next(next).outcome == Outcome::kUnchanged && looks < 2 * kPictureEveryLooks)
        ++looks;
    EXPECT_EQ(looks, kPictureEveryLooks);
    EXPECT_EQ(next.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Libraries, LiveCertificatesRoad, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithSlotEvents" : "WithoutSlotEvents";
                         });

}  // namespace
