// An in-process token for the fuzz targets: its slots, objects and attribute
// values come from the fuzz input, and so does every answer it gives. Besides
// the failure codes a token may return, it breaks the rules the way a faulty
// library could without corrupting the caller's memory: counts above what was
// asked, lengths it cannot give, lengths larger than the value or the buffer,
// success without output. It never writes beyond a buffer the caller sized.
//
// Input layout (every number little-endian):
//   u8 slot count, then per slot:
//     u8 object count, u8 label length (up to 32), the label bytes, then per object:
//       u8 class (0 certificate, 1 private key, else data), u8 marks
//       (bit 0 CKA_IDENTITY_KEY, 1 CKA_OWN_PIN, 2 CKA_UTILITY_KEY, 3 no CKA_ID),
//       u16 value length, the value (CKA_VALUE), u8 id length, the id (CKA_ID)
//   the answer stream: each token call takes one byte from it (none left: it
//   answers as a good token), and T_UPId_Status one more for its status bits;
//   C_Initialize and C_Finalize take none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "token/Pkcs11.h"

namespace fuzzing {

// Reads the input from the front; past its end every read gives zeros.
class InputReader {
  public:
    InputReader(const std::uint8_t* data, size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
    std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }
    std::vector<std::uint8_t> Bytes(size_t count) {
        if (count > size_ - offset_) count = size_ - offset_;
        std::vector<std::uint8_t> bytes(data_ + offset_, data_ + offset_ + count);
        offset_ += count;
        return bytes;
    }
    bool AtEnd() const { return offset_ >= size_; }

  private:
    const std::uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

struct HostileObject {
    CK_OBJECT_CLASS objectClass = CKO_DATA;
    bool identityKey = false, ownPin = false, utilityKey = false, hasId = true;
    std::vector<std::uint8_t> value, id;
};

struct HostileSlot {
    std::string label;
    std::vector<HostileObject> objects;
};

// Builds the seed of a token the way the input layout reads it.
std::vector<std::uint8_t> EncodeToken(const std::vector<HostileSlot>& slots);

// Takes the token from the input and binds the process's token library to it.
// The rest of the input is the answer stream.
void InstallHostileToken(InputReader& input);

// Whether any session the token opened is still open, or a search still active.
bool HostileTokenHasOpenSessions();

// Whether the library has been initialised and not finalized since.
bool HostileTokenInitialised();

}  // namespace fuzzing
