// RC_OUT_OF_MEMORY through the real DLL under Wine: the card has signed, and the
// process heap has no room for the signature PenmarkSignText hands over. The
// host takes the room away itself: the plug-in's import of HeapAlloc answers as
// a full heap does from the moment Sign is pressed. Nothing may be lost (the
// session ends as every session does, and the next one signs) or left behind
// on any heap.
//
// Every call is made on the test's own thread and one person thread presses
// the buttons, as one host thread would all day: a thread that calls in for
// the first time costs the process something of its own, which would hide what
// a session leaves.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "penmark.h"
#include "resources/Resource.h"
#include "tests/session/PluginHost.h"
#include "tests/session/TextSession.h"
#include "tests/support/ImportPatch.h"
#include "tests/support/TestToken.h"

using token_testing::kIdentityPolicy;
using token_testing::TestToken;

namespace {

constexpr const char* kText = "I agree to the terms.\r\nSigned today.\n";

decltype(&HeapAlloc) systemHeapAlloc = nullptr;
std::atomic<bool> refusing{false};
std::atomic<int> refusals{0};
std::atomic<SIZE_T> refusedBytes{0};

LPVOID WINAPI FullHeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    if (refusing && heap == GetProcessHeap()) {
        ++refusals;
        refusedBytes = bytes;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return systemHeapAlloc(heap, flags, bytes);
}

// Busy bytes and blocks of every heap of the process.
struct HeapUse {
    long long bytes = 0;
    long long blocks = 0;
};

HeapUse CountHeaps() {
    static HANDLE heaps[512];  // static: counting allocates nothing
    HeapUse use;
    DWORD count = GetProcessHeaps(512, heaps);
    for (DWORD i = 0; i < count && i < 512; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                use.bytes += entry.cbData;
                ++use.blocks;
            }
        }
        HeapUnlock(heaps[i]);
    }
    return use;
}

// The person: at each go, waits for the window, types the PIN and presses
// Sign (the heap refusing from then on when asked), then says it is done and
// waits, touching nothing, for the next go.
class Person {
  public:
    Person() : thread_([this] { Run(); }) {}
    ~Person() {
        quit_ = true;
        SetEvent(go_);
        thread_.join();
        CloseHandle(go_);
        CloseHandle(done_);
    }
    void Go(bool refuse) {
        refuse_ = refuse;
        SetEvent(go_);
    }
    bool Done() { return WaitForSingleObject(done_, 30000) == WAIT_OBJECT_0; }

  private:
    void Run() {
        while (WaitForSingleObject(go_, INFINITE) == WAIT_OBJECT_0 && !quit_) {
            HWND window = driver::WaitForWindow(driver::kSigningCaption);
            if (window != nullptr && driver::WaitUntil([&] {
                    return !driver::Inspect(window, IDC_PROGRESS).visible &&
                           driver::Inspect(window, IDCANCEL).enabled;
                })) {
                driver::Type(window, IDC_PIN, "1234");
                refusing = refuse_.load();
                driver::Click(window, IDOK);
            }
            SetEvent(done_);
        }
    }
    HANDLE go_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE done_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<bool> refuse_{false};
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

struct Outcome {
    int result = -1;
    unsigned int length = 0;
    bool nullOnFailure = false;
};

// One call of PenmarkSignText on this thread while the person signs.
Outcome SignOnce(Person& person, bool refuse) {
    PENMARK_SIGN_REQUEST request = {};
    request.size = sizeof(request);
    request.kind = PENMARK_KIND_IDENTITY;
    request.text = reinterpret_cast<const unsigned char*>(kText);
    request.textLength = static_cast<unsigned int>(std::strlen(kText));
    request.digest = PENMARK_DIGEST_SHA256;
    unsigned char* signature = reinterpret_cast<unsigned char*>(1);
    unsigned int length = 77;
    person.Go(refuse);
    Outcome out;
    out.result = session_testing::SignText()(&request, &signature, &length);
    refusing = false;
    if (!person.Done()) out.result = -2;
    out.length = length;
    out.nullOnFailure = signature == nullptr && length == 0;
    if (out.result == RC_OK) session_testing::FreeSignature()(signature);
    return out;
}

size_t Calls(const TestToken& token, const char* function) {
    return fixtures::CallsOf(token.Journal(), function).size();
}

TEST(OutOfMemory, NoRoomForTheSignatureGivesItsCodeAndLeavesNothingBehind) {
    TestToken token;
    auto signer = token.Leaf("Signer", {kIdentityPolicy});
    token.description.Slot(3).Token("Card").UserPin("1234");
    token.description.Certificate(signer.certificate).Key(signer.key);
    token.Write();
    testing_support::ImportPatch patch(session_testing::Plugin(), "kernel32.dll", "HeapAlloc",
                                       reinterpret_cast<void*>(&FullHeapAlloc));
    ASSERT_TRUE(patch.Applied());
    systemHeapAlloc = patch.Original<decltype(&HeapAlloc)>();
    Person person;

    // Sessions first, so that what the first ones keep for good (the token
    // library, the crypto library's tables) is kept by now, and what one that
    // signs leaves behind is known: nothing.
    unsigned int length = 0;
    HeapUse before, after;
    for (int i = 0; i < 3; ++i) {
        before = CountHeaps();
        Outcome out = SignOnce(person, false);
        after = CountHeaps();
        ASSERT_EQ(out.result, RC_OK);
        length = out.length;
    }
    EXPECT_EQ(after.blocks - before.blocks, 0) << "a session that signs leaves blocks behind";
    EXPECT_EQ(refusals, 0);

    before = CountHeaps();
    Outcome refused = SignOnce(person, true);
    after = CountHeaps();
    std::printf("refused %lu bytes; heaps: %lld bytes in %lld blocks before, %lld in %lld after\n",
                static_cast<unsigned long>(refusedBytes.load()), before.bytes, before.blocks,
                after.bytes, after.blocks);
    EXPECT_EQ(refused.result, RC_OUT_OF_MEMORY);
    EXPECT_TRUE(refused.nullOnFailure);
    EXPECT_EQ(refusals, 1) << "the hand-over is the only allocation refused";
    EXPECT_EQ(refusedBytes, length + 1) << "the signature and its NUL";
    EXPECT_EQ(after.bytes - before.bytes, 0) << "bytes left on the heaps";
    EXPECT_EQ(after.blocks - before.blocks, 0) << "blocks left on the heaps";

    // The session ended as any other: the token library finalised, and the
    // next session signs.
    EXPECT_EQ(Calls(token, "C_Finalize"), Calls(token, "C_Initialize"));
    Outcome next = SignOnce(person, false);
    EXPECT_EQ(next.result, RC_OK);
    EXPECT_EQ(next.length, length);
}

}  // namespace
