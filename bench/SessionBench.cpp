// penmark-bench-session TEXT PIN FIGURES SIGNATURE: one identity signing
// session through the real Penmark.dll beside this program, driven as a person
// would, with its moments and memory written to FIGURES as key=value lines:
//   result       what the export returned
//   text_bytes   the text's length
//   t_call       the export is called            (microseconds since 1970, the
//   t_ready      the window shows the table       clock of the test token's
//   t_click      Sign is pressed                  journal timestamps)
//   t_return     the export has returned
//   peak_before  peak working set before the call (bytes; the host holds the text)
//   peak         peak working set of the process at the end (bytes; under
//                Wine the kernel's high-water mark of resident memory)
//   plugin_base, plugin_size  where Penmark.dll's image lies (for a profile:
//                every instruction of ours, its OpenSSL included, is in it)
// The signature goes to SIGNATURE. Exit 0 when the export returned RC_OK.
#include <windows.h>

#include <psapi.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "penmark_result_codes.h"
#include "resources/Resource.h"
#include "testing/driver/WindowDriver.h"

namespace {

using SigningExport = int(__cdecl*)(const char*, const char*, char*, int*);

long long Microseconds() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(now).count();
}

unsigned long long PeakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return 0;
    return counters.PeakWorkingSetSize;
}

bool Ready(HWND window) {
    return !driver::Inspect(window, IDC_PROGRESS).visible &&
           driver::Inspect(window, IDCANCEL).enabled;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: penmark-bench-session TEXT PIN FIGURES SIGNATURE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "penmark-bench-session: cannot read %s\n", argv[1]);
        return 2;
    }
    // Sized first: the host's copy costs the text's length, no more.
    in.seekg(0, std::ios::end);
    std::string text(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    const std::string pin = argv[2];
    HMODULE plugin = LoadLibraryW(L"Penmark.dll");
    auto sign = plugin ? reinterpret_cast<SigningExport>(reinterpret_cast<void*>(
                             GetProcAddress(plugin, "GetIdentityTextSignature")))
                       : nullptr;
    if (sign == nullptr) {
        std::fprintf(stderr, "penmark-bench-session: no Penmark.dll beside the program\n");
        return 2;
    }

    std::string signature(64 * 1024, '\0');
    int signatureLength = 0;
    int result = -1;
    long long called = 0, returned = 0, ready = 0, clicked = 0;
    unsigned long long peakBefore = PeakWorkingSet();
    std::thread host([&] {
        called = Microseconds();
        result = sign(text.c_str(), nullptr, &signature[0], &signatureLength);
        returned = Microseconds();
    });

    HWND window = driver::WaitForWindow(driver::kSigningCaption, std::chrono::minutes(5));
    // Polled finely: the moment the table is seen is one of the figures.
    auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (window != nullptr && !Ready(window) && std::chrono::steady_clock::now() < end) Sleep(1);
    if (window != nullptr && Ready(window)) {
        ready = Microseconds();
        driver::Type(window, IDC_PIN, pin);
        clicked = Microseconds();
        driver::Click(window, IDOK);
    } else {
        std::fprintf(stderr, "penmark-bench-session: the window never became ready\n");
        if (window != nullptr) driver::Click(window, IDCANCEL);
    }
    host.join();

    std::FILE* figures = std::fopen(argv[3], "w");
    if (figures == nullptr) return 2;
    MODULEINFO image = {};
    GetModuleInformation(GetCurrentProcess(), plugin, &image, sizeof(image));
    std::fprintf(
        figures,
        "result=%d\ntext_bytes=%zu\nt_call=%lld\nt_ready=%lld\nt_click=%lld\nt_return=%lld\n"
        "peak_before=%llu\npeak=%llu\nplugin_base=%llu\nplugin_size=%lu\n",
        result, text.size(), called, ready, clicked, returned, peakBefore, PeakWorkingSet(),
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(image.lpBaseOfDll)),
        static_cast<unsigned long>(image.SizeOfImage));
    std::fclose(figures);
    if (result == RC_OK) {
        std::ofstream(argv[4], std::ios::binary).write(signature.data(), signatureLength);
        return 0;
    }
    std::fprintf(stderr, "penmark-bench-session: the export returned %d\n", result);
    return 1;
}
