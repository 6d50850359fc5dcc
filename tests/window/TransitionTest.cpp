// The signing window's transition: for each phase and event the next phase
// and the commands; then the sequences a signer and the readers make.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/window/Tables.h"

namespace window_testing {
namespace {

using window::Message;
using window::Phase;
using K = CommandKind;

// The code the failure events carry. EveryLateEventDoesNothing looks for it in state.result after
// each late event, so it has to differ from the codes other late events bring, such as RC_OK and
// RC_PIN_LOCKED, or an overwritten result would go unseen.
constexpr ResultCode kSlotListFailed = RC_SLOT_LIST_FAILED;

SharedTable One() {
    return TableOf({{1, 0}});
}
SharedTable Two() {
    return TableOf({{1, 0}, {2, 1}});
}

// The windows each case starts from.
Window Searching() {
    // No table is fed, so the search is still unanswered and the window stays in kSearching.
    Window w;
    w.Feed(Event::Opened(true));
    return w;
}
// An empty first table is no failure: the search has ended, and the window waits for a card to
// come.
Window Waiting() {
    Window w;
    w.Open(TableOf({}));
    return w;
}
// The length is fed after Open because the first table's commands include kClearPin. The cases
// below use three lengths: 4 is enough to sign, 3 does nothing, and 0 brings a box.
Window ReadyOne(int pinLength = 4) {
    Window w;
    w.Open(One());
    w.Feed(Event::Number(EventKind::kPinLength, pinLength));
    return w;
}
// Two entries and a PIN of 4, so that what a case shows comes from the line it signs with or
// selects, not from the PIN.
Window ReadyTwo() {
    Window w;
    w.Open(Two());
    w.Feed(Event::Number(EventKind::kPinLength, 4));
    return w;
}
// kSign has only led to kReadLastTry; the token's answer is still to come and no question is open.
Window Confirming() {
    Window w = ReadyOne();
    w.Feed(Event::Of(EventKind::kSign));
    return w;
}
// The token said that one try is left, so the question is open. The phase is kConfirming, as in
// Confirming(): the two differ only in which answer the window waits for.
Window Asking() {
    Window w = Confirming();
    w.Feed(Event::Answer(EventKind::kLastTryKnown, 0, true));
    return w;
}
// More than one try is left, so signing starts with no question, and the watch is paused along
// with it.
Window Signing() {
    Window w = Confirming();
    w.Feed(Event::Answer(EventKind::kLastTryKnown, 0, false));
    return w;
}
// Signing with an empty PIN opens a box; the window stays in kTelling until kBoxClosed.
Window Telling() {
    Window w = ReadyOne(0);
    w.Feed(Event::Of(EventKind::kSign));
    return w;
}

// The start is a function, not a window, so each test gets a fresh one and no case sees the state
// another left behind.
struct Case {
    const char* name;
    std::function<Window()> start;
    Event event;
    Phase phase;
    std::vector<CommandKind> commands;
};

// Cancel, a host quit, a failure and a finished signature share these kinds. The table compares
// kinds only; the result code is checked in tests of their own.
std::vector<K> Ending() {
    return {K::kStop, K::kClearPin, K::kEnd};
}
// The box comes after kClearPin, so no PIN is held while it is open, and before kEnd.
// TellsThenEndsWithTheCode relies on these places: index 2 is the box, index 3 the end.
std::vector<K> EndingWithBox() {
    return {K::kStop, K::kClearPin, K::kTell, K::kEnd};
}

// The line is the one selected in the list at the moment of signing; -1 stands for none.
Event Sign(int line = 0) {
    return Event::Number(EventKind::kSign, line);
}

// The array is built before main runs, and with it the tables inside its events, so TableOf has to
// work during static initialisation. The start functions run only inside the tests.
const Case kCases[] = {
    {"OpenedStartsTheSearch",
     [] { return Window(); },
     Event::Opened(true),
     Phase::kSearching,
     {K::kStartSearch}},
    {"FirstTableOfOneIsReady",
     Searching,
     Event::Table(EventKind::kTableArrived, One()),
     Phase::kReady,
     {K::kStopTimer, K::kClearPin, K::kLookUpPinPad}},
    {"EmptyFirstTableWaits",
     Searching,
     Event::Table(EventKind::kTableArrived, TableOf({})),
     Phase::kWaiting,
     {K::kStopTimer, K::kClearPin}},
    {"SearchFailureEnds", Searching, Event::Failed(EventKind::kSearchFailed, kSlotListFailed),
     Phase::kEnded, Ending()},
    {"NoSearchThreadEndsTelling", Searching, Event::Of(EventKind::kSearchNotStarted), Phase::kEnded,
     EndingWithBox()},
    {"CancelWhileSearchingIsRefused",
     Searching,
     Event::Of(EventKind::kCancel),
     Phase::kSearching,
     {}},
    {"SignWhileSearchingIsRefused", Searching, Sign(), Phase::kSearching, {}},
    {"SaveAsWhileSearching",
     Searching,
     Event::Of(EventKind::kSaveAs),
     Phase::kSearching,
     {K::kSaveAs}},
    {"UnreadableCertificateIsTold",
     Searching,
     Event::Unreadable(3, RC_INVALID_CERTIFICATE),
     Phase::kSearching,
     {K::kTell}},
    {"QuitWhileSearchingEnds", Searching, Event::Of(EventKind::kHostQuit), Phase::kEnded, Ending()},
    {"CancelWhileWaiting", Waiting, Event::Of(EventKind::kCancel), Phase::kEnded, Ending()},
    {"CardComesToWaitingWindow",
     Waiting,
     Event::Table(EventKind::kTableChanged, One()),
     Phase::kReady,
     {K::kClearPin, K::kLookUpPinPad}},
    {"SignWhileWaitingIsRefused", Waiting, Sign(), Phase::kWaiting, {}},
    {"SignAsksTheCounterFirst",
     [] { return ReadyOne(); },
     Sign(),
     Phase::kConfirming,
     {K::kReadLastTry}},
    {"SignWithoutPinTells", [] { return ReadyOne(0); }, Sign(), Phase::kTelling, {K::kTell}},
    {"SignWithTooShortPinDoesNothing", [] { return ReadyOne(3); }, Sign(), Phase::kReady, {}},
    {"SignWithNoLineChosenTells", ReadyTwo, Sign(-1), Phase::kTelling, {K::kTell}},
    {"SelectionChangesTheEntry",
     ReadyTwo,
     Event::Number(EventKind::kSelection, 1),
     Phase::kReady,
     {K::kClearPin, K::kLookUpPinPad}},
    {"CancelWhenReady", [] { return ReadyOne(); }, Event::Of(EventKind::kCancel), Phase::kEnded,
     Ending()},
    {"FailureWhenReadyEnds", [] { return ReadyOne(); }, Event::Of(EventKind::kFailure),
     Phase::kEnded, Ending()},
    {"WatchFailureWhenReadyEnds", [] { return ReadyOne(); },
     Event::Failed(EventKind::kSearchFailed, kSlotListFailed), Phase::kEnded, Ending()},
    {"LastTryLeftIsAsked",
     Confirming,
     Event::Answer(EventKind::kLastTryKnown, 0, true),
     Phase::kConfirming,
     {K::kAskLastTry}},
    {"NoLastTrySigns",
     Confirming,
     Event::Answer(EventKind::kLastTryKnown, 0, false),
     Phase::kSigning,
     {K::kPauseWatch, K::kStartSigning}},
    {"YesSigns",
     Asking,
     Event::Answer(EventKind::kLastTryAnswered, 0, true),
     Phase::kSigning,
     {K::kPauseWatch, K::kStartSigning}},
    {"NoKeepsTheCard",
     Asking,
     Event::Answer(EventKind::kLastTryAnswered, 0, false),
     Phase::kReady,
     {K::kClearPin}},
    {"WatchFailureWhileAskingEnds", Asking,
     Event::Failed(EventKind::kSearchFailed, kSlotListFailed), Phase::kEnded, Ending()},
    {"CancelWhileAskingIsRefused", Asking, Event::Of(EventKind::kCancel), Phase::kConfirming, {}},
    {"TableWhileAskingWaits",
     Asking,
     Event::Table(EventKind::kTableChanged, Two()),
     Phase::kConfirming,
     {}},
    {"SignedEnds", Signing, Event::SignDone({SigningEnd::kFinished, RC_OK}), Phase::kEnded,
     Ending()},
    {"SignFailureEnds", Signing, Event::SignDone({SigningEnd::kFinished, RC_SIGN_FAILED}),
     Phase::kEnded, Ending()},
    {"BlockedPinEndsTelling", Signing, Event::SignDone({SigningEnd::kPinBlocked, RC_PIN_LOCKED}),
     Phase::kEnded, EndingWithBox()},
    {"RejectedPinTells",
     Signing,
     Event::SignDone({SigningEnd::kPinRejected, RC_PIN_INCORRECT}),
     Phase::kTelling,
     {K::kClearPin, K::kTell}},
    {"NoSignThreadEndsTelling", Signing, Event::Of(EventKind::kSignNotStarted), Phase::kEnded,
     EndingWithBox()},
    {"UnreadablePinEnds", Signing, Event::Of(EventKind::kPinUnreadable), Phase::kEnded, Ending()},
    {"CancelWhileSigningIsRefused", Signing, Event::Of(EventKind::kCancel), Phase::kSigning, {}},
    {"SaveAsWhileSigningIsRefused", Signing, Event::Of(EventKind::kSaveAs), Phase::kSigning, {}},
    {"QuitWhileSigningEnds", Signing, Event::Of(EventKind::kHostQuit), Phase::kEnded, Ending()},
    {"TableWhileSigningWaits",
     Signing,
     Event::Table(EventKind::kTableChanged, Two()),
     Phase::kSigning,
     {}},
    {"BoxClosedIsReadyAgain", Telling, Event::Of(EventKind::kBoxClosed), Phase::kReady, {}},
};

class Transition : public ::testing::TestWithParam<Case> {};

TEST_P(Transition, GivesThePhaseAndCommands) {
    Window w = GetParam().start();
    // Kinds feeds the event, so it has to come before the phase is read.
    EXPECT_EQ(w.Kinds(GetParam().event), GetParam().commands);
    EXPECT_EQ(w.state.phase, GetParam().phase);
}

// The case name becomes the end of the test's name, as in
// Events/Transition.GivesThePhaseAndCommands/YesSigns. GoogleTest needs these names unique and
// without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Events, Transition, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every event there is, each in a form a late arrival could take.
std::vector<Event> EveryEvent() {
    // The list is kept by hand: a new EventKind is tried only once it is added here. kSignDone
    // stands twice because a late success could replace the result with RC_OK, while a late
    // blocked PIN could bring a box.
    std::vector<Event> events = {Event::Opened(true),
                                 Event::Of(EventKind::kShown),
                                 Event::Of(EventKind::kTick),
                                 Event::Table(EventKind::kTableArrived, One()),
                                 Event::Table(EventKind::kTableChanged, Two()),
                                 Event::Failed(EventKind::kSearchFailed, kSlotListFailed),
                                 Event::Of(EventKind::kSearchNotStarted),
                                 Event::Unreadable(1, RC_INVALID_CERTIFICATE),
                                 Event::Number(EventKind::kPinLength, 6),
                                 Event::Number(EventKind::kSelection, 1),
                                 Event::Answer(EventKind::kPinPadKnown, 0, true),
                                 Sign(),
                                 Event::Answer(EventKind::kLastTryKnown, 0, false),
                                 Event::Answer(EventKind::kLastTryAnswered, 0, true),
                                 Event::Of(EventKind::kBoxClosed),
                                 Event::SignDone({SigningEnd::kFinished, RC_OK}),
                                 Event::SignDone({SigningEnd::kPinBlocked, RC_PIN_LOCKED}),
                                 Event::Of(EventKind::kSignNotStarted),
                                 Event::Of(EventKind::kPinUnreadable),
                                 Event::Of(EventKind::kSaveAs),
                                 Event::Of(EventKind::kCancel),
                                 Event::Of(EventKind::kHostQuit),
                                 Event::Of(EventKind::kFailure)};
    return events;
}

// After an ending nothing but the ending's own is carried out, whatever comes
// late: no login, no signature, no box, no second ending.
TEST(Ended, EveryLateEventDoesNothing) {
    // The starts share one function type, as the braces need; ReadyOne takes a parameter and would
    // not fit among them.
    for (auto start : {Searching, Waiting, Asking, Signing}) {
        Window w = start();
        ASSERT_EQ(w.Kinds(Event::Failed(EventKind::kSearchFailed, kSlotListFailed)), Ending());
        // One window takes all the late events in a row, so a change that one of them made unseen
        // would still be there for those after it.
        for (const Event& late : EveryEvent()) {
            EXPECT_TRUE(w.Feed(late).empty()) << "event " << static_cast<int>(late.kind);
            EXPECT_EQ(w.state.phase, Phase::kEnded);
            EXPECT_EQ(w.state.result, kSlotListFailed) << "the first ending's code stays";
        }
    }
}

// The review's case: the watch ends the session while the last-try question
// is open; the signer's Yes comes after, and leads to no login.
TEST(Ended, YesAfterTheWatchEndedStartsNoAttempt) {
    // Without the failure in between, the same Yes gives kPauseWatch and kStartSigning, as the
    // case YesSigns shows.
    Window w = Asking();
    w.Feed(Event::Failed(EventKind::kSearchFailed, RC_SLOT_LIST_FAILED));
    EXPECT_TRUE(w.Feed(Event::Answer(EventKind::kLastTryAnswered, 0, true)).empty());
}

// The start command carries both the line and the table, since a line number means something only
// within the table it was chosen from.
TEST(Sign, StartsWithTheChosenEntryOfTheTableShown) {
    Window w;
    w.Open(Two());
    // The selection goes first: changing the line gives kClearPin, so a PIN entered before it
    // would be lost.
    w.Feed(Event::Number(EventKind::kSelection, 1));
    w.Feed(Event::Number(EventKind::kPinLength, 4));
    const SharedTable shown = w.state.table;
    w.Feed(Sign(1));
    std::vector<Command> commands = w.Feed(Event::Answer(EventKind::kLastTryKnown, 1, false));
    // Stops the test here if the batch is short, as the lines below index into it. Index 0 is
    // kPauseWatch, index 1 the start.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1].kind, K::kStartSigning);
    EXPECT_EQ(commands[1].entry, 1);
    EXPECT_EQ(commands[1].table, shown);
}

// A table that comes while the question is open waits, and is shown once the
// signer has answered No; the chosen certificate, still in, stays chosen.
TEST(LastTry, TableThatCameMeanwhileIsShownAfterNo) {
    Window w;
    w.Open(Two());
    w.Feed(Event::Number(EventKind::kSelection, 1));
    w.Feed(Event::Number(EventKind::kPinLength, 4));
    w.Feed(Sign(1));
    w.Feed(Event::Answer(EventKind::kLastTryKnown, 1, true));
    const SharedTable three = TableOf({{1, 0}, {2, 1}, {3, 2}});
    const SharedTable moved = TableOf({{2, 1}, {3, 2}});
    w.Feed(Event::Table(EventKind::kTableChanged, three));
    w.Feed(Event::Table(EventKind::kTableChanged, moved));
    EXPECT_EQ(w.state.table->size(), 2u) << "the entry asked about is still the one shown";
    w.Feed(Event::Answer(EventKind::kLastTryAnswered, 1, false));
    EXPECT_EQ(w.state.phase, Phase::kReady);
    EXPECT_EQ(w.state.table, moved) << "the newest table";
    EXPECT_EQ(w.state.chosen, 0) << "the same certificate, now the first line";
}

// No PIN length is fed. On a token without a pad the same Sign would open a box, as in
// SignWithoutPinTells; here it goes on to the question about the tries.
TEST(PinPad, SignsWithoutAPinAndLabelsThePad) {
    Window w;
    w.Open(One(), true);
    EXPECT_TRUE(w.state.pinPad);
    EXPECT_TRUE(window::MaySign(w.state));
    EXPECT_EQ(w.Kinds(Sign()), std::vector<K>{K::kReadLastTry});
}

// A pin-pad answer that no longer fits the choice (the signer picked another
// line meanwhile) is not taken.
TEST(PinPad, AnswerForAnotherEntryIsDropped) {
    Window w;
    w.Open(Two());
    Event late = Event::Answer(EventKind::kPinPadKnown, 0, true);
    late.table = w.state.table;
    w.Feed(Event::Number(EventKind::kSelection, 1));
    w.Feed(late);
    EXPECT_FALSE(w.state.pinPad);
    // Now the line fits but the table does not. It has the same entries as the one shown, yet it
    // was built anew, so equal contents do not make an answer valid.
    late.number = 1;
    late.table = TableOf({{1, 0}, {2, 1}});
    w.Feed(late);
    EXPECT_FALSE(w.state.pinPad) << "an answer about another table";
}

// Signing() paused the watch, so closing this box also gives kResumeWatch. In
// BoxClosedIsReadyAgain no signing had begun, and closing the box gives no command.
TEST(Retry, RejectedPinGoesBackToReadyAfterTheBox) {
    Window w = Signing();
    std::vector<Command> told =
        w.Feed(Event::SignDone({SigningEnd::kPinRejected, RC_PIN_INCORRECT}));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].message, Message::kPinNotValid);
    // True here, where the window goes on with kBoxClosed; false for the blocked PIN's box, which
    // kEnd follows in the same batch.
    EXPECT_TRUE(told[1].answered);
    // The table comes while the box is open and is held until it closes. Slot 1 still has
    // certificate 0, so the choice survives the change.
    w.Feed(Event::Table(EventKind::kTableChanged, TableOf({{1, 0}, {4, 2}})));
    EXPECT_EQ(w.Kinds(Event::Of(EventKind::kBoxClosed)),
              (std::vector<K>{K::kClearPin, K::kLookUpPinPad, K::kResumeWatch}))
        << "the held table keeps the chosen certificate; its PIN pad is asked again";
    EXPECT_EQ(w.state.phase, Phase::kReady);
    EXPECT_EQ(w.state.table->size(), 2u);
    // kLookUpPinPad was given again just now and no kPinPadKnown has been fed since.
    EXPECT_TRUE(w.state.fieldGreyed);
    EXPECT_EQ(w.state.pinLength, 0);
}

