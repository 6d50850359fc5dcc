// The rule of every display copy of the host's text, over its bytes or its
// characters: each line break is CR LF (a lone CR or LF, CR LF and LF CR are
// each one break; two equal ones are two), each tab a blank, everything else
// kept in order. Breaks and tabs are ASCII, and no byte of a multibyte
// character in UTF-8 or in a Windows code page is one of them, so the rule
// gives the same text whether it runs before or after decoding.
#pragma once

#include <cstddef>
#include <limits>
#include <new>

#include "session/Wiped.h"

// The characters of a display copy of a text of `length` characters with
// `breaks` line break characters, terminator included; false when that does
// not fit in a size_t.
inline bool DisplayCopySize(size_t length, size_t breaks, size_t* size) {
    const size_t most = std::numeric_limits<size_t>::max();
    if (breaks > most - 1 || length > most - 1 - breaks) return false;
    *size = length + breaks + 1;
    return true;
}

// The display copy of text[0, length), NUL-terminated: size() - 1 characters.
// Throws std::bad_alloc when it does not fit in memory.
template <class Char>
WipedVector<Char> ApplyDisplayRule(const Char* text, size_t length) {
    const Char cr = static_cast<Char>('\r'), lf = static_cast<Char>('\n');
    auto isBreak = [&](Char c) { return c == cr || c == lf; };
    size_t breaks = 0;
    for (size_t i = 0; i < length; ++i)
        if (isBreak(text[i])) ++breaks;
    // Each break character becomes at most two, so this always suffices.
    size_t size = 0;
    WipedVector<Char> copy;
    if (!DisplayCopySize(length, breaks, &size) || size > copy.max_size()) throw std::bad_alloc();
    copy.reserve(size);
    for (size_t i = 0; i < length; ++i) {
        Char c = text[i];
        if (isBreak(c)) {
            if (i + 1 < length && isBreak(text[i + 1]) && text[i + 1] != c) ++i;
            copy.push_back(cr);
            copy.push_back(lf);
        } else {
            copy.push_back(c == static_cast<Char>('\t') ? static_cast<Char>(' ') : c);
        }
    }
    copy.push_back(Char());
    return copy;
}
