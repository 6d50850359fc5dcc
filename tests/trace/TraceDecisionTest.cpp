// The one-time decision of the trace facility and what each family receives.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "tests/trace/LogJournal.h"
#include "trace/TraceFacility.h"

using trace_testing::LogJournal;
using trace_testing::SetEnvironment;
using Calls = std::vector<std::string>;

namespace {

// The finder a facility is made with: the stand-in variant named here.
const char* variantToFind = nullptr;
// Reads variantToFind when the search runs, which may be later than the facility's construction. A
// null name leaves the library as FoundLogLibrary initializes it.
FoundLogLibrary FindVariant() {
    FoundLogLibrary found;
    if (variantToFind) found.library = platform::LoadLibraryByName(variantToFind);
    return found;
}

// One traced call: prepared, entered, one message, left with 19 in its cell.
void TraceOneCall(TraceFacility& trace) {
    // The cell's address goes to Prepare while it still holds 0; it becomes 19 just before Leave,
    // so a recorded result of 19 shows that the final value was passed on.
    int result = 0;
    int handle = trace.Prepare("pkcs7", "GetPkcs7Signature", &result);
    trace.Enter(handle);
    trace.Output(0, handle, "GetPkcs7Signature:: No Issuer Certificate\n");
    result = 19;
    trace.Leave(handle, result);
}

// The name serves both as the test's suffix and in the journal's file name, so it must be unique
// and made of letters, digits or underscores. NoLibrary, for example, writes to
// penmark-log-decision-NoLibrary.txt.
struct DecisionCase {
    const char* name;
    const char* variant;  // null: no library found at all
    int mode;
    Calls calls;
};

class TraceDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(TraceDecision, ModeAndCallsFollowTheFamilyFound) {
    const DecisionCase& c = GetParam();
    // Must exist before the facility searches: its constructor removes an old file and sets the
    // variable that names the new one.
    LogJournal journal(std::string("decision-") + c.name);
    SetEnvironment("PENMARK_TEST_LOG_HANDLE", "7");
    variantToFind = c.variant;
    TraceFacility trace(FindVariant);

