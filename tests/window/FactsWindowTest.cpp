// The second interface's window: the PIN typed and Sign pressed while the
// search runs, the certificate's dates at Sign, the system's viewer, and the
// window that cannot start; its look in each. The original interface's window
// does none of it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "session/Texts.h"
#include "session/window/WindowLook.h"
#include "tests/window/Tables.h"

namespace window_testing {
namespace {

using window::FocusTarget;
using window::LookOf;
using window::Message;
using window::Phase;
using window::WindowLook;
using K = CommandKind;

// An ending is exactly these three commands in this order. CheckBatch in Tables.cpp would let one
// more command stand before kEnd; a comparison with this list does not.
std::vector<K> Ending() {
    return {K::kStop, K::kClearPin, K::kEnd};
}

Event Sign(int line = 0) {
    return Event::Number(EventKind::kSign, line);
}

// The event carries only how many characters the field holds, so Pin(3) after Pin(4) stands for
// one character taken back.
Event Pin(int length) {
    return Event::Number(EventKind::kPinLength, length);
}

Event First(SharedTable table) {
    return Event::Table(EventKind::kTableArrived, std::move(table));
}

// A facts window that searches, shown, with `pin` characters typed.
Window Searching(int pin = 0) {
    Window w = FactsWindow();
    w.Feed(Event::Opened(true));
    w.Feed(Event::Of(EventKind::kShown));
    if (pin > 0) w.Feed(Pin(pin));
    return w;
}

// Feeds the failure and drops its commands, kStopTimer, kStop and kClearPin, so a test that starts
// here sees just what its own event yields.
Window CannotStart(ResultCode code = RC_TOKEN_INIT_FAILED) {
    Window w = Searching(3);
    w.Feed(Event::Failed(EventKind::kSearchFailed, code));
    return w;
}

// Ready with the dated certificate at `now`, four PIN characters typed.
Window ReadyDated(UnixSeconds now, bool allowExpired = false) {
    Window w = FactsWindow(allowExpired);
    // Has to come before Open, because Feed stamps the events with w.now. LookOf is given no time,
    // so what the look says of the validity rests on these stamps.
    w.now = now;
    w.Open(TableOf({{1, kDated}}));
    w.Feed(Pin(4));
    return w;
}

// start is a function, so each test builds its window afresh when it runs, while event is built
// together with the array.
struct Case {
    const char* name;
    std::function<Window()> start;
    Event event;
    Phase phase;
    std::vector<K> commands;
};

// Each row feeds one event to the window that start makes, then gives the phase after it and the
// complete list of commands. An empty list covers both an event that is dropped and one that is
// only remembered, such as the early Sign with four characters. The date rows sit on the edges:
// kDatedUntil still signs, while kDatedUntil + 1 and kDatedFrom - 1 are refused.
const Case kCases[] = {
    {"TypedPinStaysWithTheFirstCertificate",
     [] { return Searching(4); },
     First(TableOf({{1, 0}})),
     Phase::kReady,
     {K::kStopTimer, K::kLookUpPinPad}},
    {"SignWhileSearchingWaitsForReady", [] { return Searching(4); }, Sign(), Phase::kSearching, {}},
    {"SignWithShortPinWhileSearchingIsDropped",
     [] { return Searching(3); },
     Sign(),
     Phase::kSearching,
     {}},
    {"FirstSearchFailureCannotStart",
     [] { return Searching(4); },
     Event::Failed(EventKind::kSearchFailed, RC_TOKEN_INIT_FAILED),
     Phase::kCannotStart,
     {K::kStopTimer, K::kStop, K::kClearPin}},
    {"CloseEndsWithTheSearchsCode", [] { return CannotStart(); }, Event::Of(EventKind::kCancel),
     Phase::kEnded, Ending()},
    {"QuitWhenCannotStartEnds", [] { return CannotStart(); }, Event::Of(EventKind::kHostQuit),
     Phase::kEnded, Ending()},
    {"NoSaveAsWhenCannotStart",
     [] { return CannotStart(); },
     Event::Of(EventKind::kSaveAs),
     Phase::kCannotStart,
     {}},
    {"NoSignWhenCannotStart", [] { return CannotStart(); }, Sign(), Phase::kCannotStart, {}},
    {"WatchFailureAfterTheSearchEndsAtOnce",
     [] {
         // The table has arrived, so the same kSearchFailed that leads to kCannotStart during the
         // search ends the window in one step, with no Close to wait for.
         Window w = FactsWindow();
         w.Open(TableOf({{1, 0}}));
         return w;
     },
     Event::Failed(EventKind::kSearchFailed, RC_SLOT_LIST_FAILED), Phase::kEnded, Ending()},
    {"ExpiredIsRefused",
     [] { return ReadyDated(kDatedUntil + 1); },
     Sign(),
     Phase::kTelling,
     {K::kTell}},
    {"NotYetValidIsRefused",
     [] { return ReadyDated(kDatedFrom - 1); },
     Sign(),
     Phase::kTelling,
     {K::kTell}},
    {"LastSecondSigns",
     [] { return ReadyDated(kDatedUntil); },
     Sign(),
     Phase::kConfirming,
     {K::kReadLastTry}},
    {"ExpiredAllowedSigns",
     [] { return ReadyDated(kDatedUntil + 1, true); },
     Sign(),
     Phase::kConfirming,
     {K::kReadLastTry}},
    {"DetailsShowsTheViewer",
     [] { return ReadyDated(kDatedFrom); },
     Event::Of(EventKind::kDetails),
     Phase::kReady,
     {K::kShowDetails}},
    {"NoDetailsWithoutTheViewer",
     [] {
         Window w = ReadyDated(kDatedFrom);
         // FactsWindow has already answered that there is a viewer; this later answer replaces it.
         w.Feed(Event::Answer(EventKind::kViewerKnown, 0, false));
         return w;
     },
     Event::Of(EventKind::kDetails),
     Phase::kReady,
     {}},
    {"NoDetailsWhileSearching",
     [] { return Searching(); },
     Event::Of(EventKind::kDetails),
     Phase::kSearching,
     {}},
};

class FactsTransition : public ::testing::TestWithParam<Case> {};

TEST_P(FactsTransition, GivesThePhaseAndCommands) {
    Window w = GetParam().start();
    // Kinds feeds the event, so it has to run before the phase is read. The feed also runs
    // CheckBatch and CheckEntries, so a row can fail on a rule it does not spell out.
    EXPECT_EQ(w.Kinds(GetParam().event), GetParam().commands);
    EXPECT_EQ(w.state.phase, GetParam().phase);
}

// gtest makes the test's name from this string, so the name of a row must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Events, FactsTransition, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The original interface's window takes no PIN and no Sign while it
// searches, signs with a certificate out of its dates, and ends at once when
// the search fails.
TEST(OriginalWindow, KeepsItsWays) {
    Window searching;
    searching.Feed(Event::Opened(true));
    searching.Feed(Pin(4));
    EXPECT_TRUE(searching.Feed(Sign()).empty());
    // For this table the facts window gives only kStopTimer and kLookUpPinPad. The kClearPin
    // between them is what keeps the four characters from outliving the search.
    EXPECT_EQ(searching.Kinds(First(TableOf({{1, 0}}))),
              (std::vector<K>{K::kStopTimer, K::kClearPin, K::kLookUpPinPad}));
    EXPECT_EQ(searching.Kinds(Event::Failed(EventKind::kSearchFailed, RC_TOKEN_INIT_FAILED)),
              Ending());

    Window expired;
    // One second past the end, as in ExpiredIsRefused; there Sign gives kTell, here it goes on to
    // kReadLastTry.
    expired.now = kDatedUntil + 1;
    expired.Open(TableOf({{1, kDated}}));
    expired.Feed(Pin(4));
    EXPECT_EQ(expired.Kinds(Sign()), std::vector<K>{K::kReadLastTry});
}

// The early Sign is only remembered. The table alone does not release it, as it is not yet known
// whether the PIN comes from the field or from a pad. The pad's answer does, and from there it
// runs as a normal Sign: kReadLastTry, then kPauseWatch and kStartSigning.
TEST(EnterBeforeReady, SignsOnceThePinPadIsKnown) {
    Window w = Searching(4);
    ASSERT_TRUE(w.Feed(Sign()).empty());
    std::vector<Command> ready = w.Feed(First(TableOf({{1, 0}})));
    EXPECT_EQ(w.state.phase, Phase::kReady);
    EXPECT_EQ(w.state.pinLength, 4);
    ASSERT_EQ(KindsOf(ready), (std::vector<K>{K::kStopTimer, K::kLookUpPinPad}));
    // Built by hand, since AnswerPinPad drops the commands that its answer yields, and those are
    // what is checked here.
    Event pad = Event::Answer(EventKind::kPinPadKnown, 0, false);
    // The answer carries the table of its question. ready[1] is the kLookUpPinPad, which the
    // ASSERT above makes sure of.
    pad.table = ready[1].table;
    EXPECT_EQ(w.Kinds(pad), std::vector<K>{K::kReadLastTry});
    EXPECT_EQ(w.state.phase, Phase::kConfirming);
    // False means it is not the last try, so no question is put to the signer and signing starts
    // at once.
    EXPECT_EQ(w.Kinds(Event::Answer(EventKind::kLastTryKnown, 0, false)),
              (std::vector<K>{K::kPauseWatch, K::kStartSigning}));
    EXPECT_TRUE(w.Feed(pad).empty()) << "a late answer signs nothing again";
}

// A reader with its own PIN pad: what was typed is wiped, and the pad asked.
TEST(EnterBeforeReady, OnAPinPadReaderWipesTheFieldAndSignsOnThePad) {
    Window w = Searching(4);
    w.Feed(Sign());
    std::vector<Command> ready = w.Feed(First(TableOf({{1, 0}})));
    Event pad = Event::Answer(EventKind::kPinPadKnown, 0, true);
    pad.table = ready.back().table;
    EXPECT_EQ(w.Kinds(pad), (std::vector<K>{K::kClearPin, K::kReadLastTry}));
    // Length 0 is too short for a typed PIN, yet the pending Sign has gone on: with a pad the
    // field's length does not count.
    EXPECT_EQ(w.state.pinLength, 0);
}

// Where the signer has not seen what Sign would sign with, it signs nothing.
TEST(EnterBeforeReady, IsDroppedWithSeveralCertificatesNoCardOrAShorterPin) {
    // Each then takes over a window with four characters typed and a Sign pending, and brings it
    // to Ready by a way that must drop the Sign.
    const struct {
        const char* name;
        std::function<void(Window&)> then;
    } cases[] = {{"several",
                  [](Window& w) {
                      w.Open(TableOf({{1, 0}, {2, 1}}));
                  }},
                 {"no card yet, then one",
                  [](Window& w) {
                      // The empty table ends the search with nothing to sign with. The card then
                      // comes as kTableChanged and its pad question is answered, the point at
                      // which a Sign still pending would go on.
                      w.Feed(First(TableOf({})));
                      w.AnswerPinPad(
                          w.Feed(Event::Table(EventKind::kTableChanged, TableOf({{1, 0}}))), false);
                  }},
                 {"a character taken back", [](Window& w) {
                      // Down to 3 and back to 4: the length is enough again when the table
                      // arrives, so it is the step down that must drop the Sign.
                      w.Feed(Pin(3));
                      w.Feed(Pin(4));
                      w.AnswerPinPad(w.Feed(First(TableOf({{1, 0}}))), false);
                  }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w = Searching(4);
        w.Feed(Sign());
        // Without this the EXPECT_FALSE below would also pass for a Sign that was never
        // remembered.
        ASSERT_TRUE(w.state.signPending);
        c.then(w);
        EXPECT_EQ(w.state.phase, Phase::kReady);
        EXPECT_FALSE(w.state.signPending);
    }
}

TEST(Validity, RefusalTellsTheDateAndLeavesThePin) {
    Window expired = ReadyDated(kDatedUntil + 1);
    std::vector<Command> told = expired.Feed(Sign());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].message, Message::kCertificateExpired);
    EXPECT_TRUE(told[0].answered);
    EXPECT_EQ(told[0].date.year, 2030);
    // kBoxClosed is the reply to the kTell box and leads from kTelling back to kReady without a
    // command.
    EXPECT_TRUE(expired.Feed(Event::Of(EventKind::kBoxClosed)).empty());
    EXPECT_EQ(expired.state.phase, Phase::kReady);
    EXPECT_EQ(expired.state.pinLength, 4);

