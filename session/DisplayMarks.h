// Visible marks for what a signer could not see or what would disguise the
// text: C0 and C1 controls but tab, CR and LF, Unicode format characters
// (general category Cf: bidirectional embeddings, overrides and isolates,
// zero-width characters, the byte-order mark and the rest), every default-
// ignorable code point (fillers, variation selectors, tags and the rest, drawn
// as nothing), private-use code points, and bytes that are no character of
// the text's encoding. A code point becomes "⟦U+XXXX⟧", naming it, but NUL,
// which every marked display shows as "␀" (U+2400); a byte becomes "⟦0xXX⟧",
// two hex digits where a code point's name has "U+" and four or more, so the
// two never read alike. The marks' own characters (the brackets, and U+2400)
// are marked where the text holds them, so that every "⟦" shown opens a mark,
// every "␀" is a NUL, and two different texts never show the same.
#pragma once

#include <cstddef>

#include "session/DisplayDecode.h"

constexpr char32_t kMarkOpen = 0x27E6;   // MATHEMATICAL LEFT WHITE SQUARE BRACKET
constexpr char32_t kMarkClose = 0x27E7;  // MATHEMATICAL RIGHT WHITE SQUARE BRACKET
constexpr char32_t kNulMark = 0x2400;    // SYMBOL FOR NULL

struct CodePointRange {
    char32_t first, last;
};

// One table of the code points that are shown as marks, and why.
struct MarkedRanges {
    const char* why;
    const CodePointRange* begin;
    const CodePointRange* end;
};

// Every table NeedsMark reads (*count of them), for tests of their edges.
const MarkedRanges* MarkedRangeTables(size_t* count);

// Whether the code point is shown as a mark.
bool NeedsMark(char32_t c);

// Passes the text on as shown: each code point that needs one and each byte
// unit as the characters of its mark, every other code point as it is. What
// it passes on are scalar values only.
class Marker : public UnitSink {
  public:
    explicit Marker(UnitSink& shown) : shown_(shown) {}
    void Add(char32_t unit) override;
    // Whether any unit was shown as a mark.
    bool Marked() const { return marked_; }

  private:
    void AddMark(const char* name);

    UnitSink& shown_;
    bool marked_ = false;
};

// The whole text as shown; *marked tells whether any unit was marked.
DecodedText MarkInvisible(const DecodedText& text, bool* marked);

// The decoded text a shown one stood for: the inverse of MarkInvisible. False
// for a text no marking makes.
bool UnmarkInvisible(const DecodedText& shown, DecodedText& text);