    EXPECT_EQ(trace.TraceMode(), c.mode);
    // With tracing off there is no library to ask for a level, and INT_MAX lies above the zero at
    // which messages are still written.
    if (c.mode == 0) {
        EXPECT_EQ(trace.Level(), INT_MAX);
    }
    TraceOneCall(trace);
    SetEnvironment("PENMARK_TEST_LOG_HANDLE", "");
    // The facility is still alive here, so the comparison covers the traced call but nothing its
    // destruction might record.
    EXPECT_EQ(journal.Calls(), c.calls);
}

// The doubled backslash is deliberate: the journal holds a newline as the two characters \n, which
// keeps one call on one line.
const char* kMessage = "text=GetPkcs7Signature:: No Issuer Certificate\\n";

// BothFamilies expects mode 2, so the handle family wins when a library exports both; RecordFamily
// alone gives mode 1. An empty list does not mean that nothing was loaded, because Calls leaves
// out load notices and level queries.
INSTANTIATE_TEST_SUITE_P(
    Families, TraceDecision,
    ::testing::Values(
        DecisionCase{"NoLibrary", nullptr, 0, {}},
        DecisionCase{"NeitherFamily", "KACLog_None.dll", 0, {}},
        DecisionCase{"BothFamilies",
                     "KACLog_Both.dll",
                     2,
                     {"rvLogEnterFunction_PrepareEx module=pkcs7 function=GetPkcs7Signature "
                      "reserved=0 flags=0 -> 7",
                      "rvLogEnterFunction_Execute handle=7",
                      std::string("rvLogOutput_Execute handle=7 ") + kMessage,
                      "rvLogLeaveFunction_Execute handle=7 result=19"}},
        DecisionCase{"PrepareWithoutPrepareEx",
                     "KACLog_Prepare.dll",
                     2,
                     {"rvLogEnterFunction_Prepare module=pkcs7 function=GetPkcs7Signature "
                      "flags=0 -> 7",
                      "rvLogEnterFunction_Execute handle=7",
                      std::string("rvLogOutput_Execute handle=7 ") + kMessage,
                      "rvLogLeaveFunction_Execute handle=7 result=19"}},
        DecisionCase{
            "RecordFamily",
            "KACLog_Record.dll",
            1,
            {"rvlogInitFunction module=pkcs7 function=GetPkcs7Signature size=8 "
             "flags=0 -> 7",
             "rvlogEnterFunction size=8 handle=7", std::string("rvlogOutput handle=7 ") + kMessage,
             "rvlogLeaveFunction size=8 handle=7 result=19"}}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) { return info.param.name; });

// At level 1 the message, sent with 0, is dropped, while prepare, enter and leave are still
// recorded: three lines instead of four.
TEST(TraceLevels, HandleFamilyWritesMessagesOnlyAtLevelZeroOrBelow) {
    LogJournal journal("level-handle");
    SetEnvironment("PENMARK_TEST_LOG_LEVEL", "1");
    SetEnvironment("PENMARK_TEST_LOG_HANDLE", "1");
    variantToFind = "KACLog_Handle.dll";
    TraceFacility trace(FindVariant);
    EXPECT_EQ(trace.Level(), 1);
    TraceOneCall(trace);
    SetEnvironment("PENMARK_TEST_LOG_LEVEL", "");
    SetEnvironment("PENMARK_TEST_LOG_HANDLE", "");
    EXPECT_EQ(journal.Calls(), (Calls{"rvLogEnterFunction_PrepareEx module=pkcs7 "
                                      "function=GetPkcs7Signature reserved=0 flags=0 -> 1",
                                      "rvLogEnterFunction_Execute handle=1",
                                      "rvLogLeaveFunction_Execute handle=1 result=19"}));
}

TEST(TraceLevels, RecordFamilyWritesMessagesWhateverTheLevel) {
    LogJournal journal("level-record");
    SetEnvironment("PENMARK_TEST_LOG_LEVEL", "5");
    variantToFind = "KACLog_Both.dll";
    TraceFacility handleTrace(FindVariant);
    // Forces this facility's search while variantToFind still names its library; the next line
    // changes the variable for the second facility.
    ASSERT_EQ(handleTrace.TraceMode(), 2);
    variantToFind = "KACLog_Record.dll";
    TraceFacility recordTrace(FindVariant);
    EXPECT_EQ(recordTrace.Level(), 5);
    // No handle number is set for this test, so the expected text below is built from whatever
    // Prepare returns. The null shows that a call can be prepared without a result cell.
    int handle = recordTrace.Prepare("IdentityKey", "FindIdentityKey", nullptr);
    recordTrace.Output(0, handle, "FindIdentityKey:: No Identity key Found\n");
    handleTrace.Output(0, handle, "not written at level 5\n");
    SetEnvironment("PENMARK_TEST_LOG_LEVEL", "");
    Calls calls = journal.Calls();
    // The two lines are the record family's prepare and its message; a third would mean that the
    // handle family wrote at level 5. The check is fatal because calls[1] is read next.
    ASSERT_EQ(calls.size(), 2u) << ::testing::PrintToString(calls);
    EXPECT_EQ(calls[1], "rvlogOutput handle=" + std::to_string(handle) +
                            " text=FindIdentityKey:: No Identity key Found\\n");
}

class HandleZero : public ::testing::TestWithParam<const char*> {};

// TraceOneCall makes four calls on the facility, but with handle 0 only prepare, enter and output
// reach the library. The checks look for fragments because the two families word their lines
// differently.
TEST_P(HandleZero, EnterAndMessagesArePassedOnAndLeaveIsSkipped) {
    LogJournal journal(std::string("zero-") + GetParam());
    SetEnvironment("PENMARK_TEST_LOG_HANDLE", "0");
    variantToFind = GetParam();
    TraceFacility trace(FindVariant);
    TraceOneCall(trace);
    SetEnvironment("PENMARK_TEST_LOG_HANDLE", "");
    Calls calls = journal.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_NE(calls[0].find("-> 0"), std::string::npos) << calls[0];
    EXPECT_NE(calls[1].find("handle=0"), std::string::npos) << calls[1];
    EXPECT_NE(calls[2].find("handle=0 text="), std::string::npos) << calls[2];
}

// The suite's name means each family in turn, not the variant that exports both.
INSTANTIATE_TEST_SUITE_P(BothFamilies, HandleZero,
                         ::testing::Values("KACLog_Handle.dll", "KACLog_Record.dll"));

// A search that passed over something (the registry's Path) leaves a note: it
// is traced as a call of its own once tracing is on, before the first traced
// call; with tracing off it goes nowhere.
constexpr const char* kNote = "FindLogLibrary:: Installation Path Not Absolute, Ignored\n";
// Sets the note even when no library was found, which lets the test check that it then goes
// nowhere.
FoundLogLibrary FindVariantWithNote() {
    FoundLogLibrary found = FindVariant();
    found.note = kNote;
    return found;
}

TEST(TraceSearchNote, TracedOnceAsACallOfItsOwn) {
    const std::string text = "text=FindLogLibrary:: Installation Path Not Absolute, Ignored\\n";
    const struct {
        const char* variant;
        Calls calls;
    } cases[] = {
        {"KACLog_Record.dll",
         {"rvlogInitFunction module=trace function=FindLogLibrary size=8 flags=0 -> 3",
          "rvlogEnterFunction size=8 handle=3", "rvlogOutput handle=3 " + text,
          "rvlogLeaveFunction size=8 handle=3 result=0"}},
        {"KACLog_Handle.dll",
         {"rvLogEnterFunction_PrepareEx module=trace function=FindLogLibrary reserved=0 flags=0 "
          "-> 3",
          "rvLogEnterFunction_Execute handle=3", "rvLogOutput_Execute handle=3 " + text,
          "rvLogLeaveFunction_Execute handle=3 result=0"}},
        {"KACLog_None.dll", {}},
        {nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant ? c.variant : "no library");
        LogJournal journal(std::string("note-") + (c.variant ? c.variant : "none"));
        SetEnvironment("PENMARK_TEST_LOG_HANDLE", "3");
        variantToFind = c.variant;
        TraceFacility trace(FindVariantWithNote);
        // No traced call follows, so the four expected lines must come from the decision itself,
        // including a leave with result 0.
        trace.TraceMode();
        SetEnvironment("PENMARK_TEST_LOG_HANDLE", "");
        EXPECT_EQ(journal.Calls(), c.calls);
    }
}

// The finder of the concurrency test: slow, so that every thread arrives while
// the decision is under way, and counting.
std::atomic<int> searches{0};
FoundLogLibrary SlowFinder() {
    // Counted before the sleep, so a second thread that wrongly started a search would show up
    // even while the first is still in it.
    ++searches;
    platform::SleepMilliseconds(100);
    FoundLogLibrary found;
    found.library = platform::LoadLibraryByName("KACLog_Both.dll");
    return found;
}

TEST(TraceDecisionConcurrency, ExactlyOneThreadSearchesAndAllGetItsMode) {
    TraceFacility trace(SlowFinder);
    std::atomic<bool> go{false};
    // The vector has its final size before the threads start, and each thread writes only its own
    // element, so no lock is needed. The -9 is not a mode and would expose an element left
    // unwritten.
    std::vector<int> modes(8, -9);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < modes.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            modes[i] = trace.TraceMode();
        });
    // Releases the spinning threads together, so that they meet inside the finder's 100 ms sleep
    // instead of arriving one by one as they are created.
    go = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(searches.load(), 1);
    EXPECT_EQ(modes, std::vector<int>(modes.size(), 2));
}

