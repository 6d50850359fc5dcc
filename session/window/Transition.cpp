#include "session/window/Transition.h"

#include <utility>

#include "signing/KeyUnlock.h"
#include "signing/LiveCertificates.h"

namespace window {

namespace {

Command Do(CommandKind kind) {
    return Command(kind);
}

Command ForEntry(CommandKind kind, const WindowState& s) {
    Command command(kind);
    command.entry = s.chosen;
    command.table = s.table;
    return command;
}

Command Tell(Message message, bool answered) {
    Command command(CommandKind::kTell);
    command.message = message;
    command.answered = answered;
    return command;
}

size_t Entries(const WindowState& s) {
    return s.table ? s.table->size() : 0;
}

int MinimumPin(const WindowState& s) {
    return MinimumPinLength(UnlockFor(s.kind, s.markedKey));
}

// Every ending: the workers stop, the PIN typed is wiped, the ending's own
// box (if it has one) is shown, and the window ends. Whatever comes later
// finds the ended state and does nothing.
Step End(WindowState s, ResultCode code, const Command* box = nullptr) {
    s.phase = Phase::kEnded;
    s.result = code;
    s.held.reset();
    std::vector<Command> commands = {Do(CommandKind::kStop), Do(CommandKind::kClearPin)};
    if (box != nullptr) commands.push_back(*box);
    Command end(CommandKind::kEnd);
    end.code = code;
    commands.push_back(end);
    return {std::move(s), std::move(commands)};
}

Step EndTelling(WindowState s, ResultCode code, Message message) {
    const Command box = Tell(message, false);
    return End(std::move(s), code, &box);
}

// The entry chosen is the one the PIN controls are for: its key's mark now,
// its PIN pad once the token has said. The PIN typed goes with the choice,
// but for the one typed while the search ran (`keepPin`), which is for the
// first certificate the window offers.
void Choose(WindowState& s, int entry, std::vector<Command>& commands, bool keepPin = false) {
    s.chosen = entry;
    const CertificateEntry* chosen = Chosen(s);
    s.markedKey = chosen != nullptr && chosen->markedKey;
    s.pinPad = false;
    if (!keepPin) {
        commands.push_back(Do(CommandKind::kClearPin));
        s.pinLength = 0;
    }
    if (chosen != nullptr) commands.push_back(ForEntry(CommandKind::kLookUpPinPad, s));
}

void PlaceFocus(WindowState& s, bool unlessMoved) {
    ++s.focusRequest;
    s.focusUnlessMoved = unlessMoved;
}

void EnterWaiting(WindowState& s, std::vector<Command>& commands) {
    s.phase = Phase::kWaiting;
    s.signPending = false;  // no certificate to sign with: the PIN typed goes
    s.chosen = -1;
    s.markedKey = false;
    s.pinPad = false;
    s.pinLength = 0;
    commands.push_back(Do(CommandKind::kClearPin));
    PlaceFocus(s, false);
}

void EnterReady(WindowState& s, std::vector<Command>& commands, bool unlessMoved,
                bool keepPin = false) {
    s.phase = Phase::kReady;
    // Sign pressed before the signer saw the list signs only with the one
    // certificate there is.
    if (Entries(s) != 1) s.signPending = false;
    Choose(s, s.table && s.table->size() > 1 ? s.chosen : 0, commands, keepPin);
    PlaceFocus(s, unlessMoved);
}

// The first search failed: the window says why and waits for Close, which
// ends the session with the search's code. The PIN typed meanwhile goes.
Step EnterCannotStart(WindowState s, ResultCode code) {
    s.phase = Phase::kCannotStart;
    s.failure = code;
    s.signPending = false;
    s.pinLength = 0;
    PlaceFocus(s, false);
    return {std::move(s),
            {Do(CommandKind::kStopTimer), Do(CommandKind::kStop), Do(CommandKind::kClearPin)}};
}

// A new table of the readers, shown. The chosen certificate stays chosen,
// with its PIN, while its token is in; when it goes, the PIN typed is wiped
// and nothing is chosen. The first certificate to come to a waiting window
// is chosen as at Ready, the keyboard going to the PIN unless the signer has
// put it elsewhere meanwhile.
void Follow(WindowState& s, SharedTable next, std::vector<Command>& commands) {
    const bool waiting = s.phase == Phase::kWaiting;
    const CertificateEntry* chosen = waiting ? nullptr : Chosen(s);
    const int kept = chosen != nullptr ? FindSameCertificate(*next, *chosen) : -1;
    s.table = std::move(next);
    if (s.table->empty()) return EnterWaiting(s, commands);
    if (waiting) {
        s.chosen = 0;
        return EnterReady(s, commands, true);
    }
    if (kept >= 0) {
        s.chosen = Entries(s) > 1 ? kept : 0;
        return;
    }
    Choose(s, Entries(s) > 1 ? -1 : 0, commands);
}

// Back where the signer acts, after a box or an attempt: a table that came
// meanwhile is shown now.
void ShowHeld(WindowState& s, std::vector<Command>& commands) {
    if (!s.held) return;
    SharedTable held = std::move(s.held);
    Follow(s, std::move(held), commands);
}

void StartAttempt(WindowState& s, std::vector<Command>& commands) {
    s.phase = Phase::kSigning;
    commands.push_back(Do(CommandKind::kPauseWatch));
    commands.push_back(ForEntry(CommandKind::kStartSigning, s));
}

Step OnTable(WindowState s, const Event& e) {
    std::vector<Command> commands;
    if (!e.table) return {std::move(s), {}};
    if (e.kind == EventKind::kTableArrived) {
        if (s.phase != Phase::kSearching) return {std::move(s), {}};
        commands.push_back(Do(CommandKind::kStopTimer));
        s.table = e.table;
        // Only a window that follows the readers is given an empty table.
        if (s.table->empty()) {
            EnterWaiting(s, commands);
        } else {
            s.chosen = 0;
            // The second interface's window had the keyboard at the PIN while
            // it searched: a signer who moved it keeps it where it is.
            EnterReady(s, commands, s.facts, s.facts);
        }
        return {std::move(s), std::move(commands)};
    }
    switch (s.phase) {
        case Phase::kReady:
        case Phase::kWaiting:
            Follow(s, e.table, commands);
            break;
        case Phase::kTelling:
        case Phase::kConfirming:
        case Phase::kSigning:
            // The attempt's entry is one of the table shown, and so is the
            // entry a box speaks of: the new table waits.
            s.held = e.table;
            break;
        default:
            break;
    }
    return {std::move(s), std::move(commands)};
}

// Sign while the search runs, as the button is enabled then: remembered,
// and carried out once Ready (OnPinPadKnown).
bool MaySignEarly(const WindowState& s) {
    return s.facts && s.phase == Phase::kSearching && s.textShown && !s.signPending &&
           s.pinLength >= MinimumPin(s);
}

// Whether a certificate out of its dates is refused; `box` then tells why,
// with the date that says so.
bool Refused(const WindowState& s, const CertificateEntry& entry, Command* box) {
    if (!s.facts || s.allowExpired) return false;
    const CertificateFacts facts = FactsOf(entry.certificate.get(), s.now);
    switch (facts.validity) {
        case Validity::kValid:
            return false;
        case Validity::kExpired:
            *box = Tell(Message::kCertificateExpired, true);
            break;
        case Validity::kNotYetValid:
            *box = Tell(Message::kCertificateNotYetValid, true);
            break;
        case Validity::kUnknown:
            *box = Tell(Message::kCertificateDatesUnknown, true);
            break;
    }
    box->date = ToldDate(facts);
    return true;
}

// Sign: a PIN and a readable certificate first, one within its dates unless
// the host allows it; then the PIN's counter.
Step OnSign(WindowState s, const Event& e) {
    if (MaySignEarly(s)) {
        s.signPending = true;
        return {std::move(s), {}};
    }
    if (s.phase != Phase::kReady || !s.textShown) return {std::move(s), {}};
    if (Entries(s) > 1) s.chosen = e.number;  // the list's selection as it is now
    if (!s.pinPad && s.pinLength > 0 && s.pinLength < MinimumPin(s))
        return {std::move(s), {}};  // as the Sign button is, disabled
    s.phase = Phase::kTelling;
    s.retryAfterBox = false;
    // An entry whose certificate could not be read cannot be signed with.
    const CertificateEntry* entry = Chosen(s);
    // Before the PIN: no PIN makes such a certificate usable.
    Command refusal(CommandKind::kTell);
    if (entry != nullptr && entry->Readable() && Refused(s, *entry, &refusal))
        return {std::move(s), {refusal}};
    if (!s.pinPad && s.pinLength == 0) return {std::move(s), {Tell(Message::kEnterPin, true)}};
    if (entry == nullptr || !entry->Readable())
        return {std::move(s), {Tell(Message::kSelectCard, true)}};
    s.phase = Phase::kConfirming;
    Command read = ForEntry(CommandKind::kReadLastTry, s);
    return {std::move(s), {std::move(read)}};
}

// A card one wrong PIN away from being blocked: the signer decides first.
Step OnLastTry(WindowState s, const Event& e) {
    if (s.phase != Phase::kConfirming) return {std::move(s), {}};
    std::vector<Command> commands;
    const bool known = e.kind == EventKind::kLastTryKnown;
    if (known && e.yes) return {std::move(s), {Do(CommandKind::kAskLastTry)}};
    if (known || e.yes) {
        StartAttempt(s, commands);
        return {std::move(s), std::move(commands)};
    }
    // No, the default: the card stays as it is.
    s.phase = Phase::kReady;
    commands.push_back(Do(CommandKind::kClearPin));
    s.pinLength = 0;
    ShowHeld(s, commands);
    return {std::move(s), std::move(commands)};
}

Step OnBoxClosed(WindowState s) {
    if (s.phase != Phase::kTelling) return {std::move(s), {}};
    std::vector<Command> commands;
    s.phase = Phase::kReady;
    ShowHeld(s, commands);
    if (s.retryAfterBox) {
        // Each try opens a token session of its own; the readers are looked
        // at again.
        if (s.phase == Phase::kReady) EnterReady(s, commands, false);
        commands.push_back(Do(CommandKind::kResumeWatch));
    }
    return {std::move(s), std::move(commands)};
}

// The attempt has ended: the session with it, or back at Ready for another
// try when the token rejected the PIN.
Step OnSignDone(WindowState s, const Event& e) {
    if (s.phase != Phase::kSigning) return {std::move(s), {}};
    switch (e.signing.end) {
        case SigningEnd::kPinRejected:
            s.phase = Phase::kTelling;
            s.retryAfterBox = true;
            s.fieldGreyed = true;  // the single entry's field stays greyed from here on
            s.pinLength = 0;
            return {std::move(s), {Do(CommandKind::kClearPin), Tell(Message::kPinNotValid, true)}};
        case SigningEnd::kPinBlocked:
            return EndTelling(std::move(s), e.signing.code, Message::kPinBlocked);
        case SigningEnd::kFinished:
            break;
    }
    return End(std::move(s), e.signing.code);
}

Step OnSelection(WindowState s, const Event& e) {
    if (s.phase != Phase::kReady || Entries(s) <= 1) return {std::move(s), {}};
    std::vector<Command> commands;
    Choose(s, e.number, commands);
    return {std::move(s), std::move(commands)};
}

// The chosen entry's PIN pad: the field is of no use with one, and what was
// typed in it is wiped. A Sign that came before Ready is carried out now.
Step OnPinPadKnown(WindowState s, const Event& e) {
    if (e.table != s.table || e.number != s.chosen) return {std::move(s), {}};
    s.pinPad = e.yes;
    std::vector<Command> commands;
    if (s.pinPad && s.pinLength > 0) {
        commands.push_back(Do(CommandKind::kClearPin));
        s.pinLength = 0;
    }
    if (!s.signPending || s.phase != Phase::kReady) return {std::move(s), std::move(commands)};
    s.signPending = false;
    Step signing = OnSign(std::move(s), Event::Number(EventKind::kSign, e.number));
    commands.insert(commands.end(), signing.commands.begin(), signing.commands.end());
    return {std::move(signing.state), std::move(commands)};
}

Step OnPinLength(WindowState s, const Event& e) {
    s.pinLength = e.number;
    if (s.pinLength < MinimumPin(s)) s.signPending = false;  // as the button would be, disabled
    return {std::move(s), {}};
}

// The first search's failure: the second interface's window tells why and
// waits for Close; any other failure ends the session at once.
Step OnSearchFailed(WindowState s, const Event& e) {
    if (s.facts && s.phase == Phase::kSearching) return EnterCannotStart(std::move(s), e.code);
    return End(std::move(s), e.code);
}

// The result a session gets when its window goes now.
ResultCode EndingCode(const WindowState& s, ResultCode otherwise) {
    return s.phase == Phase::kCannotStart ? s.failure : otherwise;
}

Step OnDetails(WindowState s) {
    if (!MayShowDetails(s)) return {std::move(s), {}};
    Command show = ForEntry(CommandKind::kShowDetails, s);
    return {std::move(s), {std::move(show)}};
}

Step OnUnreadable(WindowState s, const Event& e) {
    Command box = Tell(Message::kUnreadableCertificate, false);
    box.slot = e.slot;
    box.code = e.code;
    return {std::move(s), {box}};
}

// Seconds are counted while the search runs, up to a bound far beyond any
// use of them.
Step OnTick(WindowState s) {
    constexpr int kCountedSeconds = 1 << 20;
    if (s.phase == Phase::kSearching && s.ticks < kCountedSeconds) ++s.ticks;
    return {std::move(s), {}};
}

}  // namespace

WindowState Initial(CertificateKind kind) {
    WindowSetup setup;
    setup.kind = kind;
    return Initial(setup);
}

WindowState Initial(const WindowSetup& setup) {
    WindowState s;
    s.kind = setup.kind;
    s.facts = setup.facts;
    s.allowExpired = setup.allowExpired;
    return s;
}

Validity ValidityOf(const WindowState& s, const CertificateEntry& entry) {
    return ValidityAt(entry.certificate.get(), s.now);
}

const CertificateEntry* Chosen(const WindowState& s) {
    if (s.chosen < 0 || static_cast<size_t>(s.chosen) >= Entries(s)) return nullptr;
    return &(*s.table)[static_cast<size_t>(s.chosen)];
}

bool MayCancel(const WindowState& s) {
    switch (s.phase) {
        case Phase::kSearching:
            return s.ticks >= kSearchLeaveSeconds;
        case Phase::kWaiting:
        case Phase::kReady:
        case Phase::kCannotStart:  // Close
            return true;
        default:
            return false;
    }
}

bool MaySave(const WindowState& s) {
    return s.phase == Phase::kSearching || s.phase == Phase::kWaiting || s.phase == Phase::kReady;
}

bool MaySign(const WindowState& s) {
    if (MaySignEarly(s)) return true;
    return s.phase == Phase::kReady && s.textShown && Chosen(s) != nullptr &&
           (s.pinPad || s.pinLength >= MinimumPin(s));
}

bool MayShowDetails(const WindowState& s) {
    const CertificateEntry* chosen = Chosen(s);
    return s.facts && s.viewer && s.phase == Phase::kReady && chosen != nullptr &&
           chosen->Readable();
}

Step Next(const WindowState& state, const Event& e) {
    if (state.phase == Phase::kEnded) return {state, {}};
    WindowState s = state;
    if (e.now != 0) s.now = e.now;
    switch (e.kind) {
        case EventKind::kOpened:
            s.textShown = e.yes;
            return {std::move(s), {Do(CommandKind::kStartSearch)}};
        case EventKind::kShown:
            if (s.textShown) {
                // The second interface's window takes the PIN while it
                // searches: the keyboard goes there once it is on the screen.
                if (s.facts && s.phase == Phase::kSearching) PlaceFocus(s, false);
                return {std::move(s), {}};
            }
            return {std::move(s), {Tell(Message::kTextNotShown, false)}};
        case EventKind::kTick:
            return OnTick(std::move(s));
        case EventKind::kTableArrived:
        case EventKind::kTableChanged:
            return OnTable(std::move(s), e);
        case EventKind::kSearchFailed:
            return OnSearchFailed(std::move(s), e);
        case EventKind::kSearchNotStarted:
        case EventKind::kSignNotStarted:
            return EndTelling(std::move(s), RC_INTERNAL_ERROR, Message::kWorkerNotStarted);
        case EventKind::kUnreadableCertificate:
            return OnUnreadable(std::move(s), e);
        case EventKind::kPinLength:
            return OnPinLength(std::move(s), e);
        case EventKind::kSelection:
            return OnSelection(std::move(s), e);
        case EventKind::kPinPadKnown:
            return OnPinPadKnown(std::move(s), e);
        case EventKind::kSign:
            return OnSign(std::move(s), e);
        case EventKind::kLastTryKnown:
        case EventKind::kLastTryAnswered:
            return OnLastTry(std::move(s), e);
        case EventKind::kBoxClosed:
            return OnBoxClosed(std::move(s));
        case EventKind::kSignDone:
            return OnSignDone(std::move(s), e);
        case EventKind::kSaveAs:
            if (!MaySave(s)) return {std::move(s), {}};
            return {std::move(s), {Do(CommandKind::kSaveAs)}};
        case EventKind::kCancel:
        case EventKind::kHostQuit: {
            if (e.kind == EventKind::kCancel && !MayCancel(s)) return {std::move(s), {}};
            const ResultCode code = EndingCode(s, RC_CANCELLED);
            return End(std::move(s), code);
        }
        case EventKind::kPinUnreadable:
        case EventKind::kFailure:
            return End(std::move(s), RC_INTERNAL_ERROR);
        case EventKind::kViewerKnown:
            s.viewer = e.yes;
            return {std::move(s), {}};
        case EventKind::kDetails:
            return OnDetails(std::move(s));
    }
    return {std::move(s), {}};
}

}  // namespace window
