// The certificates the worker found, as one owned table: what the window
// shows and the Sign command signs with.
#pragma once

#include <openssl/x509.h>

#include <atomic>
#include <memory>

#include "token/Pkcs11.h"

// Four columns of `size` entries; entries below `count` are filled. An entry
// whose certificate could not be read has no certificate and handle 0. The
// certificates are the table's own and released with it.
struct CertificateTable {
    explicit CertificateTable(CK_ULONG entries)
        : certificates(new X509*[entries]()),
          slotIds(new CK_SLOT_ID[entries]()),
          objectHandles(new CK_OBJECT_HANDLE[entries]()),
          keyFlags(new int[entries]()),
          size(entries) {}
    ~CertificateTable() {
        for (CK_ULONG i = 0; i < size; ++i) X509_free(certificates[i]);
    }
    CertificateTable(const CertificateTable&) = delete;
    CertificateTable& operator=(const CertificateTable&) = delete;

    std::unique_ptr<X509*[]> certificates;
    std::unique_ptr<CK_SLOT_ID[]> slotIds;
    std::unique_ptr<CK_OBJECT_HANDLE[]> objectHandles;
    std::unique_ptr<int[]> keyFlags;
    CK_ULONG size;
    int count = 0;
};

// Where the worker leaves its table for the window. The worker puts it here
// before it posts the news; the window takes it when the news arrives. A table
// nobody took (the window ended first, or the post failed) is released by
// whoever finds it left: the worker when its post fails, the session once the
// worker has ended.
class TableDelivery {
  public:
    TableDelivery() = default;
    ~TableDelivery() { Discard(); }
    TableDelivery(TableDelivery&& other) noexcept { Put(other.Take()); }
    TableDelivery& operator=(TableDelivery&& other) noexcept {
        Put(other.Take());
        return *this;
    }

    void Put(std::unique_ptr<CertificateTable> table) noexcept {
        delete waiting_.exchange(table.release());
    }
    std::unique_ptr<CertificateTable> Take() noexcept {
        return std::unique_ptr<CertificateTable>(waiting_.exchange(nullptr));
    }
    void Discard() noexcept { Take(); }

  private:
    std::atomic<CertificateTable*> waiting_{nullptr};
};