// The batch is kStop, kClearPin, kTell, kEnd; the token's code travels with the last.
TEST(Blocked, TellsThenEndsWithTheCode) {
    Window w = Signing();
    std::vector<Command> commands =
        w.Feed(Event::SignDone({SigningEnd::kPinBlocked, RC_PIN_LOCKED}));
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[2].message, Message::kPinBlocked);
    EXPECT_FALSE(commands[2].answered);
    EXPECT_EQ(commands[3].code, RC_PIN_LOCKED);
}

// The live list: a card comes to a waiting window, goes while chosen, comes
// back; a second card beside the chosen one leaves the choice and the PIN.
TEST(LiveList, CardComesGoesAndComesBack) {
    Window w = Waiting();
    EXPECT_EQ(w.state.phase, Phase::kWaiting);
    // The new card's PIN-pad question is answered before a PIN is entered, as it would be with a
    // real token.
    w.AnswerPinPad(w.Feed(Event::Table(EventKind::kTableChanged, One())), false);
    EXPECT_EQ(w.state.phase, Phase::kReady);
    EXPECT_EQ(w.state.chosen, 0);
    EXPECT_TRUE(w.state.focusUnlessMoved);
    w.Feed(Event::Number(EventKind::kPinLength, 4));

    EXPECT_TRUE(w.Feed(Event::Table(EventKind::kTableChanged, TableOf({{1, 0}, {2, 1}}))).empty())
        << "a second card: the choice and the PIN stay";
    EXPECT_EQ(w.state.chosen, 0);
    EXPECT_EQ(w.state.pinLength, 4);

    // With a single entry left there is no doubt which is meant, so it is chosen at once.
    // ChosenLineGoneFromSeveralChoosesNothing shows the other outcome.
    EXPECT_EQ(w.Kinds(Event::Table(EventKind::kTableChanged, TableOf({{2, 1}}))),
              (std::vector<K>{K::kClearPin, K::kLookUpPinPad}))
        << "the chosen card went: its PIN is wiped, the one left is chosen";
    EXPECT_EQ(w.state.pinLength, 0);

    EXPECT_EQ(w.Kinds(Event::Table(EventKind::kTableChanged, TableOf({}))),
              std::vector<K>{K::kClearPin});
    EXPECT_EQ(w.state.phase, Phase::kWaiting);
    EXPECT_EQ(w.state.chosen, -1);

    // Nothing was chosen before this table, so its first line is taken although there are two.
    w.Feed(Event::Table(EventKind::kTableChanged, TableOf({{1, 0}, {2, 1}})));
    EXPECT_EQ(w.state.phase, Phase::kReady);
    EXPECT_EQ(w.state.chosen, 0);
}

