// The rule of every display copy of the host's text, over its bytes or its
// characters: each line break is CR LF (a lone CR or LF, CR LF and LF CR are
// each one break; two equal ones are two), each tab a blank, everything else
// kept in order. Breaks and tabs are ASCII, and no byte of a multibyte
// character in UTF-8 or in a Windows code page is one of them, so the rule
// gives the same text whether it runs before or after decoding.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <new>

// The characters of a display copy of a text of `length` characters with
// `breaks` line break characters, terminator included; false when that does
// not fit in a size_t.
inline bool DisplayCopySize(size_t length, size_t breaks, size_t* size) {
    const size_t most = std::numeric_limits<size_t>::max();
    if (breaks > most - 1 || length > most - 1 - breaks) return false;
    *size = length + breaks + 1;
    return true;
}

// The display copy of text[0, length), NUL-terminated in exactly the room it
// needs; *copied gets its length. Null when it does not fit in memory.
template <class Char>
std::unique_ptr<Char[]> ApplyDisplayRule(const Char* text, size_t length, size_t* copied) {
    const Char cr = static_cast<Char>('\r'), lf = static_cast<Char>('\n');
    auto isBreak = [&](Char c) { return c == cr || c == lf; };
    size_t breaks = 0;
    for (size_t i = 0; i < length; ++i)
        if (isBreak(text[i])) ++breaks;
    // Each break character becomes at most two, so this always suffices.
    size_t size = 0;
    if (!DisplayCopySize(length, breaks, &size)) return nullptr;
    std::unique_ptr<Char[]> copy(new (std::nothrow) Char[size]);
    if (!copy) return nullptr;
    Char* out = copy.get();
    for (size_t i = 0; i < length; ++i) {
        Char c = text[i];
        if (isBreak(c)) {
            if (i + 1 < length && isBreak(text[i + 1]) && text[i + 1] != c) ++i;
            *out++ = cr;
            *out++ = lf;
        } else {
            *out++ = c == static_cast<Char>('\t') ? static_cast<Char>(' ') : c;
        }
    }
    *out = Char();
    *copied = static_cast<size_t>(out - copy.get());
    return copy;
}
