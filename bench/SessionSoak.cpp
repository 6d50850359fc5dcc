// penmark-soak SESSIONS WARMUP PIN: many signing sessions in one
// process through the real Penmark.dll beside this program, as a host that
// signs all day would run them. One host thread calls the exports one after
// the other; this thread plays the person at each window. The sessions go in
// a cycle: identity sign, cancel, utility with a wrong then the right PIN,
// utility sign.
//
// After WARMUP sessions and again after SESSIONS more, with the host thread
// idle between two calls, the process is counted by itself (Wine's own
// counters for GDI, USER objects and handles read 0):
//   heap_bytes, heap_blocks  busy blocks of every heap (HeapWalk over GetProcessHeaps)
//   gdi      GDI objects: GetObjectType over every handle index
//   user     windows and menus of this process: IsWindow / IsMenu over every
//            user handle index
//   handles  kernel handles: GetHandleInformation over the handle values
//   threads  threads of this process (Toolhelp32 snapshot)
// Each line gives the two counts and the growth per session. Exit 0 when
// every session ended as it should and nothing grew; 1 otherwise; 2 when
// the program cannot run.
//
// The wrong PIN is long and made at run time (it is on no command line and in
// no image), and the host wipes its own copy after the last session; then the
// process's memory is searched for it, in UTF-16 and in 8-bit characters, whole
// and by its first 8 characters, and each place is told: in a busy or a free
// block of which heap, or elsewhere (stacks, the modules' own allocations).
// That is reported, not judged.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "penmark_result_codes.h"
#include "resources/Resource.h"
#include "session/Texts.h"
#include "testing/driver/WindowDriver.h"

namespace {

using SigningExport = int(__cdecl*)(const char*, const char*, char*, int*);

struct Counts {
    long long heapBytes = 0;
    long long heapBlocks = 0;
    long long gdi = 0;
    long long user = 0;
    long long handles = 0;
    long long threads = 0;
};

HANDLE heaps[512];  // static: counting allocates nothing

void CountHeaps(Counts& counts) {
    DWORD count = GetProcessHeaps(sizeof(heaps) / sizeof(heaps[0]), heaps);
    if (count > sizeof(heaps) / sizeof(heaps[0])) count = sizeof(heaps) / sizeof(heaps[0]);
    for (DWORD i = 0; i < count; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                counts.heapBytes += entry.cbData;
                ++counts.heapBlocks;
            }
        }
        HeapUnlock(heaps[i]);
    }
}

// Handle values with a zero upper word stand for the object at that index,
// whatever its generation.
long long CountGdi() {
    long long count = 0;
    for (UINT_PTR index = 1; index <= 0xFFFF; ++index)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0) ++count;
    return count;
}

// User handles are numbered in twos from 0x20 (the odd value names the same).
long long CountUser() {
    const DWORD self = GetCurrentProcessId();
    long long count = 0;
    for (UINT_PTR index = 0x20; index <= 0xFFFF; index += 2) {
        HWND window = reinterpret_cast<HWND>(index);
        DWORD owner = 0;
        if (IsWindow(window) && GetWindowThreadProcessId(window, &owner) && owner == self)
            ++count;
        else if (IsMenu(reinterpret_cast<HMENU>(index)))
            ++count;
    }
    return count;
}

