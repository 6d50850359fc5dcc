// The host's bytes as the characters the window shows. Not the system's
// converter over the whole text: its answer for a byte it cannot decode is a
// character too (the U+FFFD a text may hold itself, or one drawn as nothing).
// Here a byte that is no character of the text's encoding stays a byte, so
// that the marks can name it (DisplayMarks.h).
#pragma once

#include <cstddef>
#include <string>

#include "session/Wiped.h"

// A decoded text: Unicode scalar values and, in place of each byte that is no
// character, kByteUnit plus the byte's value, which no code point has.
using DecodedText = WipedVector<char32_t>;

constexpr char32_t kByteUnit = 0x110000;

constexpr bool IsByteUnit(char32_t unit) {
    return unit >= kByteUnit && unit <= kByteUnit + 0xFF;
}

constexpr bool IsScalarValue(char32_t c) {
    return c < 0xD800 || (c > 0xDFFF && c < 0x110000);
}

// Where decoded units go, one at a time and in order: the window's copy is
// made as the units come, with no decoded copy of the whole text in between.
class UnitSink {
  public:
    virtual ~UnitSink() = default;
    virtual void Add(char32_t unit) = 0;
};

// Strict UTF-8: only the well-formed sequences of the Unicode standard (the
// shortest form of a scalar value) are characters. Overlong forms, surrogates,
// values above U+10FFFF, truncated sequences and stray continuation bytes are
// not: each of their bytes becomes a byte unit of its own, and decoding goes
// on at the next byte (so the bytes marked are those of each maximal
// ill-formed subpart).
void DecodeUtf8(const char* bytes, size_t length, UnitSink& sink);
DecodedText DecodeUtf8(const char* bytes, size_t length);

// The bytes a decoded text stands for in UTF-8: the inverse of DecodeUtf8 for
// what it makes. False for a unit that is neither a scalar value nor a byte.
bool EncodeUtf8(const DecodedText& text, std::string& bytes);

// A code page as the system defines it: which bytes lead a two-byte character,
// and what character one or two bytes are.
class CodePage {
  public:
    virtual ~CodePage() = default;
    virtual bool IsLeadByte(unsigned char byte) const = 0;
    // The character of bytes[0, length) (length 1, or 2 after a lead byte);
    // false when the code page has none for them.
    virtual bool Decode(const char* bytes, size_t length, char32_t* c) const = 0;
};

// A text in a code page. A byte the code page has no character for, a lead
// byte without a trail byte it pairs with (its trail is decoded by itself
// next), and a byte it decodes to a C1 control (a Windows code page has none:
// that is its answer for a byte it leaves unmapped) become byte units.
void DecodeCodePage(const char* bytes, size_t length, const CodePage& page, UnitSink& sink);
DecodedText DecodeCodePage(const char* bytes, size_t length, const CodePage& page);
