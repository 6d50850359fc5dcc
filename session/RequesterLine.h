// The line above the text that says who asks for the signature.
#pragma once

#include <string>

// The host's name for itself, shown as the host's text is shown with UTF-8
// (MakeDisplayText: each character a signer could not see as its mark), and
// as it is one line its tabs and line breaks marked too; or, for none, that
// the host did not name itself.
std::wstring RequesterLine(const char* requester);