// A search that runs out of memory part-way, as a path allocation can.
FoundLogLibrary ThrowingFinder() {
    throw std::bad_alloc();
}

TEST(TraceDecisionFailure, ASearchThatThrowsTurnsTracingOffForGood) {
    // Static, with the traced call's answer shared: should the decision never
    // end, the waiting thread below outlives this test.
    static TraceFacility trace(ThrowingFinder);
    int mode = -9;
    // The exception has to be absorbed by the facility; the mode then changes from -9 to 0,
    // tracing off.
    EXPECT_NO_THROW(mode = trace.TraceMode());
    EXPECT_EQ(mode, 0);

    // A later traced call on another thread returns at once, with tracing off.
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> level = answer->get_future();
    // Detached because joining a thread stuck in the decision would hang the test. The thread's
    // copy of the shared pointer keeps the promise alive if the test gives up first.
    std::thread([answer] {
        int result = 0;
        int handle = trace.Prepare("IdentityKey", "FindIdentityKey", &result);
        trace.Enter(handle);
        trace.Output(0, handle, "FindIdentityKey:: No Identity key Found\n");
        trace.Leave(handle, result);
        // One number reports two conditions: a nonzero handle turns the answer into -1, so INT_MAX
        // proves both handle 0 and tracing off.
        answer->set_value(handle == 0 ? trace.Level() : -1);
    }).detach();
    // Must be fatal, since get() below would block without limit on an answer that never comes.
    ASSERT_EQ(level.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "a traced call waits for a decision that never ends";
    EXPECT_EQ(level.get(), INT_MAX);
}

}  // namespace
