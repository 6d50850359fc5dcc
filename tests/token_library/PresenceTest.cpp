// Cards and readers that come and go while the test token library runs, as
// their files say, and the slot events that report them.
#include "tests/token_library/TokenLibraryTest.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

namespace token_library_test {
namespace {

using fixtures::Calls;
using fixtures::TokenDescription;

// Marker files written to and removed from the test folder stand for cards and readers, and the
// tests check what the token library's PKCS #11 calls answer after each change. A test builds a
// description, lets Start bring the library up with it, then alternates file changes with calls.
// Files put in place before Start count as present from the beginning and cause no event, while
// later ones are noticed by the calls that follow. A card shows at once, but a new reader needs a
// count query first, which is why the list helpers come in two forms. Events drains the pending
// slot events, so that one check does not leak into the next.
class Presence : public TokenLibraryTest {
  protected:
    // The tests never look at the content: it is the file's existence that puts the card or reader
    // in.
    void Insert(const std::string& file) const { fixtures::WriteFile(folder.File(file), "in"); }
    void Remove(const std::string& file) const { std::filesystem::remove(folder.File(file)); }

    // The slot list as an application asks for it: the count, then the list.
    std::vector<CK_SLOT_ID> NewSlotList(CK_BBOOL tokenPresent) {
        CK_ULONG count = 0;
        // This query with a null list is what lets the library take in readers that have come
        // since. Leaving it out changes the result, as the late reader test shows.
        EXPECT_EQ(p11.C_GetSlotList(tokenPresent, nullptr, &count), CKR_OK);
        // The count becomes the exact room for the second call, so a list that grew between the
        // two calls would fail the check in SlotList.
        return SlotList(tokenPresent, count);
    }
    // The list alone, into room for `room` slots.
    std::vector<CK_SLOT_ID> SlotList(CK_BBOOL tokenPresent, CK_ULONG room = 20) {
        std::vector<CK_SLOT_ID> slots(room);
        CK_ULONG count = room;
        EXPECT_EQ(p11.C_GetSlotList(tokenPresent, slots.data(), &count), CKR_OK);
        // On success count holds the number of slots written, so the 20 places shrink to, say, 2
        // and the vector compares equal to a plain list of ids.
        slots.resize(count);
        return slots;
    }
    CK_RV SlotInfo(CK_SLOT_ID slot, CK_FLAGS* flags = nullptr) {
        // Zeroed first, so that a failed call leaves the caller with flags 0 and not with stray
        // bits.
        CK_SLOT_INFO info{};
        CK_RV rv = p11.C_GetSlotInfo(slot, &info);
        if (flags != nullptr) *flags = info.flags;
        return rv;
    }
    CK_RV TokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO* info) { return p11.C_GetTokenInfo(slot, info); }
    // Without CKF_RW_SESSION the session is read-only. The result code is handed back unchecked,
    // because several tests expect a refusal here.
    CK_RV Open(CK_SLOT_ID slot, CK_SESSION_HANDLE* session) {
        return p11.C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, session);
    }
    CK_RV Login(CK_SESSION_HANDLE session, const std::string& pin) {
        Bytes bytes = PinBytes(pin);
        return p11.C_Login(session, CKU_USER, bytes.data(), static_cast<CK_ULONG>(bytes.size()));
    }
    // Every event the library has now, one C_WaitForSlotEvent each, until
    // CKR_NO_EVENT (at most 10, so that a library that never stops fails).
    std::vector<CK_SLOT_ID> Events() {
        std::vector<CK_SLOT_ID> events;
        for (int i = 0; i < 10; ++i) {
            // 999 is no slot of these tests, so an event that left the slot unset would show up in
            // the comparison.
            CK_SLOT_ID slot = 999;
            // CKF_DONT_BLOCK makes the loop end: without it the call would wait for a change once
            // the pending events are used up.
            CK_RV rv = p11.C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr);
            if (rv == CKR_NO_EVENT) return events;
            EXPECT_EQ(rv, CKR_OK);
            if (rv != CKR_OK) return events;
            events.push_back(slot);
        }
        ADD_FAILURE() << "C_WaitForSlotEvent never answered CKR_NO_EVENT";
        return events;
    }
};

// What the calls on slots tell about slot 2's card.
struct CardView {
    std::vector<CK_SLOT_ID> withToken;  // C_GetSlotList(TRUE)
    bool flagged;                       // CKF_TOKEN_PRESENT in C_GetSlotInfo
    CK_RV tokenInfo;                    // C_GetTokenInfo
    CK_RV openSession;                  // C_OpenSession

