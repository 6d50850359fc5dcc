// Save As in the signing window: the user chooses a file in the system's save
// dialog, the host's text goes into it byte for byte, and a failure is told in a
// message box that names the file.
#pragma once

#include <windows.h>

#include "signing/Request.h"

void SaveHostText(HWND owner, const HostRequest& request);
