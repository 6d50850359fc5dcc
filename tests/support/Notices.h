// What discovery told the user, kept for a test to read back.
#pragma once

#include <vector>

#include "penmark_result_codes.h"
#include "token/CertificateTable.h"

namespace test_support {

struct Notice {
    CK_SLOT_ID slot;
    ResultCode code;
    bool operator==(const Notice& other) const { return slot == other.slot && code == other.code; }
};

class RecordedNotices : public DiscoveryNotices {
  public:
    void UnreadableCertificate(CK_SLOT_ID slot, ResultCode code) override {
        told.push_back({slot, code});
    }
    std::vector<Notice> told;  // in the order discovery told them
};

}  // namespace test_support
