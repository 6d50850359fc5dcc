// What the window shows of the host's text: the one place that decides it.
#pragma once

#include <memory>

#include "session/WindowRequest.h"
#include "signing/Request.h"

struct DisplayText {
    std::unique_ptr<wchar_t[]> text;  // UTF-16, NUL-terminated; null: no copy could be made
    bool marked = false;              // some character or byte is shown as a mark
};

// The display copy of the request's text: the line break and tab rule of
// every copy, decoded here (DisplayDecode.h) as UTF-8 for kUtf8Marked or in
// the system code page, with every character a signer could not see and every
// byte that is no character shown as its mark (DisplayMarks.h), on every
// display: the marked ones show each NUL byte as the mark U+2400, the
// original interface's ends at its first NUL. The copy made on the way (the
// display rule's) is wiped; the one returned is the caller's to wipe.
DisplayText MakeDisplayText(const HostRequest& request, TextDisplay display);
