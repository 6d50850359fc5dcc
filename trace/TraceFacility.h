// The state behind the trace calls: the one-time decision and the logging
// functions found. The process has one (trace/Trace.h); tests make their own.
#pragma once

#include <atomic>

#include "platform/Platform.h"
#include "trace/LogLibrary.h"

// Finds the logging library; null when there is none.
using LogLibraryFinder = platform::LibraryHandle (*)();

// The search of the token maker's logging library: "KACLog.dll" already loaded,
// by name (never from the current directory), from this module's folder, from
// the maker's installation folder; then "Ravelin.dll" already loaded, by name,
// from the installation folder. A library loaded here is never released.
platform::LibraryHandle FindLogLibrary();

class TraceFacility {
  public:
    enum Mode : int { kUndecided = -2, kDeciding = -1, kOff = 0, kRecord = 1, kHandle = 2 };

    constexpr explicit TraceFacility(LogLibraryFinder finder) : finder_(finder) {}

    int TraceMode() {
        int mode = mode_.load(std::memory_order_acquire);
        return mode >= 0 ? mode : Decide();
    }
    int Prepare(const char* moduleName, const char* functionName, int* resultCell);
    void Enter(int handle);
    void Leave(int handle, int result);
    int Level();
    void Output(int level, int handle, const char* text);

  private:
    // Makes the one-time decision, or waits for the thread that makes it. It
    // always ends with a mode: tracing is off when the search fails in any way.
    int Decide();
    // Finds the library and its functions; gives the mode they make.
    int Search();

    std::atomic<int> mode_{kUndecided};
    LogFunctions log_{};
    LogLibraryFinder finder_;
};
