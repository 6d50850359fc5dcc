#include "session/RequesterLine.h"

#include <cstdio>
#include <cstring>

#include "session/DisplayMarks.h"
#include "session/DisplayText.h"
#include "session/Texts.h"
#include "signing/Request.h"

namespace {

// A run of the requester without tab or line break, as the text would show it.
void AppendShown(std::wstring& line, const char* bytes, size_t length) {
    if (length == 0) return;
    HostRequest piece;
    piece.text = bytes;
    piece.textLength = length;
    DisplayText shown = MakeDisplayText(piece, TextDisplay::kUtf8Marked);
    if (shown.text) line += shown.text.get();
}

// The mark of a tab or line break, in the marks' own form.
void AppendMark(std::wstring& line, char control) {
    wchar_t name[16];
    std::swprintf(name, 16, L"U+%04X", static_cast<unsigned>(control));
    line += static_cast<wchar_t>(kMarkOpen);
    line += name;
    line += static_cast<wchar_t>(kMarkClose);
}

}  // namespace

std::wstring RequesterLine(const char* requester) {
    if (requester == nullptr || *requester == '\0') return texts::kRequesterNotNamed;
    std::wstring line;
    const char* rest = requester;
    for (;;) {
        // Tabs and line breaks are ASCII: never a byte of a longer character.
        const size_t run = std::strcspn(rest, "\t\r\n");
        AppendShown(line, rest, run);
        if (rest[run] == '\0') break;
        AppendMark(line, rest[run]);
        rest += run + 1;
    }
    return line;
}
