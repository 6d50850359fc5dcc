#include "trace/TraceFacility.h"

#include <climits>

namespace {

constexpr const char* kLogLibrary = "KACLog.dll";
constexpr const char* kTokenLibrary = "Ravelin.dll";

platform::LibraryHandle LoadFromInstallationFolder(const char* fileName) {
    platform::PathString folder = platform::MakerInstallationFolder();
    if (folder.empty()) return nullptr;
    return platform::LoadLibraryFromPath(
        platform::JoinPath(platform::JoinPath(platform::JoinPath(folder, "KAC"), "x32"), fileName));
}

platform::LibraryHandle LoadFromThisModulesFolder(const char* fileName) {
    platform::PathString self = platform::ThisModulePath();
    if (self.empty()) return nullptr;
    return platform::LoadLibraryFromPath(platform::ReplaceFileName(self, fileName));
}

template <class Entry>
void Resolve(platform::LibraryHandle library, Entry& entry, const char* name) {
    entry = reinterpret_cast<Entry>(platform::FindSymbol(library, name));
}

TraceRecord Record(int handle) {
    return TraceRecord{8, handle};
}

}  // namespace

platform::LibraryHandle FindLogLibrary() {
    using namespace platform;
    if (LibraryHandle found = FindLoadedLibrary(kLogLibrary)) return found;
    if (LibraryHandle found = LoadLibraryByName(kLogLibrary)) return found;
    if (LibraryHandle found = LoadFromThisModulesFolder(kLogLibrary)) return found;
    if (LibraryHandle found = LoadFromInstallationFolder(kLogLibrary)) return found;
    if (LibraryHandle found = FindLoadedLibrary(kTokenLibrary)) return found;
    if (LibraryHandle found = LoadLibraryByName(kTokenLibrary)) return found;
    return LoadFromInstallationFolder(kTokenLibrary);
}

int TraceFacility::Decide() {
    int undecided = kUndecided;
    if (!mode_.compare_exchange_strong(undecided, kDeciding, std::memory_order_acq_rel)) {
        int mode;
        while ((mode = mode_.load(std::memory_order_acquire)) == kDeciding)
            platform::SleepMilliseconds(1);
        return mode;
    }
    int mode = kOff;
    try {
        mode = Search();
    } catch (...) {
        // A search that cannot finish (no memory for a path) turns tracing off:
        // the decision must end, or every later traced call waits for it, and no
        // exception may leave a trace call.
        log_ = LogFunctions{};
        mode = kOff;
    }
    // Publishes the entries written by the search to every thread that reads the mode.
    mode_.store(mode, std::memory_order_release);
    return mode;
}

int TraceFacility::Search() {
    platform::LibraryHandle library = finder_();
    if (library == nullptr) return kOff;
#define PENMARK_RESOLVE(name) Resolve(library, log_.name, #name);
    PENMARK_LOG_FUNCTIONS(PENMARK_RESOLVE)
#undef PENMARK_RESOLVE
    if (log_.rvLogEnterFunction_Prepare || log_.rvLogEnterFunction_PrepareEx) return kHandle;
    if (log_.rvlogInitFunction) return kRecord;
    return kOff;
}

int TraceFacility::Prepare(const char* moduleName, const char* functionName, int* resultCell) {
    switch (TraceMode()) {
        case kRecord: {
            TraceRecord record = Record(0);
            log_.rvlogInitFunction(&record, moduleName, functionName, resultCell, 0);
            return record.handle;
        }
        case kHandle:
            if (log_.rvLogEnterFunction_PrepareEx)
                return log_.rvLogEnterFunction_PrepareEx(0, moduleName, functionName, 0);
            return log_.rvLogEnterFunction_Prepare(moduleName, functionName, 0);
        default:
            return 0;
    }
}

void TraceFacility::Enter(int handle) {
    int mode = TraceMode();
    if (mode == kRecord && log_.rvlogEnterFunction) {
        TraceRecord record = Record(handle);
        log_.rvlogEnterFunction(&record);
    } else if (mode == kHandle && log_.rvLogEnterFunction_Execute) {
        log_.rvLogEnterFunction_Execute(handle);
    }
}

void TraceFacility::Leave(int handle, int result) {
    int mode = TraceMode();
    if (handle == 0) return;
    if (mode == kRecord && log_.rvlogLeaveFunction) {
        // The library read the result from the cell it was given at preparation.
        TraceRecord record = Record(handle);
        log_.rvlogLeaveFunction(&record);
    } else if (mode == kHandle && log_.rvLogLeaveFunction_Execute) {
        log_.rvLogLeaveFunction_Execute(handle, result);
    }
}

int TraceFacility::Level() {
    if (TraceMode() == kOff) return INT_MAX;
    return log_.rvLogLevel ? log_.rvLogLevel() : 0;
}

void TraceFacility::Output(int level, int handle, const char* text) {
    int mode = TraceMode();
    if (mode == kRecord && log_.rvlogOutput) {
        TraceRecord record = Record(handle);
        log_.rvlogOutput(&record, text);
    } else if (mode == kHandle && log_.rvLogOutput_Execute && level >= Level()) {
        log_.rvLogOutput_Execute(handle, text);
    }
}
