// The journal: one line per call of the library, appended to the file named by
// PENMARK_TEST_TOKEN_JOURNAL, for tests to read. A line is the function's name,
// its key arguments as key=value words, and the result last:
//   C_Login slot=1 session=2 user=1 pin_len=6 rv=0x00000000
// A PIN's value is never written, only its length.
#pragma once

#include "token/Pkcs11.h"

#include <string>

namespace testtoken {

class JournalLine {
  public:
    explicit JournalLine(const char* function);

    JournalLine& Number(const char* key, CK_ULONG value);         // key=42
    JournalLine& Hex(const char* key, CK_ULONG value);            // key=0x220
    JournalLine& Word(const char* key, const std::string& word);  // key=word
    // key=0a1b2c, or key=null for a null pointer.
    JournalLine& Bytes(const char* key, const void* data, CK_ULONG length);
    // key=null, or the length the caller's buffer had.
    JournalLine& Buffer(const char* key, const void* buffer, CK_ULONG length);
    // key=0x0:04000000,0x80000009:01 (type:value, value null when the pointer is).
    JournalLine& Template(const char* key, const CK_ATTRIBUTE* attributes, CK_ULONG count);

    // The line with its result, without the line feed.
    std::string Finish(CK_RV rv) const;

    // 0x1a: a number as the journal writes types, mechanisms and flags.
    static std::string HexNumber(CK_ULONG value);
    static std::string HexBytes(const void* data, CK_ULONG length);

  private:
    std::string text_;
};

// Appends a line to the journal, when one is named.
void WriteJournal(const std::string& line);

// A note about the library itself rather than a call (a malformed description):
// written to the journal as "# text" and to stderr.
void WriteJournalNote(const std::string& text);

}  // namespace testtoken
