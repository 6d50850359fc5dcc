// What the window shows of the host's text: the one place that decides it.
#pragma once

#include <memory>

#include "signing/Request.h"

struct DisplayText {
    std::unique_ptr<wchar_t[]> text;  // UTF-16, NUL-terminated; null: no copy could be made
    bool marked = false;              // some character is shown as a mark
};

// The display copy of the request's text: the line break and tab rule of
// every copy, decoded by the system's converter in the system code page or,
// for kUtf8Marked, as UTF-8 (each invalid sequence shown as U+FFFD); the
// marked displays show each NUL byte as the mark U+2400, and kUtf8Marked
// every other character a signer could not see as its mark (DisplayMarks.h).
DisplayText MakeDisplayText(const HostRequest& request);
