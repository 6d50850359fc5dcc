// Visible marks for the characters a signer could not see or that would
// disguise the text: C0 and C1 controls but tab, CR and LF, Unicode format
// characters (general category Cf: bidirectional embeddings, overrides and
// isolates, zero-width characters, the byte-order mark and the rest) and
// private-use code points. Each becomes "⟦U+XXXX⟧", naming it, but NUL, which
// every marked display shows as "␀" (U+2400). The marks' own characters (the
// brackets, and U+2400) are marked where the text holds them, so that every
// "⟦" shown opens a mark, every "␀" is a NUL, and two different texts never
// show the same.
#pragma once

#include <cstddef>
#include <string>

constexpr char32_t kMarkOpen = 0x27E6;   // MATHEMATICAL LEFT WHITE SQUARE BRACKET
constexpr char32_t kMarkClose = 0x27E7;  // MATHEMATICAL RIGHT WHITE SQUARE BRACKET
constexpr char32_t kNulMark = 0x2400;    // SYMBOL FOR NULL

// Whether the code point is shown as a mark.
bool NeedsMark(char32_t c);

// The text with each code point that needs one shown as its mark; *marked
// tells whether any was. Every other code point is kept in its place.
std::u32string MarkInvisible(const std::u32string& text, bool* marked);

// The text a marked display stood for: the inverse of MarkInvisible. False
// for a text no marking makes.
bool UnmarkInvisible(const std::u32string& shown, std::u32string& text);
