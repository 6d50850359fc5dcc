// A SHA-1 that refuses every update longer than a limit, from a provider of
// the test's own that libcrypto prefers to its default one for as long as the
// object lives: a content pipeline that cannot take a long text, made without
// the product knowing.
#pragma once

#include <openssl/provider.h>

#include <cstddef>

class LimitedSha1 {
  public:
    explicit LimitedSha1(size_t mostBytesAnUpdate);
    ~LimitedSha1();
    LimitedSha1(const LimitedSha1&) = delete;
    LimitedSha1& operator=(const LimitedSha1&) = delete;

    // The provider is loaded and preferred.
    bool Active() const { return active_; }

  private:
    OSSL_PROVIDER* limited_ = nullptr;
    bool active_ = false;
};
