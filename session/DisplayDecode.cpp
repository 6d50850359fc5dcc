/*
 * Converts bytes to Unicode units and back without losing bytes that are no character. Both
 * decoders walk the input once, pass each unit to a sink as soon as it is known, and turn an
 * undecodable byte into a byte unit before going on at the next byte. The overloads that return a
 * text run the same decoders into a collecting sink. EncodeUtf8 goes the other way, writing byte
 * units back as their single bytes.
 */
#include "session/DisplayDecode.h"

#include <utility>

namespace {

// The length of the well-formed UTF-8 sequence at s[0, available), with its
// value in *c; 0 when none starts there. The second byte's range depends on
// the first (the standard's table of well-formed byte sequences): E0 and F0
// exclude the overlong forms, ED the surrogates, F4 what lies above U+10FFFF.
size_t WellFormed(const unsigned char* s, size_t available, char32_t* c) {
    // Reads s[0] unchecked, so `available` must be at least 1; the decoding loop guarantees that.
    const unsigned char lead = s[0];
    if (lead < 0x80) {
        *c = lead;
        return 1;
    }
    size_t length = 0;
    char32_t value = 0;
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 could only begin overlong forms of ASCII, so they fall through to the rejection
    // with stray continuation bytes and F5 to FF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Checked before any trailing byte is read, so a sequence cut off by the end of the text is
    // not read past it.
    if (available < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char trail = s[i];
        if (trail < (i == 1 ? low : 0x80) || trail > (i == 1 ? high : 0xBF)) return 0;
        // Each trailing byte adds six bits: E2 82 AC starts with 2, then gives 0x82, then 0x20AC.
        value = value << 6 | (trail & 0x3Fu);
    }
    *c = value;
    return length;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        return;
    }
    // U+20AC needs two trailing bytes: the lead is E0 | 2 = E2, then come 82 and AC. Callers must
    // pass a scalar value, since nothing is checked here.
    const size_t trails = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    static const unsigned char kLeadBits[] = {0, 0xC0, 0xE0, 0xF0};
    out.push_back(static_cast<char>(kLeadBits[trails] | (c >> (6 * trails))));
    for (size_t i = trails; i-- > 0;)
        out.push_back(static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3F)));
}

constexpr bool IsC1Control(char32_t c) {
    return c >= 0x80 && c <= 0x9F;
}

// Keeps every unit, for the functions that return the whole decoded text.
class Collected : public UnitSink {
  public:
    // A unit uses up at least one byte, so room for the byte count is enough for the whole text.
    explicit Collected(size_t expected) { units.reserve(expected); }
    void Add(char32_t unit) override { units.push_back(unit); }
    DecodedText units;
};

}  // namespace

void DecodeUtf8(const char* bytes, size_t length, UnitSink& sink) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length;) {
        char32_t c = 0;
        const size_t n = WellFormed(s + i, length - i, &c);
        if (n == 0) {
            // The surrogate form ED A0 80 yields three units, 0x1100ED, 0x1100A0 and 0x110080,
            // because neither A0 nor 80 can start a sequence.
            sink.Add(kByteUnit + s[i]);
            ++i;
        } else {
            sink.Add(c);
            i += n;
        }
    }
}

DecodedText DecodeUtf8(const char* bytes, size_t length) {
    Collected collected(length);
    DecodeUtf8(bytes, length, collected);
    // A member of a local object is not moved implicitly; without std::move the whole text would
    // be copied.
    return std::move(collected.units);
}

bool EncodeUtf8(const DecodedText& text, std::string& bytes) {
    bytes.clear();
    // When a unit is refused, `bytes` keeps what was written before it, so the result is complete
    // only on true.
    for (char32_t unit : text) {
        if (IsByteUnit(unit))
            bytes.push_back(static_cast<char>(unit - kByteUnit));
        else if (IsScalarValue(unit))
            AppendUtf8(bytes, unit);
        else
            return false;
    }
    return true;
}

void DecodeCodePage(const char* bytes, size_t length, const CodePage& page, UnitSink& sink) {
    for (size_t i = 0; i < length;) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const size_t n = page.IsLeadByte(byte) ? 2 : 1;
        char32_t c = 0;
        // The length test must come first: it keeps Decode from reading past the end when the last
        // byte is a lead byte, which then becomes a byte unit.
        if (i + n <= length && page.Decode(bytes + i, n, &c) && IsScalarValue(c) &&
            !IsC1Control(c)) {
            sink.Add(c);
            i += n;
        } else {
            sink.Add(kByteUnit + byte);
            ++i;
        }
    }
}

DecodedText DecodeCodePage(const char* bytes, size_t length, const CodePage& page) {
    Collected collected(length);
    DecodeCodePage(bytes, length, page, collected);
    return std::move(collected.units);
}
