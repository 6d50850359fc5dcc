#include "trace/TraceFacility.h"

#include <climits>

namespace {

constexpr const char* kLogLibrary = "KACLog.dll";
constexpr const char* kTokenLibrary = "Ravelin.dll";
// The maker installs each bitness of its libraries in a folder of its own, and
// a process can load only its own.
constexpr const char* kInstallationSubfolder = sizeof(void*) == 8 ? "x64" : "x32";

constexpr const char* kRelativeInstallationFolder =
    "FindLogLibrary:: Installation Path Not Absolute, Ignored\n";

// <Path>\KAC\x32\fileName (x64 for the 64-bit plug-in). A Path that is not a full path would be
// completed from the current directory and drive: it is passed over, with a note.
platform::LibraryHandle LoadFromInstallationFolder(const char* fileName, const char*& note) {
    platform::PathString folder = platform::MakerInstallationFolder();
    if (folder.empty()) return nullptr;
    if (!platform::IsAbsolutePath(folder)) {
        note = kRelativeInstallationFolder;
        return nullptr;
    }
    return platform::LoadLibraryFromPath(platform::JoinPath(
        platform::JoinPath(platform::JoinPath(folder, "KAC"), kInstallationSubfolder), fileName));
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

FoundLogLibrary FindLogLibrary() {
    using namespace platform;
    FoundLogLibrary found;
    auto search = [&found]() -> LibraryHandle {
        if (LibraryHandle library = AcquireLoadedLibrary(kLogLibrary)) return library;
        if (LibraryHandle library = LoadLibraryByName(kLogLibrary)) return library;
        if (LibraryHandle library = LoadFromThisModulesFolder(kLogLibrary)) return library;
        if (LibraryHandle library = LoadFromInstallationFolder(kLogLibrary, found.note))
            return library;
        if (LibraryHandle library = AcquireLoadedLibrary(kTokenLibrary)) return library;
        if (LibraryHandle library = LoadLibraryByName(kTokenLibrary)) return library;
        return LoadFromInstallationFolder(kTokenLibrary, found.note);
    };
    found.library = search();
    return found;
}

TraceFacility::~TraceFacility() {
    mode_.store(kOff, std::memory_order_release);
    platform::ReleaseLibrary(library_);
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
    const char* note = nullptr;
    try {
        mode = Search(note);
    } catch (...) {
        // A search that cannot finish (no memory for a path) turns tracing off:
        // the decision must end, or every later traced call waits for it, and no
        // exception may leave a trace call.
        log_ = LogFunctions{};
        mode = kOff;
    }
    // Publishes the entries written by the search to every thread that reads the mode.
    mode_.store(mode, std::memory_order_release);
    if (note != nullptr && mode != kOff) Report(note);
    return mode;
}

int TraceFacility::Search(const char*& note) {
    FoundLogLibrary found = finder_();
    note = found.note;
    platform::LibraryHandle library = found.library;
    if (library == nullptr) return kOff;
#define PENMARK_RESOLVE(name) Resolve(library, log_.name, #name);
    PENMARK_LOG_FUNCTIONS(PENMARK_RESOLVE)
#undef PENMARK_RESOLVE
    int mode = kOff;
    if (log_.rvLogEnterFunction_Prepare || log_.rvLogEnterFunction_PrepareEx)
        mode = kHandle;
    else if (log_.rvlogInitFunction)
        mode = kRecord;
    if (mode == kOff) {
        // None of its functions will be called.
        log_ = LogFunctions{};
        platform::ReleaseLibrary(library);
        return kOff;
    }
    // Kept until the facility ends: its functions are called from now on.
    library_ = library;
    return mode;
}

void TraceFacility::Report(const char* note) {
    int result = 0;
    int handle = Prepare("trace", "FindLogLibrary", &result);
    Enter(handle);
    Output(0, handle, note);
    Leave(handle, result);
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
