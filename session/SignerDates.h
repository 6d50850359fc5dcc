// Dates as the signer writes them: the user's own short date format, at this
// computer's local time.
#pragma once

#include <string>

#include "session/CertificateFacts.h"

// A moment of a certificate's dates ("1/2/2032" for a user in the United
// States); "Unknown" when it is not known.
std::wstring SignerDate(const CalendarTime& time);

// The same in the system code page, for the list's lines.
std::string SignerDateInCodePage(const CalendarTime& time);
