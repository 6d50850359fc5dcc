#include "tests/support/TestToken.h"

#include <fstream>

namespace token_testing {

const fixtures::Credential& TestCa() {
    static const fixtures::Credential ca = fixtures::MakeRootCa(
        {{{"O", "Penmark Tests"}, {"CN", "Penmark Test CA"}}, "", "", {}}, 1024);
    return ca;
}

TestToken::TestToken() {
    logVariable_ = std::make_unique<fixtures::EnvironmentVariable>("PENMARK_TEST_LOG_JOURNAL",
                                                                   folder_.File("trace.txt"));
}

TestToken::~TestToken() {
    if (bound_) {
        // Whatever the test left initialised ends here; after a finalize this
        // call is refused, harmlessly.
        tokenLibrary.C_Finalize(nullptr);
        UnbindTokenLibrary(&tokenLibrary);
    }
}

TestToken::Files TestToken::Leaf(const std::string& name, const std::vector<std::string>& policies,
                                 const std::string& notAfter) {
    fixtures::Credential leaf = fixtures::MakeLeaf(
        TestCa(), {{{"O", "Penmark Tests"}, {"CN", name}}, "", notAfter, policies}, 1024);
    Files files{name + ".pem", name + ".key"};
    fixtures::WriteFile(folder_.Path() / files.certificate,
                        fixtures::CertificatePem(*leaf.certificate));
    fixtures::WriteFile(folder_.Path() / files.key, fixtures::PrivateKeyPem(*leaf.key));
    return files;
}

std::string TestToken::CaCertificate() {
    fixtures::WriteFile(folder_.Path() / "ca.pem", fixtures::CertificatePem(*TestCa().certificate));
    return "ca.pem";
}

void TestToken::Write() {
    description.Write(folder_.File("token.txt"));
    descriptionVariable_ = std::make_unique<fixtures::EnvironmentVariable>(
        "PENMARK_TEST_TOKEN", folder_.File("token.txt"));
    journalVariable_ = std::make_unique<fixtures::EnvironmentVariable>("PENMARK_TEST_TOKEN_JOURNAL",
                                                                       folder_.File("journal.txt"));
}

void TestToken::Start() {
    Bind();
    if (!bound_) return;  // the failure is reported
    ASSERT_EQ(tokenLibrary.C_Initialize(nullptr), CKR_OK);
}

void TestToken::Bind() {
    Write();
    ASSERT_EQ(BindTokenLibrary(&tokenLibrary, "Ravelin.dll"), 1);
    bound_ = true;
}

std::vector<fixtures::JournalEntry> TestToken::Journal() const {
    return fixtures::ReadJournal(folder_.Path() / "journal.txt");
}

std::vector<std::string> TestToken::Trace() const {
    std::vector<std::string> lines;
    std::ifstream in(folder_.Path() / "trace.txt");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("rvLogLevel", 0) != 0 && line.rfind("load ", 0) != 0) lines.push_back(line);
    return lines;
}

std::vector<std::string> Containing(const std::vector<std::string>& lines,
                                    const std::string& part) {
    std::vector<std::string> found;
    for (const auto& line : lines)
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

}  // namespace token_testing
