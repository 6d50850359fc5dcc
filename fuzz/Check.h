// What the fuzz targets assert besides "no crash": a broken expectation stops
// the run with a message, and libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#define FUZZ_CHECK(condition)                                                           \
    do {                                                                                \
        if (!(condition)) {                                                             \
            std::fprintf(stderr, "%s:%d: expectation failed: %s\n", __FILE__, __LINE__, \
                         #condition);                                                   \
            std::abort();                                                               \
        }                                                                               \
    } while (0)

namespace fuzzing {

inline bool OneOf(int value, std::initializer_list<int> allowed) {
    for (int candidate : allowed)
        if (value == candidate) return true;
    return false;
}

}  // namespace fuzzing
