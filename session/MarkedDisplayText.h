// The display copy of the texts of PenmarkSignText, which may hold NUL bytes.
#pragma once

#include <cstddef>
#include <memory>

// The text's `length` bytes decoded as UTF-8 (each invalid sequence as
// U+FFFD) or in the system code page, each NUL byte as the mark U+2400, every
// line break CR LF (a lone CR or LF, CR LF and LF CR are each one break) and
// every tab a blank; NUL-terminated. Null when the copy does not fit in memory
// or the code page cannot convert the text.
std::unique_ptr<wchar_t[]> MakeMarkedDisplayText(const char* text, size_t length, bool utf8);
