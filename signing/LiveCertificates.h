// The certificate list of a window that stays open while readers change: the
// list follows the readers, searched again, with every rule of the first
// search, whenever the watch sees a change.
#pragma once

#include "penmark_result_codes.h"
#include "signing/ReaderWatch.h"
#include "token/CertificateSearch.h"
#include "token/CertificateTable.h"
#include "token/CertificateKinds.h"

// How often the window's list is looked at: a token put in shows within a
// look and a search.
constexpr unsigned kWatchPeriodMilliseconds = 500;

class LiveCertificates {
  public:
    enum class Outcome {
        kUnchanged,  // the list stays as it is
        kChanged,    // the list is `next`
        kEnded,      // the search failed as it does at the start: the session ends with `code`
    };
    struct Look {
        Outcome outcome = Outcome::kUnchanged;
        ResultCode code = RC_OK;
    };

    LiveCertificates(CertificateKind kind, ListedKeys keys) : kind_(kind), keys_(keys) {}

    // After the first search, whose list the window shows. `slotEvents`: the
    // watch may take the library's slot events (not from a host that started
    // the library and may wait for them itself).
    void Begin(const CertificateTable& shown, bool slotEvents);
    // One look, holding the token gate. A search that fails as a token goes
    // (a session that no longer opens, a slot that errs) leaves the list as it
    // is and is made again at the next look.
    Look Next(CertificateTable& next);

  private:
    void TraceChanges(const std::vector<ReaderWatch::Seen>& before,
                      const CertificateTable& next) const;

    CertificateKind kind_;
    ListedKeys keys_;
    ReaderWatch watch_;
    CertificateTable shown_;  // what the window was last given, for comparison
    bool searchAgain_ = false;
};

// Whether an entry of `table` stands for the same certificate in the same
// slot as `entry`; its index, or -1.
int FindSameCertificate(const CertificateTable& table, const CertificateEntry& entry);
