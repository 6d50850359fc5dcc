// penmark-person [--pin PIN | --cancel] [--screenshot FILE] [--timeout SECONDS]
//                [--program FILE_NAME]
// Acts as the person in front of the signing window of another program
// (penmark-sign.exe unless --program names another): waits
// until it is Ready, saves a picture of it, then types the PIN and presses Sign,
// or presses Cancel. Exit code 0 when it did so, 1 when no window came.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "resources/Resource.h"
#include "testing/driver/WindowDriver.h"

int main(int argc, char** argv) {
    std::string pin, screenshot;
    bool cancel = false;
    int timeout = 60;
    std::string program = "penmark-sign.exe";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--pin" && i + 1 < argc)
            pin = argv[++i];
        else if (arg == "--cancel")
            cancel = true;
        else if (arg == "--screenshot" && i + 1 < argc)
            screenshot = argv[++i];
        else if (arg == "--timeout" && i + 1 < argc)
            timeout = std::atoi(argv[++i]);
        else if (arg == "--program" && i + 1 < argc)
            program = argv[++i];
    }
    driver::SearchProgram(program);
    HWND window = driver::WaitForWindow(driver::kSigningCaption, std::chrono::seconds(timeout));
    if (window == nullptr) {
        std::fprintf(stderr, "penmark-person: no signing window appeared\n");
        return 1;
    }
    bool ready = driver::WaitUntil(
        [&] { return driver::Inspect(window, IDCANCEL).enabled || !IsWindow(window); },
        std::chrono::seconds(timeout));
    if (!ready || !IsWindow(window)) {
        std::fprintf(stderr, "penmark-person: the window ended before it was ready\n");
        return 1;
    }
    if (!pin.empty()) driver::Type(window, IDC_PIN, pin);
    if (!screenshot.empty() && driver::SaveScreenshot(window, screenshot))
        std::printf("penmark-person: picture of the window saved as %s\n", screenshot.c_str());
    driver::Click(window, cancel ? IDCANCEL : IDOK);
    return 0;
}
