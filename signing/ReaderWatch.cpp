#include "signing/ReaderWatch.h"

#include <algorithm>
#include <cstring>

#include "token/CertificateSearch.h"
#include "token/TokenLibraryBinding.h"

namespace {

// The most events taken in one look: a library that always has one more
// cannot hold the watch.
constexpr int kEventsPerLook = 64;

bool SameReaders(const std::vector<ReaderWatch::Seen>& a, const std::vector<ReaderWatch::Seen>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ReaderWatch::Seen& x, const ReaderWatch::Seen& y) {
                          return x.slot == y.slot && x.serial == y.serial;
                      });
}

}  // namespace

void ReaderWatch::Begin(bool events) {
    mode_ = events ? Mode::kEvents : Mode::kPolling;
    picture_ = TakePicture();
}

bool ReaderWatch::Changed() {
    bool event = false;
    if (mode_ == Mode::kEvents) {
        event = EventsSeen();
        // A library found to have no events is polled from this look on.
        if (!event && mode_ == Mode::kEvents && ++quietLooks_ < kPictureEveryLooks) return false;
        quietLooks_ = 0;
    }
    std::vector<Seen> now = TakePicture();
    // An event may be one the picture does not show (a reader added, empty);
    // the search then finds what it finds.
    const bool changed = event || !SameReaders(now, picture_);
    picture_ = std::move(now);
    return changed;
}

bool ReaderWatch::EventsSeen() {
    if (tokenLibrary.C_WaitForSlotEvent == nullptr) {
        mode_ = Mode::kPolling;
        return false;
    }
    int events = 0;
    for (; events < kEventsPerLook; ++events) {
        CK_SLOT_ID slot = 0;
        CK_RV rv = tokenLibrary.C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr);
        if (rv == CKR_NO_EVENT) break;
        if (rv != CKR_OK) {
            // Not offered (CKR_FUNCTION_NOT_SUPPORTED, as many libraries
            // answer) or not working: the slot list tells from here on.
            mode_ = Mode::kPolling;
            return false;
        }
    }
    return events > 0;
}

// A new slot list first (a null list asks the library to look for readers
// added since it started), then the list and each token's serial number.
std::vector<ReaderWatch::Seen> ReaderWatch::TakePicture() const {
    std::vector<Seen> picture;
    CK_ULONG count = 0;
    if (tokenLibrary.C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK) return picture;
    CK_SLOT_ID slots[kSlotListSize] = {};
    count = kSlotListSize;
    CK_RV rv = tokenLibrary.C_GetSlotList(CK_TRUE, slots, &count);
    if (rv == CKR_BUFFER_TOO_SMALL || count > kSlotListSize) {
        picture.resize(kSlotListSize + 1);  // no picture the search could take
        return picture;
    }
    if (rv != CKR_OK) return picture;
    for (CK_ULONG i = 0; i < count; ++i) {
        Seen seen;
        seen.slot = slots[i];
        CK_TOKEN_INFO info = {};
        if (tokenLibrary.C_GetTokenInfo(slots[i], &info) == CKR_OK)
            std::memcpy(seen.serial.data(), info.serialNumber, seen.serial.size());
        picture.push_back(seen);
    }
    return picture;
}
