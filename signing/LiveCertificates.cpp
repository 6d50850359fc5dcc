/*
 * Keeps a window's certificate list in step with the readers. Begin stores a copy of the list on
 * show and has the watch take its first picture. Each Next asks the watch for changes, searches
 * again when there are some or a search is still owed, and compares the result with the stored
 * copy. A list that differs is handed back and becomes the new copy. Both hold the token gate
 * throughout, and Begin must come first.
 */
#include "signing/LiveCertificates.h"

#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>

#include "signing/Discovery.h"
#include "signing/TokenGate.h"
#include "trace/Trace.h"

namespace {

bool SameCertificate(const X509* a, const X509* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return X509_cmp(a, b) == 0;
}

// Object handles count too, so a token that comes back with new ones makes a changed list even
// when its certificate is the same.
bool SameEntry(const CertificateEntry& a, const CertificateEntry& b) {
    return a.slot == b.slot && a.object == b.object && a.markedKey == b.markedKey &&
           SameCertificate(a.certificate.get(), b.certificate.get());
}

// A copy that shares each certificate.
CertificateTable Copy(const CertificateTable& table) {
    CertificateTable copy;
    copy.reserve(table.size());
    for (const CertificateEntry& entry : table) {
        CertificateEntry same;
        same.slot = entry.slot;
        same.object = entry.object;
        same.markedKey = entry.markedKey;
        // The copy releases its own reference, so one is added first; if that fails, the copied
        // entry stays without a certificate.
        if (entry.certificate && X509_up_ref(entry.certificate.get()) == 1)
            same.certificate.reset(entry.certificate.get());
        copy.push_back(std::move(same));
    }
    return copy;
}

long CountIn(const CertificateTable& table, CK_SLOT_ID slot) {
    return static_cast<long>(std::count_if(table.begin(), table.end(),
                                           [&](const CertificateEntry& e) { return e.slot == slot; }));
}

// Whether the picture has the same token in the same reader.
bool Holds(const std::vector<ReaderWatch::Seen>& picture, const ReaderWatch::Seen& seen) {
    return std::any_of(picture.begin(), picture.end(), [&](const ReaderWatch::Seen& other) {
        return other.slot == seen.slot && other.serial == seen.serial;
    });
}

// Whether two lists are the same: entries, slots, certificates, objects and
// key marks, in order.
bool SameCertificates(const CertificateTable& a, const CertificateTable& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameEntry);
}

}  // namespace

// Leaves object and key mark out of the match, so an entry is found again after its handle
// changed.
int FindSameCertificate(const CertificateTable& table, const CertificateEntry& entry) {
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].slot == entry.slot &&
            SameCertificate(table[i].certificate.get(), entry.certificate.get()))
            return static_cast<int>(i);
    return -1;
}

void LiveCertificates::Begin(const CertificateTable& shown, bool slotEvents) {
    TokenGate gate;
    shown_ = Copy(shown);
    watch_.Begin(slotEvents);
}

LiveCertificates::Look LiveCertificates::Next(CertificateTable& next) {
    TokenGate gate;
    // Copied, because Changed() replaces the picture that TraceChanges has to compare with.
    const std::vector<ReaderWatch::Seen> before = watch_.Picture();
    if (!watch_.Changed() && !searchAgain_) return {};
    searchAgain_ = false;
    ResultCode result = CollectCertificates(kind_, keys_, next, nullptr);
    switch (result) {
        case RC_OK:
            break;
        case RC_NO_READER:
        case RC_NO_CERTIFICATES:
            next.clear();  // the window waits for a card
            break;
        case RC_SLOT_LIST_FAILED:
            return {Outcome::kEnded, result};
        default:
            // Changed() has already taken the new picture, so without this flag the failed search
            // would wait for the next reader change.
            searchAgain_ = true;
            return {};
    }
    // Has to run before shown_ is replaced, because it compares the new counts with those in
    // shown_.
    TraceChanges(before, next);
    if (SameCertificates(next, shown_)) return {};
    shown_ = Copy(next);
    return {Outcome::kChanged, RC_OK};
}

// One line for each reader whose token came or went, or whose certificates of
// the kind changed in number.
void LiveCertificates::TraceChanges(const std::vector<ReaderWatch::Seen>& before,
                                    const CertificateTable& next) const {
    ResultCode result = RC_OK;
    TracedFunction trace("signing", "WatchReaders", &result);
    char line[128];
    // A token swapped for another in one slot differs in serial, so it is traced twice: gone, then
    // present.
    for (const ReaderWatch::Seen& gone : before)
        if (!Holds(watch_.Picture(), gone)) {
            std::snprintf(line, sizeof(line), "WatchReaders:: Slot %lu Token Gone\n",
                          static_cast<unsigned long>(gone.slot));
            trace.Message(line);
        }
    for (const ReaderWatch::Seen& now : watch_.Picture()) {
        const long count = CountIn(next, now.slot);
        if (Holds(before, now) && count == CountIn(shown_, now.slot)) continue;
        std::snprintf(line, sizeof(line), "WatchReaders:: Slot %lu Token Present, %ld Certificates\n",
                      static_cast<unsigned long>(now.slot), count);
        trace.Message(line);
    }
}