    // EXPECT_EQ compares whole views with this, so one step checks the four answers together, and
    // a library whose calls disagree with each other fails.
    bool operator==(const CardView& other) const {
        return withToken == other.withToken && flagged == other.flagged &&
               tokenInfo == other.tokenInfo && openSession == other.openSession;
    }
};

// GoogleTest prints a view through this when a comparison fails. The stream keeps std::hex once
// set, so std::dec at the end puts it back for what is printed next.
std::ostream& operator<<(std::ostream& out, const CardView& view) {
    out << "slots with a token:";
    for (CK_SLOT_ID slot : view.withToken) out << ' ' << slot;
    return out << ", present flag " << view.flagged << ", token info 0x" << std::hex
               << view.tokenInfo << ", open session 0x" << view.openSession << std::dec;
}

TEST_F(Presence, ACardIsInTheSlotOnlyWhileItsFileExists) {
    TokenDescription d;
    d.Slot(1).Token("Fixed");
    // Only this slot's card depends on a file. Slot 1 always has its token and slot 3 never has
    // one, so a change in the lists can come only from card2.
    d.Slot(2, "Card reader").PresentWhen("card2").Token("Bob");
    d.Slot(3, "Empty reader");
    ASSERT_EQ(Start(d), CKR_OK);

    auto view = [&] {
        CardView v;
        v.withToken = NewSlotList(CK_TRUE);
        CK_FLAGS flags = 0;
        EXPECT_EQ(SlotInfo(2, &flags), CKR_OK);
        v.flagged = (flags & CKF_TOKEN_PRESENT) != 0;
        CK_TOKEN_INFO info{};
        v.tokenInfo = TokenInfo(2, &info);
        if (v.tokenInfo == CKR_OK) {
            // Three characters are enough: the label field is padded with blanks to 32.
            EXPECT_EQ(Field(info.label, 3), "Bob");
        }
        CK_SESSION_HANDLE session = 0;
        v.openSession = Open(2, &session);
        if (v.openSession == CKR_OK) {
            // The session is closed again so that no step starts with one left over from the step
            // before.
            EXPECT_EQ(p11.C_CloseSession(session), CKR_OK);
        }
        return v;
    };
    const CardView out{{1}, false, CKR_TOKEN_NOT_PRESENT, CKR_TOKEN_NOT_PRESENT};
    const CardView in{{1, 2}, true, CKR_OK, CKR_OK};
    struct Step {
        const char* what;
        std::function<void()> change;
        CardView expected;
    };
    // The steps build on each other: each starts from the file state the one before left. The
    // first changes nothing and checks the state at start.
    const Step steps[] = {
        {"no file at C_Initialize", [] {}, out},
        {"inserted", [&] { Insert("card2"); }, in},
        {"pulled out", [&] { Remove("card2"); }, out},
        {"inserted again", [&] { Insert("card2"); }, in},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(view(), step.expected) << step.what;
        EXPECT_EQ(SlotList(CK_FALSE), (std::vector<CK_SLOT_ID>{1, 2, 3}))
            << step.what << ": the reader stays";
    }
}

