// Where one run of penmark-bench-sign spends its time: the wall time of each
// phase of the core's road and, inside each, the time spent in the token
// library's calls. The product code is untouched: its token calls go through
// timed copies of the binding's entries (PhaseRecorder::Start), and the core's
// own functions that bound a phase are reached through the linker's --wrap
// (bench/CMakeLists.txt), which hands each call to a timed wrapper in
// SignPhases.cpp that calls the original. Nothing is timed until Start.
#pragma once

#include <cstdio>

namespace phases {

// Turns the recording on: from here the token calls and the phases are timed.
// Call once the token library is bound.
void Start();

// Wall time of the parts that main times itself.
enum class Step { kMain, kText, kFinalize, kOutput };
void Add(Step step, double milliseconds);

// Milliseconds on the monotonic clock.
double Now();

// One line of name=milliseconds pairs for the run (bench/native.sh reads it).
void Write(std::FILE* out);

}  // namespace phases
