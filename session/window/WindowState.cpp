#include "session/window/WindowState.h"

#include <cstdio>
#include <utility>

namespace window {

Event Event::Opened(bool textShown) {
    Event e = Of(EventKind::kOpened);
    e.yes = textShown;
    return e;
}

Event Event::Table(EventKind kind, SharedTable table) {
    Event e = Of(kind);
    e.table = std::move(table);
    return e;
}

Event Event::Number(EventKind kind, int number) {
    Event e = Of(kind);
    e.number = number;
    return e;
}

Event Event::Answer(EventKind kind, int number, bool yes) {
    Event e = Number(kind, number);
    e.yes = yes;
    return e;
}

Event Event::Failed(EventKind kind, ResultCode code) {
    Event e = Of(kind);
    e.code = code;
    return e;
}

Event Event::Unreadable(CK_SLOT_ID slot, ResultCode code) {
    Event e = Failed(EventKind::kUnreadableCertificate, code);
    e.slot = slot;
    return e;
}

Event Event::SignDone(SigningResult result) {
    Event e = Of(EventKind::kSignDone);
    e.signing = result;
    return e;
}

bool Command::Blocks() const {
    return kind == CommandKind::kAskLastTry || kind == CommandKind::kTell ||
           kind == CommandKind::kSaveAs || kind == CommandKind::kShowDetails;
}

bool operator==(const Command& a, const Command& b) {
    return a.kind == b.kind && a.entry == b.entry && a.message == b.message &&
           a.answered == b.answered && a.code == b.code && a.slot == b.slot && a.table == b.table &&
           a.date == b.date;
}

std::string Describe(const Command& c) {
    static const char* const kNames[] = {
        "StartSearch", "StopTimer", "LookUpPinPad", "ReadLastTry", "AskLastTry",
        "Tell",        "ClearPin",  "PauseWatch",   "ResumeWatch", "StartSigning",
        "SaveAs",      "Stop",      "End",          "ShowDetails",
    };
    char text[128];
    std::snprintf(text, sizeof(text), "%s(entry %d, message %d%s, code %d, slot %lu)",
                  kNames[static_cast<int>(c.kind)], c.entry, static_cast<int>(c.message),
                  c.answered ? ", answered" : "", static_cast<int>(c.code),
                  static_cast<unsigned long>(c.slot));
    return text;
}

}  // namespace window
