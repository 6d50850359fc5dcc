// A library holding the trace facility, loaded from a folder of its own, so that
// "this module's folder" differs from the application's folder, as Penmark.dll's
// differs from its host's.
#include "trace/TraceFacility.h"

#ifdef _WIN32
#define PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The library the search finds, and its note in `note` (null: none).
PROBE_EXPORT void* ProbeFindLogLibrary(const char** note) {
    FoundLogLibrary found = FindLogLibrary();
    *note = found.note;
    return found.library;
}
