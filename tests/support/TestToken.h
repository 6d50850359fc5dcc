// A test token for one test: certificates made with the test CA, a description
// the test fills, the token library bound and initialised over it, and the
// journals of the token and of the logging stand-in to read back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/fixtures/Certificates.h"
#include "testing/fixtures/EnvironmentVariable.h"
#include "testing/fixtures/TempFolder.h"
#include "testing/fixtures/TokenDescription.h"
#include "testing/fixtures/TokenJournal.h"
#include "token/TokenLibraryBinding.h"

namespace token_testing {

constexpr const char* kIdentityPolicy = "1.2.840.114021.1.13.2";
constexpr const char* kUtilityPolicy = "1.2.840.114021.1.23.2";

// The CA of every test certificate, made once per test program.
const fixtures::Credential& TestCa();

class TestToken {
  public:
    TestToken();
    ~TestToken();

    // Writes a leaf certificate (CN `name`, the given policies) and its key as
    // PEM files; returns the file names, relative to the description's folder.
    struct Files {
        std::string certificate;
        std::string key;
    };
    Files Leaf(const std::string& name, const std::vector<std::string>& policies,
               const std::string& notAfter = "");
    // Writes the test CA's certificate; returns its file name.
    std::string CaCertificate();

    fixtures::TokenDescription description;

    // Writes the description and points the test token library at it (for a
    // library that something else loads: the plug-in under test).
    void Write();
    // Writes the description, binds the token library and initialises it.
    void Start();
    // Writes the description and binds the token library, left uninitialised
    // for code that starts it itself (the signing core).
    void Bind();
    std::vector<fixtures::JournalEntry> Journal() const;
    // What the traced functions wrote to the logging stand-in, one line a call.
    std::vector<std::string> Trace() const;

    const fixtures::TempFolder& Folder() const { return folder_; }

  private:
    fixtures::TempFolder folder_;
    std::unique_ptr<fixtures::EnvironmentVariable> descriptionVariable_, journalVariable_,
        logVariable_;
    bool bound_ = false;
};

// Lines of `lines` that contain `part`.
std::vector<std::string> Containing(const std::vector<std::string>& lines, const std::string& part);

}  // namespace token_testing