TEST_F(Presence, PullingTheCardEndsItsSessionsAndLoginAndItComesBackAsItWas) {
    TokenDescription d;
    d.Slot(1).Token("Fixed");
    d.Slot(2).PresentWhen("card2").Token("Bob").UserPin("1234", 3);
    d.Object("data").Label("one").Object("data").Label("two").Private(true);
    // The card goes in before Start, so sessions on slot 2 can be opened straight away.
    Insert("card2");
    ASSERT_EQ(Start(d), CKR_OK);
    CK_SESSION_HANDLE fixed = OpenSession(1);
    CK_SESSION_HANDLE first = OpenSession(2);
    CK_SESSION_HANDLE second = OpenSession(2);
    ASSERT_EQ(Login(first, "1234"), CKR_OK);
    Template everything;
    // The search runs on the second session although the first one logged in: the login belongs to
    // the token, so both sessions see the private object.
    std::vector<CK_OBJECT_HANDLE> objects = FindAll(second, everything);
    ASSERT_EQ(objects.size(), 2u) << "the private object too, once logged in";
    // This search is left open on purpose. The C_FindObjects below would be a valid call if the
    // card were still in, so its error can come only from the removal.
    ASSERT_EQ(p11.C_FindObjectsInit(second, nullptr, 0), CKR_OK);

    // The first call after the card went is one on its session.
    Remove("card2");
    CK_OBJECT_HANDLE object = 0;
    CK_ULONG count = 0;
    // No slot or token query comes before this call, so the library has to look for the card on a
    // session call too.
    EXPECT_EQ(p11.C_FindObjects(second, &object, 1, &count), CKR_SESSION_HANDLE_INVALID);
    CK_SESSION_INFO info;
    EXPECT_EQ(p11.C_GetSessionInfo(first, &info), CKR_SESSION_HANDLE_INVALID);
    EXPECT_EQ(p11.C_CloseSession(first), CKR_SESSION_HANDLE_INVALID);
    EXPECT_EQ(p11.C_Logout(second), CKR_SESSION_HANDLE_INVALID);
    ASSERT_EQ(p11.C_GetSessionInfo(fixed, &info), CKR_OK) << "another slot's session stays";
    EXPECT_EQ(info.slotID, 1u);
    CK_TOKEN_INFO token;
    EXPECT_EQ(TokenInfo(2, &token), CKR_TOKEN_NOT_PRESENT);
    std::vector<fixtures::JournalEntry> finds = fixtures::CallsOf(Journal(), "C_FindObjects");
    ASSERT_FALSE(finds.empty());
    // The handle no longer leads to a slot when the call is journalled, so the entry has no slot
    // to name.
    EXPECT_EQ(finds.back().Field("slot"), "") << "the session was gone: " << finds.back().text;

    Insert("card2");
    CK_SESSION_HANDLE back = OpenSession(2);
    // A handle from before the removal must not become valid again by being given to a new
    // session.
    EXPECT_NE(back, first);
    EXPECT_NE(back, second);
    ASSERT_EQ(p11.C_GetSessionInfo(back, &info), CKR_OK);
    EXPECT_EQ(info.state, CKS_RW_PUBLIC_SESSION) << "the login went with the card";
    EXPECT_EQ(FindAll(back, everything), std::vector<CK_OBJECT_HANDLE>{objects[0]})
        << "the public object, with its handle; the private one needs the login";

    // A wrong PIN stays on the card while it is out.
    EXPECT_EQ(Login(back, "0000"), CKR_PIN_INCORRECT);
    Remove("card2");
    EXPECT_EQ(TokenInfo(2, &token), CKR_TOKEN_NOT_PRESENT);
    Insert("card2");
    ASSERT_EQ(TokenInfo(2, &token), CKR_OK);
    // One of the three tries is used up, and the count outlives the removal. Had the card come
    // back with a fresh count, this flag would be clear.
    EXPECT_TRUE(token.flags & CKF_USER_PIN_COUNT_LOW);
    // The session called back ended with the second removal, though nothing closed it.
    EXPECT_EQ(token.ulSessionCount, 0u);
    CK_SESSION_HANDLE last = OpenSession(2);
    ASSERT_EQ(Login(last, "1234"), CKR_OK);
    // Both objects return with the same handles in the same order: handles belong to the token's
    // objects and not to one stay in the reader.
    EXPECT_EQ(FindAll(last, everything), objects);
}

TEST_F(Presence, AReaderIsListedOnlyOnceANewSlotListIsAskedForAfterItsFileCame) {
    TokenDescription d;
    d.Slot(1).Token("Fixed");
    // The path is given here as folder.File returns it, while the next test gives the bare name.
    // Both lead to the file that Insert writes.
    d.Slot(4, "Late reader").ReaderPresentWhen(folder.File("reader4")).Token("Late");
    ASSERT_EQ(Start(d), CKR_OK);
    EXPECT_EQ(NewSlotList(CK_FALSE), std::vector<CK_SLOT_ID>{1});
    EXPECT_EQ(SlotInfo(4), CKR_SLOT_ID_INVALID);

    Insert("reader4");
    CK_TOKEN_INFO token;
    CK_SESSION_HANDLE session;
    EXPECT_EQ(SlotInfo(4), CKR_SLOT_ID_INVALID) << "no new slot list yet";
    EXPECT_EQ(TokenInfo(4, &token), CKR_SLOT_ID_INVALID);
    EXPECT_EQ(Open(4, &session), CKR_SLOT_ID_INVALID);
    // SlotList passes room for 20 slots and skips the count query, so reader 4 stays out although
    // its file is there.
    EXPECT_EQ(SlotList(CK_FALSE), std::vector<CK_SLOT_ID>{1}) << "a list alone is no new one";

    // The count query takes the reader in, even when it asks only for slots with a token. The
    // token has no file of its own, so slot 4 is in this list at once.
    EXPECT_EQ(NewSlotList(CK_TRUE), (std::vector<CK_SLOT_ID>{1, 4}));
    CK_FLAGS flags = 0;
    ASSERT_EQ(SlotInfo(4, &flags), CKR_OK);
    EXPECT_TRUE(flags & CKF_TOKEN_PRESENT);
    EXPECT_EQ(Open(4, &session), CKR_OK);

    // Taking a reader in works one way: once listed, its slot outlives the file, and even a new
    // slot list keeps it.
    Remove("reader4");
    EXPECT_EQ(NewSlotList(CK_FALSE), (std::vector<CK_SLOT_ID>{1, 4})) << "a reader stays";
    EXPECT_EQ(SlotInfo(4), CKR_OK);
}

