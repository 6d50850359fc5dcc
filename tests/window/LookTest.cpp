// How the signing window looks in each state: which controls show, which can
// be pressed, what the PIN group says and where the keyboard goes.
#include <gtest/gtest.h>

#include <string>

#include "session/Texts.h"
#include "session/window/WindowLook.h"
#include "tests/window/Tables.h"

namespace window_testing {
namespace {

using window::ControlLook;
using window::FieldText;
using window::FocusTarget;
using window::LookOf;
using window::WindowLook;

// The enabled part is written for a hidden control too, so one that is out of sight but could
// still be pressed gives "hidden+enabled" and fails the comparison.
std::string Shown(const ControlLook& c) {
    return std::string(c.visible ? "shown" : "hidden") + (c.enabled ? "+enabled" : "");
}

// field, list, progress, PIN, Sign, Cancel, Save As.
std::string Controls(const WindowLook& look) {
    std::string out;
    // The expected strings are read by position, so a new order here changes them all. In "hidden
    // shown+enabled hidden" the second word is the list.
    for (const ControlLook* c : {&look.certificateField, &look.certificateList, &look.progress,
                                 &look.pin, &look.sign, &look.cancel, &look.saveAs})
        out += (out.empty() ? "" : " ") + Shown(*c);
    return out;
}

TEST(Look, Searching) {
    Window w;
    w.Feed(Event::Opened(true));
    // Thirty ticks bring the bar to its cap and enable Cancel; the single tick of the next test
    // gives position 1 and leaves Cancel disabled.
    for (int i = 0; i < 30; ++i) w.Feed(Event::Of(EventKind::kTick));
    WindowLook look = LookOf(w.state);
    EXPECT_EQ(Controls(look),
              "shown+enabled hidden shown+enabled hidden shown shown+enabled shown+enabled");
    EXPECT_EQ(look.fieldText, FieldText::kInitializing);
    EXPECT_EQ(look.pinGroup, texts::kProgressLabel);
    EXPECT_EQ(look.progressPosition, window::kProgressCap) << "the bar stops at 80 %";
}

TEST(Look, SearchingAtFirstCannotBeCancelled) {
    Window w;
    w.Feed(Event::Opened(true));
    w.Feed(Event::Of(EventKind::kTick));
    EXPECT_FALSE(LookOf(w.state).cancel.enabled);
    EXPECT_EQ(LookOf(w.state).progressPosition, 1);
}

TEST(Look, Waiting) {
    Window w;
    // An empty table ends the search without a certificate. The bar is hidden, yet its position
    // moves from the cap to kProgressRange. With PIN and Sign disabled, the focus is on Cancel.
    w.Open(TableOf({}));
    WindowLook look = LookOf(w.state);
    EXPECT_EQ(Controls(look),
              "shown+enabled hidden hidden shown shown shown+enabled shown+enabled");
    EXPECT_EQ(look.fieldText, FieldText::kInsertCard);
    EXPECT_EQ(look.pinGroup, texts::kTokenPin);
    EXPECT_EQ(look.focus, FocusTarget::kCancel);
    EXPECT_EQ(look.progressPosition, window::kProgressRange);
}

TEST(Look, ReadyWithOneOrSeveral) {
    Window one;
    one.Open(TableOf({{1, 0}}));
    EXPECT_EQ(Controls(LookOf(one.state)),
              "shown+enabled hidden hidden shown+enabled shown shown+enabled shown+enabled");
    EXPECT_EQ(LookOf(one.state).focus, FocusTarget::kPin);
    EXPECT_EQ(LookOf(one.state).listSelection, -1);

    Window two;
    two.Open(TableOf({{1, 0}, {2, 1}}));
    EXPECT_EQ(Controls(LookOf(two.state)),
              "hidden shown+enabled hidden shown+enabled shown shown+enabled shown+enabled");
    EXPECT_EQ(LookOf(two.state).listSelection, 0);
}

// The label follows kind only where markedKey is set; an unmarked key gives "Token PIN" and a
// minimum of 4 for both kinds.
struct PinCase {
    const char* name;
    CertificateKind kind;
    bool markedKey;
    const char* label;
    int minimum;
};

class PinLook : public ::testing::TestWithParam<PinCase> {};

// The label and the fewest characters Sign takes, per kind of key.
TEST_P(PinLook, LabelAndMinimum) {
    const PinCase& c = GetParam();
    Window w(c.kind);
    w.Open(TableOf({{1, 0, c.markedKey}}));
    EXPECT_EQ(LookOf(w.state).pinGroup, c.label);
    // Both sides of the limit: for IdentityMarked 5 characters leave Sign disabled and 6 enable
    // it.
    w.Feed(Event::Number(EventKind::kPinLength, c.minimum - 1));
    EXPECT_FALSE(LookOf(w.state).sign.enabled);
    w.Feed(Event::Number(EventKind::kPinLength, c.minimum));
    EXPECT_TRUE(LookOf(w.state).sign.enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PinLook,
    ::testing::Values(PinCase{"IdentityMarked", kIdentityCertificate, true, "Identity PIN", 6},
                      PinCase{"UtilityMarked", kUtilityCertificate, true, "Utility PIN", 4},
                      PinCase{"IdentityUnmarked", kIdentityCertificate, false, "Token PIN", 4},
                      PinCase{"UtilityUnmarked", kUtilityCertificate, false, "Token PIN", 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Look, PinPadReaderDisablesTheFieldAndOffersSign) {
    Window w;
    // No length is fed: the PIN is entered on the pad, so Sign is enabled with an empty field and
    // has the focus.
    w.Open(TableOf({{1, 0, true}}), true);
    WindowLook look = LookOf(w.state);
    EXPECT_FALSE(look.pin.enabled);
    EXPECT_TRUE(look.sign.enabled);
    EXPECT_EQ(look.pinGroup, std::string("Identity PIN") + texts::kOnSecureReader);
    EXPECT_EQ(look.focus, FocusTarget::kSign);
}

TEST(Look, SigningDisablesEverythingAndSaysWhatTheTokenDoes) {
    for (bool pinPad : {false, true}) {
        Window w;
        w.Open(TableOf({{1, 0}}), pinPad);
        w.Feed(Event::Number(EventKind::kPinLength, 4));
        w.Feed(Event::Of(EventKind::kSign));
        // It is not the last try, so no box comes between and the window is signing. The controls
        // that Ready shows stay visible but disabled; the PIN group is what tells field and pad
        // apart.
        w.Feed(Event::Answer(EventKind::kLastTryKnown, 0, false));
        WindowLook look = LookOf(w.state);
        EXPECT_EQ(Controls(look), "shown hidden hidden shown shown shown shown");
        EXPECT_EQ(look.pinGroup, pinPad ? texts::kEnterPinOnPad : texts::kSigningOnToken);
    }
}

TEST(Look, BoxesOfSignLeaveTheWindowAsAtReady) {
    Window w;
    w.Open(TableOf({{1, 0}}));
    w.Feed(Event::Number(EventKind::kPinLength, 4));
    // Taken before Sign, since the state is about to change. Behind the open box the PIN field and
    // Sign must still look enabled.
    const std::string ready = Controls(LookOf(w.state));
    w.Feed(Event::Of(EventKind::kSign));
    w.Feed(Event::Answer(EventKind::kLastTryKnown, 0, true));  // the question is open
    EXPECT_EQ(Controls(LookOf(w.state)), ready);
}

TEST(Look, RejectedPinGreysTheSingleField) {
    Window w;
    w.Open(TableOf({{1, 0}}));
    w.Feed(Event::Number(EventKind::kPinLength, 4));
    w.Feed(Event::Of(EventKind::kSign));
    w.Feed(Event::Answer(EventKind::kLastTryKnown, 0, false));
    w.Feed(Event::SignDone({SigningEnd::kPinRejected, RC_PIN_INCORRECT}));
    // If the window asks about the pad again once the box is closed, this answers it. Sign stays
    // disabled although four characters were typed before, so a new PIN has to come first.
    w.AnswerPinPad(w.Feed(Event::Of(EventKind::kBoxClosed)), false);
    WindowLook look = LookOf(w.state);
    EXPECT_EQ(Controls(look),
              "shown hidden hidden shown+enabled shown shown+enabled shown+enabled");
    EXPECT_EQ(look.focus, FocusTarget::kPin);
}

TEST(Look, TextNotShownKeepsPinAndSignDisabled) {
    Window w;
    w.Feed(Event::Opened(false));
    // Sent by hand, as Open would feed Opened(true). A pad enables Sign without a typed PIN in a
    // normal window; here it must not.
    w.AnswerPinPad(w.Feed(Event::Table(EventKind::kTableArrived, TableOf({{1, 0}}))), true);
    WindowLook look = LookOf(w.state);
    EXPECT_FALSE(look.pin.enabled);
    EXPECT_FALSE(look.sign.enabled);
    EXPECT_TRUE(look.saveAs.enabled);
    EXPECT_EQ(look.focus, FocusTarget::kCancel);
}

TEST(Look, EndedWindowHasNothingToPress) {
    Window w;
    w.Open(TableOf({{1, 0}, {2, 1}}));
    // Ends a window that was Ready with two certificates. Visibility stays as it was, the list
    // shown and the field hidden; only the enabled state is taken away.
    w.Feed(Event::Of(EventKind::kCancel));
    WindowLook look = LookOf(w.state);
    EXPECT_EQ(Controls(look), "hidden shown hidden shown shown shown shown");
}

}  // namespace
}  // namespace window_testing
