// A library holding the trace facility, loaded from a folder of its own, so that
// "this module's folder" differs from the application's folder, as Penmark.dll's
// differs from its host's.
#include "trace/TraceFacility.h"

#ifdef _WIN32
#define PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

PROBE_EXPORT void* ProbeFindLogLibrary() {
    return FindLogLibrary();
}
