#include "token/ParsedCertificates.h"

#include <climits>
#include <mutex>
#include <new>

namespace {

struct Kept {
    std::vector<unsigned char> der;
    OwnedX509 certificate;
};

// Discovery runs on a worker and signing on the window's thread: one lock.
// Null while nothing is kept; never a static object with a destructor, which
// would run after libcrypto's own cleanup at exit.
std::mutex keptLock;
std::vector<Kept>* kept = nullptr;

X509* Parse(const std::vector<unsigned char>& der) {
    if (der.size() > static_cast<size_t>(LONG_MAX)) return nullptr;
    const unsigned char* cursor = der.data();
    return d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
}

OwnedX509 Share(X509* certificate) {
    X509_up_ref(certificate);
    return OwnedX509(certificate);
}

}  // namespace

void KeepParsedCertificates() {
    std::lock_guard<std::mutex> lock(keptLock);
    if (kept == nullptr) kept = new (std::nothrow) std::vector<Kept>();
}

void ForgetParsedCertificates() {
    std::vector<Kept>* forgotten = nullptr;
    {
        std::lock_guard<std::mutex> lock(keptLock);
        forgotten = kept;
        kept = nullptr;
    }
    delete forgotten;
}

OwnedX509 ParseCertificateValue(const std::vector<unsigned char>& der) {
    std::lock_guard<std::mutex> lock(keptLock);
    if (kept != nullptr)
        for (const Kept& entry : *kept)
            if (entry.der == der) return Share(entry.certificate.get());
    OwnedX509 certificate(Parse(der));
    if (certificate && kept != nullptr && kept->size() < kMaxKeptCertificates) {
        try {
            kept->push_back({der, Share(certificate.get())});
        } catch (const std::bad_alloc&) {
            // Not kept: the next read of the value parses it again.
        }
    }
    return certificate;
}
