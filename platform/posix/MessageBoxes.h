// Where message boxes go in the native flavour, which has no windows: tests
// install a handler that records and answers them.
#pragma once

namespace platform {

// Returns the button chosen (1: OK).
using MessageBoxHandler = int (*)(void* owner, const char* text, const char* caption,
                                  unsigned style);

// Installs a handler; null restores the default (standard error, OK).
void SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace platform