    Window early = ReadyDated(kDatedFrom - 1);
    told = early.Feed(Sign());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].message, Message::kCertificateNotYetValid);
    EXPECT_EQ(told[0].date.year, 2020) << "the first day it is valid";

    // Refused before the PIN: none makes it usable.
    Window noPin = ReadyDated(kDatedUntil + 1);
    // Takes the length from 4 to 0. The refusal stays the same, so the dates are judged before the
    // length.
    noPin.Feed(Pin(0));
    told = noPin.Feed(Sign());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].message, Message::kCertificateExpired);
}

// Judged at Sign, at the time it comes.
TEST(Validity, TheTimeOfSignCounts) {
    Window w = ReadyDated(kDatedFrom - 10);
    Event later = Sign();
    // Feed stamps an event only where now is 0, so this time is kept and w.now, 10 seconds before
    // the start, is not used. The window was opened too early, but Sign comes 10 seconds inside
    // the dates.
    later.now = kDatedFrom + 10;
    EXPECT_EQ(w.Kinds(later), std::vector<K>{K::kReadLastTry});
}

TEST(CannotStart, LateEventsDoNothingAfterClose) {
    // Another code than the default of CannotStart, so the checks of result show that the
    // failure's own code is kept.
    Window w = CannotStart(RC_SLOT_LIST_FAILED);
    ASSERT_EQ(w.Kinds(Event::Of(EventKind::kCancel)), Ending());
    EXPECT_EQ(w.state.result, RC_SLOT_LIST_FAILED);
    // Each of these yields commands in some other phase. After the end they must neither bring a
    // second kEnd nor change result.
    for (const Event& late : {First(TableOf({{1, 0}})), Sign(), Event::Of(EventKind::kCancel),
                              Event::Of(EventKind::kDetails), Event::Of(EventKind::kHostQuit)})
        EXPECT_TRUE(w.Feed(late).empty());
    EXPECT_EQ(w.state.result, RC_SLOT_LIST_FAILED);
}

