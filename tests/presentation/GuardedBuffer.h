// An output buffer of a given size with guard bytes after it, for functions that
// must never write past the size they are given.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace presentation_testing {

constexpr char kGuard = '\xA5';
constexpr size_t kGuardBytes = 16;

// Runs write(buffer, size) and returns the NUL-terminated text it left in the
// buffer; fails the test if it wrote past `size` bytes or left no NUL within
// them. With a size of 0 nothing may be written at all.
template <typename Write>
std::string Guarded(size_t size, Write write) {
    std::vector<char> buffer(size + kGuardBytes, kGuard);
    write(buffer.data(), size);
    for (size_t i = size; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], kGuard) << "wrote past " << size << " bytes at offset " << i;
    if (size == 0) return std::string();
    auto end = std::find(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size), '\0');
    EXPECT_NE(end, buffer.begin() + static_cast<std::ptrdiff_t>(size)) << "no NUL within " << size;
    return std::string(buffer.begin(), end);
}

}  // namespace presentation_testing
