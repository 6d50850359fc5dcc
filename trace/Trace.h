// Diagnostic trace of the token and signature functions: entry, failure
// messages, and exit with the result, written to the token maker's logging
// library when one is present. With none, every call costs one read.
//
// A traced function follows one convention:
//     ResultCode result = 0;
//     TracedFunction trace(kSearchTraceModule, "FindIdentityCert", &result);
//     ...
//     trace.Message("FindIdentityCert:: C_FindObjects Failed\n");
// which prepares and enters the call, and leaves it with the value `result`
// holds when the function's scope ends, by any return or an exception. The
// names and messages are those the original exports' trace has always
// written (FindCertificatesOfKind traces as FindIdentityCert): readers of the
// logging library's output know them, so they stay whatever the code calls
// the function.
#pragma once

// 0: tracing off; 1: record family; 2: handle family. Decided on the first call.
int TraceMode();

// Prepares a traced call; the handle names it in later calls (0: none given).
int TracePrepare(const char* moduleName, const char* functionName, int* resultCell);
void TraceEnter(int handle);
void TraceLeave(int handle, int result);
// The logging library's level; 2147483647 with tracing off.
int TraceLevel();
void TraceOutput(int level, int handle, const char* text);
// A message of level 0: every message of the system goes through here.
void TraceMessage(int handle, const char* text);

// Leaves the traced call with the value in the result cell when it ends.
class TraceScope {
  public:
    TraceScope(int handle, const int* resultCell) : handle_(handle), resultCell_(resultCell) {}
    ~TraceScope() { TraceLeave(handle_, *resultCell_); }
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

  private:
    int handle_;
    const int* resultCell_;
};

// The whole convention in one object: prepare, enter, and a TraceScope.
class TracedFunction {
  public:
    TracedFunction(const char* moduleName, const char* functionName, int* resultCell)
        : handle_(Begin(moduleName, functionName, resultCell)), scope_(handle_, resultCell) {}
    void Message(const char* text) const { TraceMessage(handle_, text); }
    int handle() const { return handle_; }

  private:
    static int Begin(const char* moduleName, const char* functionName, int* resultCell) {
        int handle = TracePrepare(moduleName, functionName, resultCell);
        TraceEnter(handle);
        return handle;
    }
    int handle_;
    TraceScope scope_;
};
