// Whether the readers changed while a window waits for a card: a token put in
// or taken out, another token in a reader, a reader added. The library's slot
// events answer where it has them (C_WaitForSlotEvent without blocking: one
// call a look); a library without them is asked for its slot list and the
// serial number of each token in it. A library may answer that it has no event
// whatever happens: with events, every kPictureEveryLooks-th look takes the
// slot list too. Each look is one turn of the caller's, who holds the token
// gate.
#pragma once

#include <array>
#include <vector>

#include "token/Pkcs11.h"

constexpr int kPictureEveryLooks = 4;

class ReaderWatch {
  public:
    // One reader with a token, as a look saw it.
    struct Seen {
        CK_SLOT_ID slot = 0;
        std::array<CK_UTF8CHAR, 16> serial{};  // zero when the token did not say
    };

    // Takes the picture later looks are compared with. `events`: the
    // library's slot events may be taken (not when a host that uses the
    // library itself may wait for them: each event goes to one caller).
    void Begin(bool events);
    // True when the readers changed since the last look; the picture is then
    // the new one. A slot list longer than the search's room counts as a
    // change: the search then ends as it does at the start.
    bool Changed();
    // The readers with a token in the last picture, in the slot list's order.
    const std::vector<Seen>& Picture() const { return picture_; }
    bool UsesEvents() const { return mode_ == Mode::kEvents; }

  private:
    enum class Mode { kEvents, kPolling };
    // Asks for the library's events until it has none; true when it gave
    // any. A library without them (the call missing, not supported or
    // failing) is polled from here on.
    bool EventsSeen();
    std::vector<Seen> TakePicture() const;

    Mode mode_ = Mode::kEvents;
    int quietLooks_ = 0;  // with events: looks since the last picture
    std::vector<Seen> picture_;
};
