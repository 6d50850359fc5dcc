#include "trace/Trace.h"

#include "trace/TraceFacility.h"

namespace {

// Constant-initialised: no guard on the path that only reads the mode.
TraceFacility processTrace(FindLogLibrary);

}  // namespace

int TraceMode() {
    return processTrace.TraceMode();
}

int TracePrepare(const char* moduleName, const char* functionName, int* resultCell) {
    return processTrace.Prepare(moduleName, functionName, resultCell);
}

void TraceEnter(int handle) {
    processTrace.Enter(handle);
}

void TraceLeave(int handle, int result) {
    processTrace.Leave(handle, result);
}

int TraceLevel() {
    return processTrace.Level();
}

void TraceOutput(int level, int handle, const char* text) {
    processTrace.Output(level, handle, text);
}

void TraceMessage(int handle, const char* text) {
    TraceOutput(0, handle, text);
}
