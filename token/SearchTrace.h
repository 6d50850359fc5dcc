// The module the trace names the token searches after. The trace's names and
// messages are those the original exports' trace has always written, which
// readers of the logging library's output know: they stay as they are,
// whatever the functions are called here.
#pragma once

constexpr const char* kSearchTraceModule = "IdentityKey";