// Look ----------------------------------------------------------------------

TEST(FactsLook, SearchingTakesThePinAndSign) {
    // No tick is fed, so Cancel is still disabled; in LookTest.cpp one tick is too few for it and
    // thirty are enough.
    Window w = Searching();
    WindowLook look = LookOf(w.state);
    EXPECT_TRUE(look.progress.visible);
    EXPECT_TRUE(look.pin.enabled);
    EXPECT_EQ(look.focus, FocusTarget::kPin);
    EXPECT_GT(look.focusRequest, 0) << "placed once the window is on the screen";
    EXPECT_FALSE(look.sign.enabled);
    EXPECT_FALSE(look.cancel.enabled);
    EXPECT_FALSE(look.facts.area.visible);
    EXPECT_EQ(look.pinGroup, texts::kPinWhileSearching);
    w.Feed(Pin(4));
    EXPECT_TRUE(LookOf(w.state).sign.enabled);
    w.Feed(Sign());
    // A WindowLook is made from the state at one moment, so it has to be taken again after an
    // event.
    look = LookOf(w.state);
    EXPECT_FALSE(look.sign.enabled) << "pressed: it waits for the certificate";
    EXPECT_EQ(look.pinGroup, texts::kPinSignsOnceFound);
}

TEST(FactsLook, TextNotShownTakesNoPin) {
    Window w = FactsWindow();
    w.Feed(Event::Opened(false));
    EXPECT_FALSE(LookOf(w.state).pin.enabled);
}

