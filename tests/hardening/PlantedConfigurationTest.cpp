// A signing session through the real DLL when someone has planted a crypto
// library configuration whose [provider] section names a module of theirs: named
// by OPENSSL_CONF, or at the configuration folder an earlier build of libcrypto
// named, taken from the root of the current drive. The session signs as usual
// and the planted module is never loaded. Each case runs in a process of its
// own: a libcrypto decides about its configuration once per process.
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "penmark_result_codes.h"
#include "resources/Resource.h"
#include "tests/session/PluginHost.h"
#include "tests/support/Signatures.h"
#include "tests/support/TestToken.h"
#include "testing/fixtures/EnvironmentVariable.h"
#include "testing/fixtures/TempFolder.h"

namespace fs = std::filesystem;
using fixtures::EnvironmentVariable;
using session_testing::Kind;
using session_testing::Outcome;

namespace {

constexpr const char* kText = "A text signed while a configuration lies in wait.\r\n";
constexpr const char* kModuleName = "planted_provider.dll";

// The planted module, copied from beside the test into a folder of its own.
class PlantedModule {
  public:
    PlantedModule() { fs::copy_file(fs::current_path() / kModuleName, Path()); }
    fs::path Folder() const { return folder_.Path(); }
    fs::path Path() const { return folder_.Path() / kModuleName; }
    bool Loaded() const { return fs::exists(Path().string() + ".loaded"); }

  private:
    fixtures::TempFolder folder_;
};

// A configuration that has libcrypto load `module` as a provider.
std::string ConfigurationLoading(const std::string& module) {
    return "openssl_conf = planted_init\n"
           "\n[planted_init]\nproviders = planted_providers\n"
           "\n[planted_providers]\nplanted = planted_provider\n"
           "\n[planted_provider]\nmodule = " +
           module + "\nactivate = 1\n";
}

// A file written for a scope, with the folders it needs; at the end the file
// goes, and the folders this made for it.
class PlantedFile {
  public:
    PlantedFile(fs::path path, const std::string& content) : path_(std::move(path)) {
        for (fs::path folder = path_.parent_path(); !fs::exists(folder);
             folder = folder.parent_path())
            madeFolder_ = folder;
        fs::create_directories(path_.parent_path());
        fixtures::WriteFile(path_, content);
    }
    ~PlantedFile() {
        std::error_code ignored;
        fs::remove(path_, ignored);
        if (!madeFolder_.empty()) fs::remove_all(madeFolder_, ignored);
    }
    PlantedFile(const PlantedFile&) = delete;
    PlantedFile& operator=(const PlantedFile&) = delete;

  private:
    fs::path path_;
    fs::path madeFolder_;
};

class PlantedConfiguration : public ::testing::Test {
  protected:
    // The test's own libcrypto reads no configuration: a marker can then only
    // come from the plug-in's.
    static void SetUpTestSuite() {
        ASSERT_EQ(OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr), 1);
    }

    PlantedConfiguration() {
        auto signer = token.Leaf("Signer", {token_testing::kIdentityPolicy});
        token.description.Slot(3).Token("Card").UserPin("1234");
        token.description.Certificate(signer.certificate);
        token.description.Certificate(token.CaCertificate());
        token.description.Key(signer.key);
        token.Write();
    }

    // The module folder and the engine folder, as the environment can name them.
    void PointModuleFoldersAt(const fs::path& folder) {
        for (const char* name : {"OPENSSL_MODULES", "OPENSSL_ENGINES"})
            variables_.push_back(std::make_unique<EnvironmentVariable>(name, folder.string()));
    }

    // A whole session: Ready, the PIN, Sign; the signature verifies.
    void SignsAsUsual() {
        Outcome outcome = session_testing::SignThroughWindow(Kind::Identity, kText, "1234");
        ASSERT_EQ(outcome.result, RC_OK);
        std::vector<unsigned char> der = test_support::DecodeBase64(outcome.signature);
        EXPECT_EQ(
            test_support::VerifyInProcess(der, kText, token_testing::TestCa().certificate.get()),
            "");
    }

    token_testing::TestToken token;
    PlantedModule module;

  private:
    std::vector<std::unique_ptr<EnvironmentVariable>> variables_;
};

TEST_F(PlantedConfiguration, NamedByTheEnvironment) {
    fixtures::TempFolder folder;
    PlantedFile configuration(folder.Path() / "planted.cnf",
                              ConfigurationLoading(module.Path().generic_string()));
    EnvironmentVariable conf("OPENSSL_CONF", folder.File("planted.cnf"));
    PointModuleFoldersAt(module.Folder());

    SignsAsUsual();
    EXPECT_FALSE(module.Loaded()) << "the module named in OPENSSL_CONF's file was loaded";
}

// The folder is a path from the root of a drive, as the earlier build named it:
// Windows completes it with the current drive. The module is named by its bare
// name, for the module folder of the environment to complete.
TEST_F(PlantedConfiguration, AtTheEarlierFolderUnderTheDriveRoot) {
    fs::path root = fs::current_path().root_name();
    PlantedFile configuration(root.string() + PENMARK_EARLIER_OPENSSL_CONFIGURATION,
                              ConfigurationLoading(kModuleName));
    EnvironmentVariable conf("OPENSSL_CONF", std::nullopt);
    PointModuleFoldersAt(module.Folder());

    SignsAsUsual();
    EXPECT_FALSE(module.Loaded()) << "the module named in the drive root's openssl.cnf was loaded";
}

}  // namespace