// Slot 2 was chosen and goes, leaving slots 1 and 3. Picking one of them could sign with a
// certificate the signer never chose, so the choice is -1, and with no entry to ask about there is
// no kLookUpPinPad.
TEST(LiveList, ChosenLineGoneFromSeveralChoosesNothing) {
    Window w;
    w.Open(TableOf({{1, 0}, {2, 1}, {3, 2}}));
    w.Feed(Event::Number(EventKind::kSelection, 1));
    EXPECT_EQ(w.Kinds(Event::Table(EventKind::kTableChanged, TableOf({{1, 0}, {3, 2}}))),
              std::vector<K>{K::kClearPin});
    EXPECT_EQ(w.state.chosen, -1);
    EXPECT_FALSE(window::MaySign(w.state));
}

// An entry is its slot and its certificate together. Certificate 0 moves from slot 1 to slot 5,
// which counts as the chosen entry going, and with two lines left none is chosen.
TEST(LiveList, SameCertificateInAnotherSlotIsAnotherEntry) {
    Window w;
    w.Open(TableOf({{1, 0}, {2, 1}}));
    w.Feed(Event::Table(EventKind::kTableChanged, TableOf({{5, 0}, {2, 1}})));
    EXPECT_EQ(w.state.chosen, -1);
}

// If the limit were 3, Cancel would be refused after ticks 1 and 2 and taken after tick 3. The
// refused ones must not disturb the count, or the last would be refused too.
TEST(Search, CancelIsOfferedOnlyAfterTheSearchHasNotAnsweredForAWhile) {
    Window w = Searching();
    for (int second = 1; second < window::kSearchLeaveSeconds; ++second) {
        w.Feed(Event::Of(EventKind::kTick));
        EXPECT_TRUE(w.Feed(Event::Of(EventKind::kCancel)).empty()) << second << " s";
    }
    w.Feed(Event::Of(EventKind::kTick));
    EXPECT_EQ(w.Kinds(Event::Of(EventKind::kCancel)), Ending());
    EXPECT_EQ(w.state.result, RC_CANCELLED);
}