long long CountHandles() {
    long long count = 0;
    for (UINT_PTR value = 4; value <= 0x10000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

long long CountThreads() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    long long count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}

// The heap is walked last: the other counts allocate nothing that stays.
Counts Count() {
    Counts counts;
    counts.threads = CountThreads();
    counts.handles = CountHandles();
    counts.gdi = CountGdi();
    counts.user = CountUser();
    CountHeaps(counts);
    return counts;
}

// That each sweep sees one more object when there is one (a thread's first
// window brings the platform's input method window along): the counts would
// otherwise read 0 as Wine's counters do.
bool CountersSeeObjects() {
    Counts before = Count();
    HBITMAP bitmap = CreateBitmap(4, 4, 1, 1, nullptr);
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    HMENU menu = CreateMenu();
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    void* volatile block = std::malloc(584);  // volatile: not optimised away
    Counts with = Count();
    std::free(block);
    CloseHandle(event);
    DestroyMenu(menu);
    DestroyWindow(window);
    DeleteObject(bitmap);
    bool seen = with.gdi == before.gdi + 1 && with.user >= before.user + 2 &&
                with.handles == before.handles + 1 && with.threads >= 1 &&
                with.heapBlocks > before.heapBlocks && with.heapBytes >= before.heapBytes + 584;
    if (!seen)
        std::fprintf(stderr,
                     "penmark-soak: the counters do not see objects (gdi %lld->%lld, user "
                     "%lld->%lld, handles %lld->%lld, threads %lld, heap %lld->%lld)\n",
                     before.gdi, with.gdi, before.user, with.user, before.handles, with.handles,
                     with.threads, before.heapBytes, with.heapBytes);
    return seen;
}

// The host thread: calls an export whenever told, with buffers made once.
class Host {
  public:
    explicit Host(HMODULE plugin)
        : identity_(Export(plugin, "GetIdentityTextSignature")),
          utility_(Export(plugin, "GetUtilityTextSignature")),
          signature_(64 * 1024, '\0'),
          go_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          done_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          thread_([this] { Loop(); }) {}
    ~Host() {
        stop_ = true;
        SetEvent(go_);
        thread_.join();
        CloseHandle(go_);
        CloseHandle(done_);
    }
    bool Usable() const { return identity_ != nullptr && utility_ != nullptr; }
    void Start(bool identity) {
        identity_call_ = identity;
        SetEvent(go_);
    }
    int Wait() {
        WaitForSingleObject(done_, INFINITE);
        return result_;
    }
    int Length() const { return length_; }

  private:
    static SigningExport Export(HMODULE plugin, const char* name) {
        return reinterpret_cast<SigningExport>(
            reinterpret_cast<void*>(GetProcAddress(plugin, name)));
    }
    void Loop() {
        for (;;) {
            WaitForSingleObject(go_, INFINITE);
            if (stop_) return;
            length_ = 0;
            result_ =
                (identity_call_ ? identity_ : utility_)(kText, nullptr, &signature_[0], &length_);
            SetEvent(done_);
        }
    }
    static constexpr const char* kText = "I agree to the terms, signed on the date written below.";
    SigningExport identity_;
    SigningExport utility_;
    std::string signature_;
    HANDLE go_;
    HANDLE done_;
    bool identity_call_ = true;
    volatile bool stop_ = false;
    int result_ = -1;
    int length_ = 0;
    std::thread thread_;
};

// Where the wrong PIN is left in the process after the sessions.
class PinSearch {
  public:
    explicit PinSearch(const std::string& pin) {
        // The patterns live on a page of their own, which the search skips.
        page_ = static_cast<unsigned char*>(
            VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        unsigned char* at = page_;
        for (size_t prefix : {pin.size(), size_t{8}}) {
            Pattern narrow = {at, prefix, prefix == pin.size() ? "8-bit, whole" : "8-bit, first 8"};
            std::memcpy(at, pin.data(), prefix);
            at += prefix;
            Pattern wide = {at, prefix * 2,
                            prefix == pin.size() ? "UTF-16, whole" : "UTF-16, first 8"};
            for (size_t i = 0; i < prefix; ++i, at += 2) {
                at[0] = static_cast<unsigned char>(pin[i]);
                at[1] = 0;
            }
            patterns_.push_back(narrow);
            patterns_.push_back(wide);
        }
    }
    ~PinSearch() { VirtualFree(page_, 0, MEM_RELEASE); }

    // False when a copy put in the heap is not found: the search would see nothing.
    bool Works() {
        const Pattern& wide = patterns_[1];
        size_t before = Find(wide).size();
        // Copied with volatile stores: a plain copy into a block that nothing
        // reads afterwards is one the compiler may leave out.
        auto copy = static_cast<volatile unsigned char*>(std::malloc(wide.length));
        for (size_t i = 0; i < wide.length; ++i) copy[i] = wide.bytes[i];
        size_t with = Find(wide).size();
        for (size_t i = 0; i < wide.length; ++i) copy[i] = 0;
        std::free(const_cast<unsigned char*>(copy));
        return with == before + 1;
    }

    void Report() {
        if (!Works()) std::printf("pin_remains: the search does not find a copy put in the heap\n");
        std::vector<Block> blocks = Blocks();
        for (const Pattern& pattern : patterns_) {
            std::vector<const unsigned char*> hits = Find(pattern);
            std::printf("pin_remains %-16s %zu\n", pattern.name, hits.size());
            for (const unsigned char* hit : hits)
                std::printf("    %s\n", Where(hit, blocks).c_str());
        }
    }

  private:
    struct Pattern {
        const unsigned char* bytes;
        size_t length;
        const char* name;
    };
    struct Block {
        HANDLE heap;
        const unsigned char* start;
        size_t length;
        bool busy;
    };

    static std::vector<Block> Blocks() {
        std::vector<Block> blocks;
        DWORD count = GetProcessHeaps(sizeof(heaps) / sizeof(heaps[0]), heaps);
        for (DWORD i = 0; i < count && i < sizeof(heaps) / sizeof(heaps[0]); ++i) {
            if (!HeapLock(heaps[i])) continue;
            PROCESS_HEAP_ENTRY entry = {};
            while (HeapWalk(heaps[i], &entry))
                if (!(entry.wFlags & (PROCESS_HEAP_REGION | PROCESS_HEAP_UNCOMMITTED_RANGE)))
                    blocks.push_back({heaps[i], static_cast<const unsigned char*>(entry.lpData),
                                      entry.cbData, (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0});
            HeapUnlock(heaps[i]);
        }
        return blocks;
    }

    std::vector<const unsigned char*> Find(const Pattern& pattern) const {
        std::vector<const unsigned char*> hits;
        SYSTEM_INFO system = {};
        GetSystemInfo(&system);
        auto at = static_cast<const unsigned char*>(system.lpMinimumApplicationAddress);
        auto end = static_cast<const unsigned char*>(system.lpMaximumApplicationAddress);
        MEMORY_BASIC_INFORMATION region = {};
        while (at < end && VirtualQuery(at, &region, sizeof(region)) == sizeof(region)) {
            auto base = static_cast<const unsigned char*>(region.BaseAddress);
            at = base + region.RegionSize;
            const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY |
                                   PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE;
            if (region.State != MEM_COMMIT || !(region.Protect & readable) ||
                (region.Protect & PAGE_GUARD) || region.AllocationBase == page_)
                continue;
            for (size_t i = 0; i + pattern.length <= region.RegionSize; ++i)
                if (base[i] == pattern.bytes[0] &&
                    std::memcmp(base + i, pattern.bytes, pattern.length) == 0)
                    hits.push_back(base + i);
        }
        return hits;
    }

    static std::string Where(const unsigned char* hit, const std::vector<Block>& blocks) {
        char text[160];
        for (const Block& block : blocks)
            if (hit >= block.start && hit < block.start + block.length) {
                std::snprintf(text, sizeof(text), "%p in a %s block of %zu bytes of heap %p",
                              static_cast<const void*>(hit), block.busy ? "busy" : "free",
                              block.length, block.heap);
                return text;
            }
        MEMORY_BASIC_INFORMATION region = {};
        VirtualQuery(hit, &region, sizeof(region));
        std::snprintf(text, sizeof(text), "%p outside the heaps (%s memory at %p)",
                      static_cast<const void*>(hit),
                      region.Type == MEM_IMAGE    ? "image"
                      : region.Type == MEM_MAPPED ? "mapped"
                                                  : "private",
                      region.AllocationBase);
        return text;
    }

    unsigned char* page_;
    std::vector<Pattern> patterns_;
};

// The long wrong PIN, made here rather than written out whole.
std::string DistinctivePin() {
    std::string pin;
    const char* parts[] = {"Qz", "7w", "Kx", "9v", "Jp", "4m", "Rt", "8b", "Yh", "3n", "Fc", "6d"};
    for (const char* part : parts) pin += part;
    return pin;
}

HWND WaitReady() {
    HWND window = driver::WaitForWindow(driver::kSigningCaption);
    if (window == nullptr) return nullptr;
    bool ready = driver::WaitUntil([&] {
        return !driver::Inspect(window, IDC_PROGRESS).visible &&
               driver::Inspect(window, IDCANCEL).enabled &&
               driver::Inspect(window, IDC_PIN).enabled;
    });
    return ready ? window : nullptr;
}

// One session of the cycle, driven to its end; false when it ended otherwise
// than it should.
bool RunSession(Host& host, int number, const std::string& wrongPin, const char* pin) {
    const int kind = number % 4;
    host.Start(kind == 0 || kind == 1);
    HWND window = WaitReady();
    bool expected = window != nullptr;
    if (window != nullptr) {
        switch (kind) {
            case 1:
                driver::Click(window, IDCANCEL);
                break;
            case 2: {
                driver::Type(window, IDC_PIN, wrongPin);
                driver::Click(window, IDOK);
                driver::MessageBoxSeen box = driver::WaitForMessageBox();
                expected = box.window != nullptr && box.text == texts::kPinNotValid;
                if (box.window != nullptr) driver::Answer(box);
                window = WaitReady();
                if (window == nullptr) {
                    expected = false;
                    break;
                }
            }
                [[fallthrough]];
            default:
                driver::Type(window, IDC_PIN, pin);
                driver::Click(window, IDOK);
                break;
        }
    }
    int result = host.Wait();
    int wanted = kind == 1 ? RC_CANCELLED : RC_OK;
    if (result != wanted || (result == RC_OK && host.Length() <= 0)) expected = false;
    if (!expected)
        std::fprintf(stderr, "penmark-soak: session %d (of kind %d) returned %d\n", number, kind,
                     result);
    return expected;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: penmark-soak SESSIONS WARMUP PIN\n");
        return 2;
    }
    const int sessions = std::atoi(argv[1]);
    const int warmup = std::atoi(argv[2]);
    HMODULE plugin = LoadLibraryW(L"Penmark.dll");
    if (plugin == nullptr || sessions <= 0 || warmup < 0) {
        std::fprintf(stderr, "penmark-soak: no Penmark.dll beside the program, or no sessions\n");
        return 2;
    }
    std::printf("penmark-soak: %d sessions after %d of warm-up\n", sessions, warmup);
    std::fflush(stdout);
    if (!CountersSeeObjects()) return 2;

    std::string wrongPin = DistinctivePin();
    PinSearch search(wrongPin);
    bool ok = true;
    {
        Host host(plugin);
        if (!host.Usable()) return 2;
        for (int i = 0; i < warmup; ++i) ok = RunSession(host, i, wrongPin, argv[3]) && ok;
        Counts start = Count();
        for (int i = warmup; i < warmup + sessions; ++i)
            ok = RunSession(host, i, wrongPin, argv[3]) && ok;
        Counts end = Count();

        struct Line {
            const char* name;
            long long before;
            long long after;
        } lines[] = {{"heap_bytes", start.heapBytes, end.heapBytes},
                     {"heap_blocks", start.heapBlocks, end.heapBlocks},
                     {"gdi", start.gdi, end.gdi},
                     {"user", start.user, end.user},
                     {"handles", start.handles, end.handles},
                     {"threads", start.threads, end.threads}};
        for (const Line& line : lines) {
            double growth = static_cast<double>(line.after - line.before) / sessions;
            std::printf("%-12s %10lld -> %10lld  per session %+.2f\n", line.name, line.before,
                        line.after, growth);
            if (line.after > line.before) ok = false;
        }
    }
    SecureZeroMemory(&wrongPin[0], wrongPin.size());
    search.Report();
    std::printf("penmark-soak: %s\n", ok ? "no growth" : "FAILED");
    return ok ? 0 : 1;
}
