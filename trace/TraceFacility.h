// The state behind the trace calls: the one-time decision and the logging
// functions found. The process has one (trace/Trace.h); tests make their own.
#pragma once

#include <atomic>

#include "platform/Platform.h"
#include "trace/LogLibrary.h"

// What a search of the logging library found: the library with a reference
// of its own (null: none), and a line to trace once tracing is decided, when
// the search passed over something a person should know of (null: none).
struct FoundLogLibrary {
    platform::LibraryHandle library = nullptr;
    const char* note = nullptr;
};

// Finds the logging library.
using LogLibraryFinder = FoundLogLibrary (*)();

// The search of the token maker's logging library: "KACLog.dll" already loaded,
// by name (never from the current directory), from this module's folder, from
// the maker's installation folder; then "Ravelin.dll" already loaded, by name,
// from the installation folder. The installation folder is taken only when the
// registry gives a full path; another is passed over with a note.
FoundLogLibrary FindLogLibrary();

class TraceFacility {
  public:
    enum Mode : int { kUndecided = -2, kDeciding = -1, kOff = 0, kRecord = 1, kHandle = 2 };

    constexpr explicit TraceFacility(LogLibraryFinder finder) : finder_(finder) {}
    // Tracing ends, then the library's reference goes: a library found already
    // loaded stays loaded for as long as its functions may be called, whoever
    // else releases it.
    ~TraceFacility();
    TraceFacility(const TraceFacility&) = delete;
    TraceFacility& operator=(const TraceFacility&) = delete;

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
    // Finds the library and its functions; gives the mode they make, and the
    // search's note in `note`.
    int Search(const char*& note);
    // Traces a note of the search as a call of its own.
    void Report(const char* note);

    std::atomic<int> mode_{kUndecided};
    LogFunctions log_{};
    platform::LibraryHandle library_ = nullptr;
    LogLibraryFinder finder_;
};