TEST_F(Presence, AReaderWhoseFileIsThereAtInitialiseIsListedFromTheStart) {
    TokenDescription d;
    d.Slot(4).ReaderPresentWhen("reader4").PresentWhen("card4").Token("Late");
    Insert("reader4");
    ASSERT_EQ(Start(d), CKR_OK);
    EXPECT_EQ(SlotList(CK_FALSE), std::vector<CK_SLOT_ID>{4});
    // Reader and card have separate files, so the slot can be listed while its token is missing.
    // The card then needs no count query to appear.
    EXPECT_EQ(SlotList(CK_TRUE), std::vector<CK_SLOT_ID>{}) << "its card is not in";
    Insert("card4");
    EXPECT_EQ(SlotList(CK_TRUE), std::vector<CK_SLOT_ID>{4});
}

TEST_F(Presence, SlotEventsReportEachSlotThatChangedOncePerCall) {
    TokenDescription d;
    d.SlotEvents();
    d.Slot(1).PresentWhen("card1").Token("One");
    d.Slot(2).PresentWhen("card2").Token("Two");
    d.Slot(3).ReaderPresentWhen("reader3");
    Insert("card1");
    ASSERT_EQ(Start(d), CKR_OK);

    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<CK_SLOT_ID> events;
    };
    // The steps share one running library, and the order of the table matters: card1 is in at the
    // start, and each expected list follows from the files the earlier steps left.
    const Step steps[] = {
        {"presence as C_Initialize took it", [] {}, {}},
        {"a card inserted", [&] { Insert("card2"); }, {2}},
        {"a card pulled out", [&] { Remove("card1"); }, {1}},
        {"two cards at once, in the slots' order",
         [&] {
             // Card 2 changes before card 1, yet slot 1 is reported first: the order is that of
             // the slots and not of the changes.
             Remove("card2");
             Insert("card1");
         },
         {1, 2}},
        {"out and in again, seen by another call in between",
         [&] {
             Remove("card1");
             // This call makes the library see the slot empty. The two changes still give one
             // event, since a slot is reported once however often it changed.
             EXPECT_EQ(SlotInfo(1), CKR_OK);
             Insert("card1");
         },
         {1}},
        {"a reader's file, but no new slot list", [&] { Insert("reader3"); }, {}},
        {"the new slot list", [&] { NewSlotList(CK_FALSE); }, {3}},
    };
    for (const auto& step : steps) {
        step.change();
        // Events reads until CKR_NO_EVENT, so each step starts with nothing pending.
        EXPECT_EQ(Events(), step.events) << step.what;
    }

    std::vector<fixtures::JournalEntry> waits = fixtures::CallsOf(Journal(), "C_WaitForSlotEvent");
    ASSERT_GE(waits.size(), 3u);
    // Entry 0 is the first step's CKR_NO_EVENT. The second step makes two calls: entry 1 brings
    // slot 2, and entry 2 ends the loop with CKR_NO_EVENT, which is 8, and names no slot.
    EXPECT_EQ(waits[1].text, "C_WaitForSlotEvent flags=0x1 slot=2 rv=0x00000000");
    EXPECT_EQ(waits[2].text, "C_WaitForSlotEvent flags=0x1 rv=0x00000008");
}

struct WaitCase {
    // The description function adds to a slot that is already described, and wait makes the call
    // under test. The expected code holds while the library runs; after C_Finalize the answer is
    // the same for all cases.
    const char* what;
    std::function<void(TokenDescription&)> description;
    std::function<CK_RV(TokenLibraryBinding&)> wait;
    CK_RV expected;
};

// Only the result code matters to the callers, so the reported slot is dropped.
CK_RV WaitWithoutBlocking(TokenLibraryBinding& p) {
    CK_SLOT_ID slot;
    return p.C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr);
}

