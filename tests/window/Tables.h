// Certificate tables for the window's native tests: a few certificates made
// once, entries of them in chosen slots, and a window fed event by event.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "session/window/Transition.h"

namespace window_testing {

using window::Command;
using window::CommandKind;
using window::Event;
using window::EventKind;
using window::SharedTable;

// Entry `certificate` in `slot`: 0, 1 or 2, three different certificates
// valid from a day ago to a year ahead; kDated, one valid from kDatedFrom to
// kDatedUntil.
constexpr int kDated = 3;
constexpr UnixSeconds kDatedFrom = 1577880000;   // 2020-01-01 12:00:00 UTC
constexpr UnixSeconds kDatedUntil = 1893499200;  // 2030-01-01 12:00:00 UTC
struct EntrySpec {
    CK_SLOT_ID slot;
    int certificate;
    bool markedKey = false;
    bool readable = true;
};
SharedTable TableOf(std::initializer_list<EntrySpec> entries);

// A window fed event by event; each step's commands are checked against the
// rules every batch keeps (see CheckBatch).
// Each event it is fed comes at `now` (at first the time the window was made).
class Window {
  public:
    explicit Window(CertificateKind kind = kIdentityCertificate);
    explicit Window(const window::WindowSetup& setup);
    std::vector<Command> Feed(const Event& event);
    std::vector<CommandKind> Kinds(const Event& event);

    // Opened with its text shown, and given the first table; the PIN pad as
    // `pinPad` says when a certificate is chosen.
    void Open(SharedTable first, bool pinPad = false);
    // Answers each PIN-pad question of the commands as the token would.
    void AnswerPinPad(const std::vector<Command>& commands, bool pinPad);

    window::WindowState state;
    UnixSeconds now;
};

// The second interface's window, with the system's certificate viewer there.
Window FactsWindow(bool allowExpired = false);

// The rules of every batch: a command that runs a modal loop is the last of
// its batch, but for an ending's own box, which only the ending follows; an
// ending stops the workers and wipes the PIN before anything else, and ends
// last; no question to the token shares a batch with a box.
void CheckBatch(const std::vector<Command>& commands);

std::vector<CommandKind> KindsOf(const std::vector<Command>& commands);

}  // namespace window_testing
