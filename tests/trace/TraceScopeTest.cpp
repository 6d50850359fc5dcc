// The process's trace calls as a traced function makes them. This test runs from
// a folder holding the logging stand-in (both families) as KACLog.dll.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/trace/LogJournal.h"
#include "trace/Trace.h"

using trace_testing::LogJournal;
using Calls = std::vector<std::string>;

namespace {

// A traced function with the three ways out of it.
enum class Exit { Normal, Early, Exception };

int Traced(Exit exit) {
    // Declared before the trace object, so it is destroyed after it: the leave call made at scope
    // exit can still read the cell through its pointer.
    int result = 0;
    TracedFunction trace("IdentityKey", "FindIdentityKey", &result);
    if (exit == Exit::Early) {
        trace.Message("FindIdentityKey:: No Identity key Found\n");
        result = 16;
        return result;
    }
    if (exit == Exit::Exception) {
        // Set before the throw, because unwinding destroys the trace object and records the result
        // as it stands then, 22.
        result = 22;
        throw std::runtime_error("out of memory");
    }
    return result;
}

// Builds the handle family's lines only, which is why the test first insists on mode 2. Without a
// message there are three lines, with one there are four.
Calls Expected(int handle, int result, bool message) {
    std::string h = std::to_string(handle);
    Calls calls = {
        "rvLogEnterFunction_PrepareEx module=IdentityKey function=FindIdentityKey "
        "reserved=0 flags=0 -> " +
            h,
        "rvLogEnterFunction_Execute handle=" + h};
    if (message)
        calls.push_back("rvLogOutput_Execute handle=" + h +
                        " text=FindIdentityKey:: No Identity key Found\\n");
    calls.push_back("rvLogLeaveFunction_Execute handle=" + h + " result=" + std::to_string(result));
    return calls;
}

TEST(TraceScope, LeaveCarriesTheFinalResultOnEveryWayOut) {
    LogJournal journal("scope");
    trace_testing::SetEnvironment("PENMARK_TEST_LOG_HANDLE", "5");
    // Comes after the journal is set up, so that the library's load notice lands in it and is
    // counted below.
    ASSERT_EQ(TraceMode(), 2);

    EXPECT_EQ(Traced(Exit::Normal), 0);
    EXPECT_EQ(journal.Calls(), Expected(5, 0, false));
    EXPECT_EQ(journal.Loads().size(), 1u);

    // Redirects the recording to a new file, so each journal holds just one traced call.
    LogJournal early("scope-early");
    EXPECT_EQ(Traced(Exit::Early), 16);
    EXPECT_EQ(early.Calls(), Expected(5, 16, true));

    LogJournal thrown("scope-exception");
    EXPECT_THROW(Traced(Exit::Exception), std::runtime_error);
    EXPECT_EQ(thrown.Calls(), Expected(5, 22, false));
    trace_testing::SetEnvironment("PENMARK_TEST_LOG_HANDLE", "");
}

}  // namespace
