// Save As through the real DLL under Wine, driving the save dialog as a person
// would: exactly the file chosen gets the host's bytes, or a box owned by the
// window names it and says why not (a device's name among them); the dialog
// starts with the host's whole suggestion; the host's current folder stays its
// own. A path of MAX_PATH or more is saved in SavedFileTest.cpp, without the
// window: Wine 8's save dialog overflows its own MAX_PATH buffers when it
// returns one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "penmark_result_codes.h"
#include "resources/Resource.h"
#include "tests/session/PluginHost.h"
#include "tests/support/TestToken.h"

using session_testing::Kind;
using session_testing::SessionRun;
using token_testing::kIdentityPolicy;
using token_testing::TestToken;
namespace fs = std::filesystem;

namespace {

// Bytes outside ASCII and line endings as the host gives them.
constexpr const char* kText = "R\xE9sum\xE9 line one\r\nline two\n";

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::wstring CurrentFolder() {
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    return folder;
}

class SaveAs : public ::testing::Test {
  protected:
    void SetUp() override {
        auto signer = token.Leaf("Saver", {kIdentityPolicy});
        token.description.Slot(1).Token("Card").UserPin("1234").Certificate(signer.certificate);
        token.Write();
    }
    // Save As in a Ready window, the name typed, Save pressed.
    static void Save(HWND window, const fs::path& path) {
        driver::Click(window, IDC_SAVE_AS);
        ASSERT_TRUE(driver::SaveAs(path.u8string()));
    }
    // A box as every box over the signing window must be: owned by it, which
    // it keeps disabled while it is open, and in sight above it.
    static driver::MessageBoxSeen OwnedBox(HWND window) {
        driver::MessageBoxSeen box = driver::WaitForMessageBox();
        if (box.window == nullptr) {
            ADD_FAILURE() << "no box came";
            return box;
        }
        EXPECT_EQ(box.caption, "Trelion Plugin");
        EXPECT_EQ(box.owner, window) << "owned by the signing window";
        EXPECT_TRUE(
            driver::WaitUntil([&] { return !IsWindowEnabled(window); }, std::chrono::seconds(2)))
            << "the signing window is disabled under its box";
        EXPECT_TRUE(box.topmost);
        EXPECT_TRUE(driver::IsAbove(box.window, window)) << "in sight, above the signing window";
        return box;
    }
    // The box that tells a failure: its first paragraph, then the file's name,
    // then the system's reason and whatever follows it.
    static void ExpectFailureBox(HWND window, const std::string& first, const fs::path& path,
                                 const std::string& last = "") {
        driver::MessageBoxSeen box = OwnedBox(window);
        ASSERT_NE(box.window, nullptr);
        const std::string named = first + "\n\n" + path.string() + "\n\n";
        EXPECT_EQ(box.text.substr(0, named.size()), named);
        EXPECT_GT(box.text.size(), named.size() + last.size())
            << "the system's reason: " << box.text;
        if (!last.empty()) {
            EXPECT_EQ(box.text.substr(box.text.size() - last.size()), last);
        }
        driver::Answer(box);
    }
    // The box that tells a name is no file's: that, then the name.
    static void ExpectNotAFileBox(HWND window, const fs::path& path) {
        driver::MessageBoxSeen box = OwnedBox(window);
        ASSERT_NE(box.window, nullptr);
        EXPECT_EQ(box.text,
                  "The data can only be saved to a file on a disk, and this is not one.\n\n" +
                      path.string());
        driver::Answer(box);
    }
    // The window is Ready as before: nothing Save As did ended or changed it.
    static void ExpectStillReady(HWND window, SessionRun& run) {
        EXPECT_TRUE(IsWindowEnabled(window));
        EXPECT_TRUE(driver::Inspect(window, IDC_PIN).enabled);
        EXPECT_TRUE(driver::Inspect(window, IDC_SAVE_AS).enabled);
        EXPECT_TRUE(driver::Inspect(window, IDCANCEL).enabled);
        driver::Click(window, IDCANCEL);
        EXPECT_EQ(run.Wait().result, RC_CANCELLED);
    }
    TestToken token;
};

TEST_F(SaveAs, NameOutsideTheCodePageIsTheFileWritten) {
    const fs::path folder = token.Folder().Path();
    const fs::path lookAlike = folder / "report-o.txt";  // what the code page makes of it
    const fs::path chosen = folder / fs::u8path("report-\xC5\x91.txt");
    fixtures::WriteFile(lookAlike, std::string("someone else's"));
    SessionRun run(Kind::Identity, kText);
    HWND window = run.Ready();
    ASSERT_NE(window, nullptr);
    Save(window, chosen);
    // Asked at all, it would be about replacing the look-alike.
    EXPECT_FALSE(driver::ConfirmReplace(std::chrono::milliseconds(500)));
    EXPECT_TRUE(driver::WaitUntil([&] { return fs::exists(chosen); }));
    EXPECT_EQ(Contents(chosen), kText);
    EXPECT_EQ(Contents(lookAlike), "someone else's");
    ExpectStillReady(window, run);
}

TEST_F(SaveAs, TheHostsCurrentFolderStaysItsOwn) {
    const std::wstring before = CurrentFolder();
    const fs::path chosen = token.Folder().Path() / "elsewhere" / "copy.txt";
    fs::create_directories(chosen.parent_path());
    SessionRun run(Kind::Identity, kText);
    HWND window = run.Ready();
    ASSERT_NE(window, nullptr);
    Save(window, chosen);
    EXPECT_TRUE(driver::WaitUntil([&] { return fs::exists(chosen); }));
    EXPECT_EQ(CurrentFolder(), before);
    ExpectStillReady(window, run);
}

// A file another program holds open without sharing cannot be replaced: the
// box, and what was there stays as it was. (A read-only file would do on
// Windows; Wine as root writes it all the same.)
TEST_F(SaveAs, FileHeldByAnotherProgramGivesTheBoxAndStaysAsItWas) {
    const fs::path chosen = token.Folder().Path() / "held.txt";
    fixtures::WriteFile(chosen, std::string("kept"));
    HANDLE held = CreateFileW(chosen.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    SessionRun run(Kind::Identity, kText);
    HWND window = run.Ready();
    ASSERT_NE(window, nullptr);
    Save(window, chosen);
    EXPECT_TRUE(driver::ConfirmReplace()) << "the dialog asks before it replaces a file";
    ExpectFailureBox(window, "Unable to open the file to save the data.", chosen);
    CloseHandle(held);
    EXPECT_EQ(Contents(chosen), "kept");
    ExpectStillReady(window, run);
}

// Run by the test save_as_write_fails in a process that may write files of
// PENMARK_TEST_FILE_SIZE_LIMIT bytes at most, as a full disk would stop it.
TEST_F(SaveAs, WriteThatFailsGivesTheBoxAndLeavesNoFile) {
    const char* limit = std::getenv("PENMARK_TEST_FILE_SIZE_LIMIT");
    if (limit == nullptr) GTEST_SKIP() << "only under a file size limit";
    const std::string text(std::strtoul(limit, nullptr, 10) * 3, 'x');
    const fs::path chosen = token.Folder().Path() / "too-big.txt";
    SessionRun run(Kind::Identity, text);
    HWND window = run.Ready();
    ASSERT_NE(window, nullptr);
    Save(window, chosen);
    ExpectFailureBox(window, "Unable to write the data to the file.", chosen,
                     "\n\nThe part written has been removed.");
    EXPECT_FALSE(fs::exists(chosen));
    ExpectStillReady(window, run);
}

// A name the system reads as a device's is no file: the box names it, and
// nothing is saved in the folder it was chosen in.
class NoFile : public SaveAs, public ::testing::WithParamInterface<const char*> {};

TEST_P(NoFile, GivesTheBoxAndSavesNothing) {
    const fs::path folder = token.Folder().Path() / "chosen here";
    fs::create_directories(folder);
    const fs::path chosen = folder / GetParam();
    SessionRun run(Kind::Identity, kText);
    HWND window = run.Ready();
    ASSERT_NE(window, nullptr);
    Save(window, chosen);
    // Wine's dialog takes the device for a file that is there.
    EXPECT_TRUE(driver::ConfirmReplace()) << "the dialog asks before it replaces it";
    ExpectNotAFileBox(window, chosen);
    EXPECT_TRUE(fs::is_empty(folder));
    ExpectStillReady(window, run);
}

INSTANTIATE_TEST_SUITE_P(Devices, NoFile, ::testing::Values("NUL", "nul.txt", "COM1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// What the dialog starts with for the host's suggested name: converted from the
// code page, as long as the file calls allow, or nothing.
struct Suggestion {
    const char* name;
    std::string suggested;
    std::string shown;  // UTF-8
};

class Suggested : public SaveAs, public ::testing::WithParamInterface<Suggestion> {};

TEST_P(Suggested, StartsTheDialog) {
    ASSERT_EQ(GetACP(), 1252u) << "the code page these cases are written in";
    SessionRun run(Kind::Identity, kText, GetParam().suggested.c_str());
    HWND window = run.Ready();
    ASSERT_NE(window, nullptr);
    driver::Click(window, IDC_SAVE_AS);
    EXPECT_EQ(driver::SaveDialogFileName(), GetParam().shown);
    EXPECT_TRUE(driver::CancelSaveAs());
    ExpectStillReady(window, run);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Suggested,
    ::testing::Values(Suggestion{"FromTheCodePage", "caf\xE9.txt", "caf\xC3\xA9.txt"},
                      Suggestion{"LongerThanMaxPath", std::string(300, 'n'), std::string(300, 'n')},
                      Suggestion{"LongerThanAnyPath", std::string(32768, 'n'), ""}),
    [](const ::testing::TestParamInfo<Suggestion>& info) { return info.param.name; });

}  // namespace