// Opened(false) says that the text could not be shown. The box waits for kShown, and the search
// goes on beside it: the table is still taken. A readable entry and a PIN of 4 would otherwise be
// enough to sign, so the refusal comes from the text alone.
TEST(Text, NotShownIsToldOnceOnScreenAndNeverSigned) {
    Window w;
    w.Feed(Event::Opened(false));
    std::vector<Command> told = w.Feed(Event::Of(EventKind::kShown));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].message, Message::kTextNotShown);
    w.AnswerPinPad(w.Feed(Event::Table(EventKind::kTableArrived, One())), false);
    w.Feed(Event::Number(EventKind::kPinLength, 4));
    EXPECT_TRUE(w.Feed(Sign()).empty());
    EXPECT_FALSE(window::MaySign(w.state));
}

// The counterpart of the test above: Searching() opens with the text shown, so kShown has nothing
// to tell.
TEST(Text, ShownTellsNothing) {
    Window w = Searching();
    EXPECT_TRUE(w.Feed(Event::Of(EventKind::kShown)).empty());
}

// The last false in the entry makes it unreadable. The PIN is long enough, so the box can only be
// about the entry, and it asks for a card to be selected.
TEST(Unreadable, EntryCannotBeSignedWith) {
    Window w;
    w.Open(TableOf({{1, 0, false, false}}));
    w.Feed(Event::Number(EventKind::kPinLength, 4));
    std::vector<Command> told = w.Feed(Sign());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].message, Message::kSelectCard);
}

}  // namespace
}  // namespace window_testing
