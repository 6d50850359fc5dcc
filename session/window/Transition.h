// What the signing window does with each event: one function from a state
// and an event to the next state and the commands to carry out. Once the
// session has ended, every event gives the ended state and no command.
#pragma once

#include "session/window/WindowState.h"

namespace window {

// Seconds of the first search after which the signer may cancel: a search
// that has not answered by then may never answer (its thread cannot start
// while the host's thread holds the loader lock).
constexpr int kSearchLeaveSeconds = 5;

// The state of a new window: of the original interface for a session of
// `kind`, or as the setup says.
WindowState Initial(CertificateKind kind);
WindowState Initial(const WindowSetup& setup);

Step Next(const WindowState& state, const Event& event);

// What the signer may press now; the look shows the same.
bool MayCancel(const WindowState& state);
bool MaySave(const WindowState& state);
bool MaySign(const WindowState& state);
bool MayShowDetails(const WindowState& state);
// The entry chosen, or null when none is.
const CertificateEntry* Chosen(const WindowState& state);
// The entry's validity at the state's time.
Validity ValidityOf(const WindowState& state, const CertificateEntry& entry);

}  // namespace window
