/*
 * Builds the text of one journal line and appends it to the journal file. The constructor starts
 * the line with the function's name, the key methods add to it through Word and return the line
 * itself so that calls can be chained, and Finish gives a copy with the result at the end.
 * WriteJournal looks the path up on each call, so a changed variable counts from the next line on,
 * and it writes nothing when the variable is unset or empty.
 */
#include "testing/token/Journal.h"

#include "testing/token/Environment.h"

#include <chrono>
#include <cstdio>

namespace testtoken {
namespace {

// Set and not empty: every journal line carries when the call came in and when
// it returned.
constexpr const char* kJournalTimeVariable = "PENMARK_TEST_TOKEN_JOURNAL_TIME";

// Timestamps are written only when asked for: without them a journal line is
// the same from run to run.
bool Timestamped() {
    std::optional<std::string> value = EnvironmentVariable(kJournalTimeVariable);
    return value && !value->empty();
}

std::string MicrosecondsSinceEpoch() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

}  // namespace

JournalLine::JournalLine(const char* function) : text_(function) {
    // The time is taken as the object is made, so the line has to be created when the call comes
    // in, before its work.
    if (Timestamped()) Word("time", MicrosecondsSinceEpoch());
}

JournalLine& JournalLine::Number(const char* key, CK_ULONG value) {
    return Word(key, std::to_string(value));
}

JournalLine& JournalLine::Hex(const char* key, CK_ULONG value) {
    return Word(key, HexNumber(value));
}

JournalLine& JournalLine::Word(const char* key, const std::string& word) {
    text_ += ' ';
    text_ += key;
    text_ += '=';
    text_ += word;
    return *this;
}

JournalLine& JournalLine::Bytes(const char* key, const void* data, CK_ULONG length) {
    // The null test keeps HexBytes from reading through a null pointer; other data of length 0
    // leaves nothing after "key=".
    return Word(key, data == nullptr ? "null" : HexBytes(data, length));
}

JournalLine& JournalLine::Buffer(const char* key, const void* buffer, CK_ULONG length) {
    return Word(key, buffer == nullptr ? "null" : std::to_string(length));
}

JournalLine& JournalLine::Template(const char* key, const CK_ATTRIBUTE* attributes,
                                   CK_ULONG count) {
    if (attributes == nullptr) return Word(key, "null");
    std::string list;
    for (CK_ULONG i = 0; i < count; ++i) {
        if (i > 0) list += ',';
        list += HexNumber(attributes[i].type) + ':';
        list += attributes[i].pValue == nullptr
                    ? "null"
                    : HexBytes(attributes[i].pValue, attributes[i].ulValueLen);
    }
    return Word(key, list);
}

std::string JournalLine::Finish(CK_RV rv) const {
    char result[32];
    std::snprintf(result, sizeof result, " rv=0x%08lX", static_cast<unsigned long>(rv));
    // The end time goes in front of the result, so that rv stays the last word of the line.
    if (Timestamped()) return text_ + " end=" + MicrosecondsSinceEpoch() + result;
    return text_ + result;
}

std::string JournalLine::HexNumber(CK_ULONG value) {
    // Room for the longest 64-bit value: "0x", 16 digits and the terminating null take 19 of the
    // 24 characters.
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
    return text;
}

std::string JournalLine::HexBytes(const void* data, CK_ULONG length) {
    static const char digits[] = "0123456789abcdef";
    const CK_BYTE* bytes = static_cast<const CK_BYTE*>(data);
    std::string text;
    text.reserve(length * 2);
    for (CK_ULONG i = 0; i < length; ++i) {
        // The high half comes first, so the byte 0x1A becomes "1a".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

void WriteJournal(const std::string& line) {
    std::optional<std::string> path = EnvironmentVariable(kJournalVariable);
    if (path && !path->empty()) AppendToFile(*path, line + "\n");
}

void WriteJournalNote(const std::string& text) {
    // stderr gets the note even when no journal is named.
    std::fprintf(stderr, "test token library: %s\n", text.c_str());
    std::fflush(stderr);
    WriteJournal("# " + text);
}

}  // namespace testtoken
