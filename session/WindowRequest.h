// What the signing window is asked beside the host's request: how it shows
// the host's text and how it encodes the PIN typed. Each interface sets both.
#pragma once

#include "signing/KeyUnlock.h"

// How the window decodes the host's text for the display copy. Each shows what
// a signer could not see as marks (session/DisplayMarks.h).
enum class TextDisplay {
    kSystemCodePage,        // the old interface's: the text has no NUL
    kSystemCodePageMarked,  // each NUL shown as the mark U+2400
    kUtf8Marked,            // strict UTF-8, each NUL as U+2400
};

// How a PIN typed in the window goes to C_Login: UTF-8, as PKCS#11 has it
// (the second interface), or in the system code page, as the original
// interface always sent it, for cards personalised that way.
enum class PinEncoding { kSystemCodePage, kUtf8 };

struct WindowRequest {
    TextDisplay display = TextDisplay::kSystemCodePage;
    PinEncoding loginPin = PinEncoding::kSystemCodePage;
};

// How the PIN typed is encoded for the token: a key's own PIN always in the
// system code page (the identity-PIN road's cards are personalised so); a
// login's as the request says.
constexpr PinEncoding PinEncodingFor(const KeyUnlock& unlock, PinEncoding loginPin) {
    return unlock.ownPin ? PinEncoding::kSystemCodePage : loginPin;
}