TEST_F(Presence, WaitForSlotEventAnswersOnlyWhatTheDescriptionOffers) {
    const WaitCase cases[] = {
        {"no slot-events line", [](TokenDescription&) {}, WaitWithoutBlocking,
         CKR_FUNCTION_NOT_SUPPORTED},
        {"slot-events no", [](TokenDescription& d) { d.SlotEvents(false); }, WaitWithoutBlocking,
         CKR_FUNCTION_NOT_SUPPORTED},
        {"slot-events yes", [](TokenDescription& d) { d.SlotEvents(); }, WaitWithoutBlocking,
         CKR_OK},
        {"no slot pointer", [](TokenDescription& d) { d.SlotEvents(); },
         [](TokenLibraryBinding& p) {
             return p.C_WaitForSlotEvent(CKF_DONT_BLOCK, nullptr, nullptr);
         },
         CKR_ARGUMENTS_BAD},
        {"an injected fault",
         [](TokenDescription& d) {
             d.SlotEvents().Fault("C_WaitForSlotEvent", "CKR_DEVICE_ERROR");
         },
         WaitWithoutBlocking, CKR_DEVICE_ERROR},
    };
    for (const auto& c : cases) {
        TokenDescription d;
        d.Slot(1).PresentWhen("card1").Token("One").Line(std::string("# ") + c.what);
        c.description(d);
        ASSERT_EQ(Start(d), CKR_OK) << c.what;
        // The card goes in after Start, so an event is pending and the supported case has
        // something to return.
        Insert("card1");
        EXPECT_EQ(c.wait(p11), c.expected) << c.what;
        // The folder is shared by the cases. A card left in would be present at the next Start and
        // would give that case no event.
        Remove("card1");
        ASSERT_EQ(p11.C_Finalize(nullptr), CKR_OK);
        // The check for an initialised library comes first: even the unsupported, null pointer and
        // injected fault cases now get this code.
        EXPECT_EQ(c.wait(p11), CKR_CRYPTOKI_NOT_INITIALIZED) << c.what;
    }
}

TEST_F(Presence, AFaultyWaitLeavesTheEventForTheNextOne) {
    TokenDescription d;
    // The fault hits the first call only, so the second one shows what the first left behind.
    d.SlotEvents().Fault("C_WaitForSlotEvent", "CKR_DEVICE_ERROR", Calls::Nth(1));
    d.Slot(1).PresentWhen("card1").Token("One");
    ASSERT_EQ(Start(d), CKR_OK);
    Insert("card1");
    EXPECT_EQ(WaitWithoutBlocking(p11), CKR_DEVICE_ERROR);
    // Slot 1 is still reported: a wait that fails does not use up its event.
    EXPECT_EQ(Events(), std::vector<CK_SLOT_ID>{1});
}

TEST_F(Presence, ABlockingWaitEndsWithAnEventOrWithFinalize) {
    TokenDescription d;
    d.SlotEvents();
    d.Slot(1).PresentWhen("card1").Token("One");
    ASSERT_EQ(Start(d), CKR_OK);
    auto wait = [this] {
        CK_SLOT_ID slot = 999;
        // Flags 0 ask for a blocking wait, which returns when there is an event or when the
        // library is finalised.
        CK_RV rv = p11.C_WaitForSlotEvent(0, &slot, nullptr);
        return std::make_pair(rv, slot);
    };
    using std::chrono::seconds;

    // std::launch::async forces a thread of its own. A deferred call would not start until get(),
    // and the card would go in before anyone waited.
    std::future<std::pair<CK_RV, CK_SLOT_ID>> event = std::async(std::launch::async, wait);
    // Gives the other thread time to enter the wait, so that the checks below meet a call that is
    // really blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(NewSlotList(CK_FALSE), std::vector<CK_SLOT_ID>{1}) << "other calls go on meanwhile";
    // A call is journalled when it answers, so a wait still under way has no entry yet.
    EXPECT_TRUE(fixtures::CallsOf(Journal(), "C_WaitForSlotEvent").empty()) << "it waits";
    Insert("card1");
    ASSERT_EQ(event.wait_for(seconds(10)), std::future_status::ready);
    EXPECT_EQ(event.get(), std::make_pair(CKR_OK, CK_SLOT_ID{1}));

    // The first wait used up the event for card1, so this one has nothing to return and blocks
    // until C_Finalize.
    std::future<std::pair<CK_RV, CK_SLOT_ID>> finalised = std::async(std::launch::async, wait);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(p11.C_Finalize(nullptr), CKR_OK);
    ASSERT_EQ(finalised.wait_for(seconds(10)), std::future_status::ready);
    // Only the code is checked, as no event stands behind this answer and the slot means nothing.
    EXPECT_EQ(finalised.get().first, CKR_CRYPTOKI_NOT_INITIALIZED);
}

}  // namespace
}  // namespace token_library_test
