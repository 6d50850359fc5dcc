#include "session/DisplayText.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "session/DisplayDecode.h"
#include "session/DisplayMarks.h"
#include "session/DisplayRule.h"

namespace {

// The system code page through its converter, one character at a time: the
// converter's own answer for a byte it cannot decode is a character (U+FFFD,
// or U+30FB for a lone lead byte), which a text may hold too; refused here, it
// becomes the byte's mark. The single bytes are decoded once, up front.
class SystemCodePage : public CodePage {
  public:
    SystemCodePage() {
        for (unsigned b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            lead_[b] = IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(b)) != FALSE;
            known_[b] = !lead_[b] && Convert(&byte, 1, &single_[b]);
        }
    }
    bool IsLeadByte(unsigned char byte) const override { return lead_[byte]; }
    bool Decode(const char* bytes, size_t length, char32_t* c) const override {
        if (length == 2) return Convert(bytes, 2, c);
        const auto byte = static_cast<unsigned char>(bytes[0]);
        *c = single_[byte];
        return known_[byte];
    }

  private:
    static bool Convert(const char* bytes, size_t length, char32_t* c) {
        wchar_t wide[2] = {};
        const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes,
                                              static_cast<int>(length), wide, 2);
        bool converted = true;
        if (units == 1) {
            *c = static_cast<char16_t>(wide[0]);
        } else if (units == 2 && IS_HIGH_SURROGATE(wide[0]) && IS_LOW_SURROGATE(wide[1])) {
            *c = 0x10000 + ((static_cast<char32_t>(wide[0]) - 0xD800) << 10) +
                 (static_cast<char32_t>(wide[1]) - 0xDC00);
        } else {
            converted = false;
        }
        SecureZeroMemory(wide, sizeof(wide));
        return converted;
    }

    bool lead_[256] = {};
    bool known_[256] = {};
    char32_t single_[256] = {};
};

// The shown text's length in UTF-16. Marks make it longer than the text; one
// too long for a size_t (in a 32-bit process) is no copy at all.
class Utf16Length : public UnitSink {
  public:
    void Add(char32_t c) override {
        const size_t units = c < 0x10000 ? 1 : 2;
        if (units_ > kMost - units) throw std::bad_alloc();
        units_ += units;
    }
    size_t Units() const { return units_; }

  private:
    static constexpr size_t kMost = SIZE_MAX - 1;  // room for the terminator
    size_t units_ = 0;
};

// The shown text in UTF-16, into room for `units` of it.
class Utf16Writer : public UnitSink {
  public:
    Utf16Writer(wchar_t* out, size_t units) : out_(out), end_(out + units) {}
    void Add(char32_t c) override {
        if (c < 0x10000) {
            Put(static_cast<wchar_t>(c));
        } else {
            c -= 0x10000;
            Put(static_cast<wchar_t>(0xD800 + (c >> 10)));
            Put(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
        }
    }

  private:
    void Put(wchar_t unit) {
        if (out_ != end_) *out_++ = unit;
    }
    wchar_t* out_;
    wchar_t* end_;
};

// The decoded units, one at a time, into the sink: UTF-8 for its display
// and where the system's code page is UTF-8, else that code page.
void Decode(TextDisplay display, const char* bytes, size_t length, UnitSink& sink) {
    if (display == TextDisplay::kUtf8Marked || GetACP() == CP_UTF8)
        DecodeUtf8(bytes, length, sink);
    else
        DecodeCodePage(bytes, length, SystemCodePage(), sink);
}

// Two passes over the ruled bytes, one to measure the shown text and one to
// write it, so that no decoded copy of the whole text is held in between.
DisplayText Make(const HostRequest& request, TextDisplay how) {
    const char* text = request.text != nullptr ? request.text : "";
    const size_t length = request.text != nullptr ? request.textLength : 0;
    // The rule first, over the bytes: the copies held at once are the
    // shorter ones. Wiped when it goes, an exception's way too.
    WipedVector<char> ruled = ApplyDisplayRule(text, length);
    size_t shownBytes = ruled.size() - 1;
    // The original interface's text ends at its NUL; the marked ones show each NUL.
    if (how == TextDisplay::kSystemCodePage) shownBytes = std::strlen(ruled.data());
    DisplayText display;
    Utf16Length measured;
    Marker measuring(measured);
    Decode(how, ruled.data(), shownBytes, measuring);
    display.marked = measuring.Marked();
    display.text.reset(new wchar_t[measured.Units() + 1]);
    Utf16Writer writer(display.text.get(), measured.Units());
    Marker writing(writer);
    Decode(how, ruled.data(), shownBytes, writing);
    display.text[measured.Units()] = L'\0';
    return display;
}

}  // namespace

DisplayText MakeDisplayText(const HostRequest& request, TextDisplay display) {
    try {
        return Make(request, display);
    } catch (const std::bad_alloc&) {
        return DisplayText();
    }
}
