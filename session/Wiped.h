// Memory that holds a copy of the host's text is wiped before it goes back to
// the heap, as the session's own copy is: the text may be secret, and a freed
// block keeps what it held until it is reused.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

// An allocator whose blocks are wiped when they are released: a vector of it
// wipes the old block when it grows, and its block when it goes, on every path
// (an exception's too).
template <class T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* block, size_t n) noexcept {
        OPENSSL_cleanse(block, n * sizeof(T));
        ::operator delete(block);
    }
};

template <class T, class U>
bool operator==(const WipingAllocator<T>&, const WipingAllocator<U>&) {
    return true;
}
template <class T, class U>
bool operator!=(const WipingAllocator<T>&, const WipingAllocator<U>&) {
    return false;
}

// A vector of a copy of the text. (No string type: a short string lives inside
// the object, where no allocator wipes it.)
template <class T>
using WipedVector = std::vector<T, WipingAllocator<T>>;