TEST(FactsLook, CannotStartOffersOnlyCloseAndSaysWhy) {
    const struct {
        ResultCode code;
        const char* notice;
    } cases[] = {{RC_TOKEN_INIT_FAILED, texts::kNoTokenLibrary},
                 {RC_SLOT_LIST_FAILED, texts::kReadersNotListed},
                 {RC_SLOT_INFO_FAILED, texts::kReaderFault},
                 {RC_OPEN_SESSION_FAILED, texts::kCardNotOpened},
                 {RC_WORKER_FAILED, texts::kSearchFailed}};
    for (const auto& c : cases) {
        Window w = CannotStart(c.code);
        WindowLook look = LookOf(w.state);
        EXPECT_STREQ(look.notice, c.notice) << c.code;
        EXPECT_EQ(look.noticeCode, c.code);
        EXPECT_EQ(std::string(look.cancelLabel), texts::kClose);
        EXPECT_TRUE(look.cancel.enabled);
        // Cancel is left out of this list: under the label Close it is the one control that must
        // work.
        for (const window::ControlLook* other :
             {&look.pin, &look.sign, &look.saveAs, &look.certificateList, &look.facts.details})
            EXPECT_FALSE(other->enabled);
        EXPECT_FALSE(look.progress.visible);
        EXPECT_EQ(look.focus, FocusTarget::kCancel);
        w.Feed(Event::Of(EventKind::kCancel));
        EXPECT_STREQ(LookOf(w.state).notice, c.notice) << "the ended window says it still";
    }
}

