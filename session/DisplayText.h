// What the window shows of the host's text: the one place that decides it.
#pragma once

#include <memory>

#include "signing/Request.h"

// The display copy of the request's text in UTF-16, NUL-terminated: the line
// break and tab rule of every copy, decoded by the system's converter in the
// system code page or, for kUtf8Marked, as UTF-8 (each invalid sequence shown
// as U+FFFD); for the marked displays each NUL byte shown as the mark U+2400.
// Null when the copy does not fit in memory or the text cannot be converted.
std::unique_ptr<wchar_t[]> MakeDisplayText(const HostRequest& request);
