// The signing window's behaviour as data: what one window is (its state),
// what happens to it (events) and what it asks to be done (commands). No
// platform type appears here: the transition (Transition.h) and the look
// (WindowLook.h) are built and tested natively; the dialog procedure turns
// messages into events and carries the commands out. States and events are
// described in session/window/README.md.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "penmark_result_codes.h"
#include "session/CertificateFacts.h"
#include "signing/Signing.h"
#include "token/CertificateTable.h"
#include "token/CertificateKinds.h"

namespace window {

// A table of certificates as the window holds it: shared and never changed,
// so that the sign worker keeps the one its attempt was started with.
using SharedTable = std::shared_ptr<const CertificateTable>;

enum class Phase {
    kSearching,    // the first search of the tokens runs: "Initializing..."
    kWaiting,      // no certificate to sign with: the window waits for a card
    kReady,        // the certificates and the PIN: the signer acts
    kTelling,      // one of Sign's boxes is open; Ready again when it closes
    kConfirming,   // Sign was pressed: the PIN's counter is read, perhaps asked about
    kSigning,      // the sign worker logs in and signs
    kCannotStart,  // the first search failed: the window says why and offers Close
    kEnded,        // the session has its result; nothing but the ending is done
};

// What a window is for: the session's kind and, for the second interface's
// window (`facts`: who asks, the chosen certificate's facts, the PIN typed
// while the search runs), whether a certificate out of its dates may sign.
struct WindowSetup {
    CertificateKind kind = kIdentityCertificate;
    bool facts = false;
    bool allowExpired = false;
};

struct WindowState {
    Phase phase = Phase::kSearching;
    CertificateKind kind = kIdentityCertificate;
    bool textShown = false;         // a text the signer could not see is never signed
    SharedTable table;              // the certificates shown
    SharedTable held;               // a newer table, shown once the phase lets it be
    int chosen = -1;                // the entry chosen; -1: none
    bool markedKey = false;         // of the entry chosen
    bool pinPad = false;            // the chosen token reads the PIN on its own keypad
    int pinLength = 0;              // characters in the PIN field
    bool fieldGreyed = false;       // the single entry's field after a rejected PIN
    bool retryAfterBox = false;     // the box told of a rejected PIN
    int ticks = 0;                  // seconds of the first search
    int focusRequest = 0;           // counts the times the keyboard is to be placed
    bool focusUnlessMoved = false;  // ... unless the signer moved it meanwhile
    ResultCode result = RC_CANCELLED;
    // The second interface's window (WindowSetup).
    bool facts = false;
    bool allowExpired = false;
    bool viewer = false;         // the system's certificate viewer is there (Details)
    bool signPending = false;    // Sign came while searching: it signs once Ready
    UnixSeconds now = 0;         // the time the last event came, for the certificates' dates
    ResultCode failure = RC_OK;  // why the session cannot start (kCannotStart)
};

// The texts the window's boxes tell (their wording is in session/Texts.h).
enum class Message {
    kTextNotShown,
    kEnterPin,
    kSelectCard,
    kPinNotValid,
    kPinBlocked,
    kWorkerNotStarted,
    kUnreadableCertificate,
    // Sign with a certificate out of its dates (`date`: the one that tells why).
    kCertificateExpired,
    kCertificateNotYetValid,
    kCertificateDatesUnknown,
};

enum class EventKind {
    kOpened,                 // the window exists; `yes`: the text field holds the whole text
    kShown,                  // the window is on the screen
    kTick,                   // a second of the progress timer
    kTableArrived,           // the first search's table (`table`, empty: no card yet)
    kTableChanged,           // the readers changed: the new `table`
    kSearchFailed,           // the search or the watch ends the session with `code`
    kSearchNotStarted,       // no thread for the search
    kUnreadableCertificate,  // the search found one it cannot read (`slot`, `code`)
    kPinLength,              // the PIN field holds `number` characters
    kSelection,              // the signer picked line `number` of the list
    kPinPadKnown,            // `yes`: entry `number` of `table` reads the PIN on its pad
    kSign,                   // Sign (the button, or Enter)
    kLastTryKnown,           // `yes`: the token says one PIN attempt is left
    kLastTryAnswered,        // the signer's answer to the last-try question: `yes` goes on
    kBoxClosed,              // a box of Sign's was closed
    kSignDone,               // the sign worker's `signing` result
    kSignNotStarted,         // no thread for signing
    kPinUnreadable,          // the PIN field could not be read for the token
    kSaveAs,                 // Save As
    kCancel,                 // Cancel, Escape or a close message
    kHostQuit,               // the window goes without an ending of ours (a quit message)
    kFailure,                // an unexpected error in the window's handler
    kViewerKnown,            // `yes`: the system's certificate viewer is there
    kDetails,                // Details: the chosen certificate in the system's viewer
};

struct Event {
    explicit Event(EventKind what) : kind(what) {}

    EventKind kind;
    SharedTable table;
    int number = 0;
    bool yes = false;
    ResultCode code = RC_OK;
    CK_SLOT_ID slot = 0;
    SigningResult signing;
    UnixSeconds now = 0;  // when it came; 0: the state's time stays

    static Event Of(EventKind kind) { return Event(kind); }
    static Event Opened(bool textShown);
    static Event Table(EventKind kind, SharedTable table);
    static Event Number(EventKind kind, int number);
    static Event Answer(EventKind kind, int number, bool yes);
    static Event Failed(EventKind kind, ResultCode code);
    static Event Unreadable(CK_SLOT_ID slot, ResultCode code);
    static Event SignDone(SigningResult result);
};

enum class CommandKind {
    kStartSearch,   // the search's thread, and the progress timer
    kStopTimer,     // the progress bar is done
    kLookUpPinPad,  // whether `entry`'s token has a PIN pad: kPinPadKnown
    kReadLastTry,   // whether `entry`'s PIN has one attempt left: kLastTryKnown
    kAskLastTry,    // the last-try question (a box): kLastTryAnswered
    kTell,          // a box with `message` (`slot`, `code` for the unreadable
                    // certificate's); kBoxClosed follows when `answered`
    kClearPin,      // empties the PIN field, wiping what it held
    kPauseWatch,    // no look at the readers while the token signs
    kResumeWatch,
    kStartSigning,  // reads the PIN and has the sign worker sign with `entry` of `table`
    kSaveAs,        // the save dialog and the file
    kStop,          // the workers stop: no token call for the session from here on
    kEnd,           // the window ends with `code`; its other boxes are closed
    kShowDetails,   // `entry` of `table` in the system's certificate viewer (a dialog);
                    // kViewerKnown (no) follows when the viewer cannot be opened
};

struct Command {
    explicit Command(CommandKind what) : kind(what) {}

    CommandKind kind;
    int entry = -1;
    Message message = Message::kTextNotShown;
    bool answered = false;
    ResultCode code = RC_OK;
    CK_SLOT_ID slot = 0;
    SharedTable table;
    CalendarTime date;  // the date a box of the certificate's dates tells

    // Whether carrying it out runs a modal loop (a box or a dialog), in which
    // further events come before it returns.
    bool Blocks() const;
};

bool operator==(const Command& a, const Command& b);
std::string Describe(const Command& command);

// The next state and what is to be done, in order.
struct Step {
    WindowState state;
    std::vector<Command> commands;
};

}  // namespace window