TEST(FactsLook, ReadyShowsTheChosenCertificatesFacts) {
    // One second too late, yet the window is Ready and shows the facts: the dates stop Sign, not
    // the display.
    Window w = ReadyDated(kDatedUntil + 1);
    WindowLook look = LookOf(w.state);
    EXPECT_TRUE(look.facts.area.visible);
    EXPECT_TRUE(look.facts.details.enabled);
    EXPECT_EQ(look.facts.facts.holder, "Dee");
    EXPECT_EQ(look.facts.facts.validity, Validity::kExpired);
    // The fixture's key is made on prime256v1, another name of the curve P-256.
    EXPECT_EQ(look.facts.facts.key, "EC P-256");
    EXPECT_EQ(std::string(look.cancelLabel), texts::kCancel);

    w.Feed(Event::Answer(EventKind::kViewerKnown, 0, false));
    EXPECT_FALSE(LookOf(w.state).facts.details.enabled) << "no viewer";
}

TEST(FactsLook, NoFactsWithoutAChoiceOrInTheOriginalWindow) {
    Window several = FactsWindow();
    several.Open(TableOf({{1, 0}, {2, 1}}));
    // Slot 1 goes and slot 3 comes. Two entries are left and neither is picked, so chosen is -1
    // and there is no certificate whose facts could be shown.
    several.Feed(Event::Table(EventKind::kTableChanged, TableOf({{2, 1}, {3, 2}})));
    ASSERT_EQ(several.state.chosen, -1);
    EXPECT_FALSE(LookOf(several.state).facts.area.visible);

    Window original;
    original.Open(TableOf({{1, 0}}));
    EXPECT_FALSE(LookOf(original.state).facts.area.visible);
    EXPECT_EQ(LookOf(original.state).notice, nullptr);
}

TEST(FactsLook, DetailsCannotBePressedWhileSigning) {
    // kDatedFrom is the first valid second, so Sign passes and the phase can reach kSigning.
    Window w = ReadyDated(kDatedFrom);
    w.Feed(Sign());
    w.Feed(Event::Answer(EventKind::kLastTryKnown, 0, false));
    ASSERT_EQ(w.state.phase, Phase::kSigning);
    WindowLook look = LookOf(w.state);
    EXPECT_TRUE(look.facts.area.visible);
    EXPECT_FALSE(look.facts.details.enabled);
    // The disabled button is not enough: the event itself must yield nothing too.
    EXPECT_TRUE(w.Feed(Event::Of(EventKind::kDetails)).empty());
}

}  // namespace
}  // namespace window_testing
