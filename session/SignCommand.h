// What the Sign button does: log in (unless the key has its own PIN), find the
// key, have the signature built; end the window, or go back to Ready when the
// PIN was rejected.
#pragma once

#include <windows.h>

void RunSignCommand(HWND window);
