// Stand-in for the token maker's logging library. It records every call, with
// its arguments, as one line of a journal (file named by PENMARK_TEST_LOG_JOURNAL),
// so that tests can read back the trace a function wrote. Built in variants by
// family (see CMakeLists.txt):
//   PENMARK_LOG_HANDLE      the handle family (rvLog...), with rvLogEnterFunction_Prepare
//   PENMARK_LOG_PREPARE_EX  ... and rvLogEnterFunction_PrepareEx
//   PENMARK_LOG_RECORD      the record family (rvlog...)
// Settings, read at each call:
//   PENMARK_TEST_LOG_LEVEL   what rvLogLevel returns (default 0)
//   PENMARK_TEST_LOG_HANDLE  a number: every preparation yields that handle
//                            (0 included); default: 1, 2, 3, ...
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "trace/LogLibrary.h"

#ifdef _WIN32
#include <windows.h>
#define LOG_EXPORT extern "C" __declspec(dllexport)
#else
#define LOG_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

std::string Setting(const char* name) {
#ifdef _WIN32
    char value[1024];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
#else
    const char* value = std::getenv(name);
    return value ? value : "";
#endif
}

// Texts end in a line feed; the journal keeps one call per line.
std::string Escaped(const char* text) {
    if (text == nullptr) return "(null)";
    std::string out;
    for (const char* c = text; *c; ++c) out += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    return out;
}

void Record(const std::string& line) {
    static std::mutex lock;
    std::string path = Setting("PENMARK_TEST_LOG_JOURNAL");
    if (path.empty()) return;
    std::lock_guard<std::mutex> guard(lock);
    if (FILE* journal = std::fopen(path.c_str(), "ab")) {
        std::fprintf(journal, "%s\n", line.c_str());
        std::fclose(journal);
    }
}

[[maybe_unused]] int NextHandle() {
    static std::atomic<int> next{0};
    std::string fixed = Setting("PENMARK_TEST_LOG_HANDLE");
    return fixed.empty() ? ++next : std::atoi(fixed.c_str());
}

[[maybe_unused]] std::string Call(const char* name, const char* moduleName,
                                  const char* functionName) {
    return std::string(name) + " module=" + Escaped(moduleName) +
           " function=" + Escaped(functionName);
}

struct LoadNotice {
    LoadNotice() { Record(std::string("load variant=") + PENMARK_LOG_VARIANT); }
} loadNotice;

}  // namespace

// Present in every variant: looked up, never a family of its own.
LOG_EXPORT void rvLogBuffer() {}
LOG_EXPORT int rvLogLevel() {
    std::string level = Setting("PENMARK_TEST_LOG_LEVEL");
    int value = level.empty() ? 0 : std::atoi(level.c_str());
    Record("rvLogLevel -> " + std::to_string(value));
    return value;
}

#ifdef PENMARK_LOG_HANDLE
#ifdef PENMARK_LOG_PREPARE_EX
LOG_EXPORT int rvLogEnterFunction_PrepareEx(int reserved, const char* moduleName,
                                            const char* functionName, int flags) {
    int handle = NextHandle();
    Record(Call("rvLogEnterFunction_PrepareEx", moduleName, functionName) +
           " reserved=" + std::to_string(reserved) + " flags=" + std::to_string(flags) + " -> " +
           std::to_string(handle));
    return handle;
}
#endif
LOG_EXPORT int rvLogEnterFunction_Prepare(const char* moduleName, const char* functionName,
                                          int flags) {
    int handle = NextHandle();
    Record(Call("rvLogEnterFunction_Prepare", moduleName, functionName) +
           " flags=" + std::to_string(flags) + " -> " + std::to_string(handle));
    return handle;
}
LOG_EXPORT void rvLogEnterFunction_Execute(int handle) {
    Record("rvLogEnterFunction_Execute handle=" + std::to_string(handle));
}
LOG_EXPORT void rvLogLeaveFunction_Execute(int handle, int result) {
    Record("rvLogLeaveFunction_Execute handle=" + std::to_string(handle) +
           " result=" + std::to_string(result));
}
LOG_EXPORT void rvLogOutput_Execute(int handle, const char* text) {
    Record("rvLogOutput_Execute handle=" + std::to_string(handle) + " text=" + Escaped(text));
}
LOG_EXPORT void rvLogNumber() {}
LOG_EXPORT void rvLogStruct() {}
LOG_EXPORT void rvLogEnable() {}
#endif

#ifdef PENMARK_LOG_RECORD
namespace {
// The record family reads the traced function's result from the cell it was
// given at preparation, when the call is left.
std::mutex cellsLock;
int* resultCells[4096];
}  // namespace

LOG_EXPORT void rvlogInitFunction(TraceRecord* record, const char* moduleName,
                                  const char* functionName, int* resultCell, int flags) {
    int handle = NextHandle();
    if (record != nullptr) record->handle = handle;
    {
        std::lock_guard<std::mutex> guard(cellsLock);
        resultCells[static_cast<unsigned>(handle) % 4096] = resultCell;
    }
    Record(Call("rvlogInitFunction", moduleName, functionName) +
           " size=" + std::to_string(record ? record->size : -1) +
           " flags=" + std::to_string(flags) + " -> " + std::to_string(handle));
}
LOG_EXPORT void rvlogEnterFunction(TraceRecord* record) {
    Record("rvlogEnterFunction size=" + std::to_string(record->size) +
           " handle=" + std::to_string(record->handle));
}
LOG_EXPORT void rvlogLeaveFunction(TraceRecord* record) {
    int* cell = nullptr;
    {
        std::lock_guard<std::mutex> guard(cellsLock);
        cell = resultCells[static_cast<unsigned>(record->handle) % 4096];
    }
    Record("rvlogLeaveFunction size=" + std::to_string(record->size) +
           " handle=" + std::to_string(record->handle) +
           " result=" + (cell ? std::to_string(*cell) : std::string("?")));
}
LOG_EXPORT void rvlogOutput(TraceRecord* record, const char* text) {
    Record("rvlogOutput handle=" + std::to_string(record->handle) + " text=" + Escaped(text));
}
LOG_EXPORT void rvlogParameter() {}
#endif
