// Where the enumeration worker leaves the certificate table for the window.
#pragma once

#include <atomic>
#include <memory>

#include "token/CertificateTable.h"

// The worker puts the table here before it posts the news; the window takes
// it when the news arrives. A table nobody took (the window ended first, or
// the post failed) is released by whoever finds it left: the worker when its
// post fails, the window's owner once the worker has ended.
class TableDelivery {
  public:
    TableDelivery() = default;
    ~TableDelivery() { Discard(); }
    TableDelivery(const TableDelivery&) = delete;
    TableDelivery& operator=(const TableDelivery&) = delete;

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
