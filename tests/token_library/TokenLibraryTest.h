// Common ground of the test token library's tests: each test gets a folder, a
// description and a journal of its own, and the library bound through the
// system's real binding. Helpers cover the standard's recurring calls.
#pragma once

#include <gtest/gtest.h>

#include "testing/fixtures/Certificates.h"
#include "testing/fixtures/EnvironmentVariable.h"
#include "testing/fixtures/TempFolder.h"
#include "testing/fixtures/TokenDescription.h"
#include "testing/fixtures/TokenJournal.h"
#include "token/TokenLibraryBinding.h"

#include <string>
#include <vector>

namespace token_library_test {

using Bytes = std::vector<CK_BYTE>;

// The keys and certificates the tests put on their tokens, made once per
// process: RSA key generation is the slow part of these tests.
struct Material {
    fixtures::Credential ca;     // self-signed root, 2048 bits
    fixtures::Credential alice;  // leaf of the root, 2048 bits
    fixtures::Credential bob;    // leaf of the root, 1024 bits
};
const Material& TestMaterial();

// A PKCS#11 template that owns its values.
class Template {
  public:
    Template& Ulong(CK_ATTRIBUTE_TYPE type, CK_ULONG value);
    Template& Bool(CK_ATTRIBUTE_TYPE type, bool value);
    Template& Value(CK_ATTRIBUTE_TYPE type, Bytes value);
    // The attributes, pointing into the values held here.
    CK_ATTRIBUTE_PTR data();
    CK_ULONG size() const { return static_cast<CK_ULONG>(entries_.size()); }

  private:
    std::vector<std::pair<CK_ATTRIBUTE_TYPE, Bytes>> entries_;
    std::vector<CK_ATTRIBUTE> attributes_;
};

class TokenLibraryTest : public ::testing::Test {
  protected:
    fixtures::TempFolder folder;
    const std::string descriptionPath = folder.File("token.txt");
    const std::string journalPath = folder.File("journal.txt");
    fixtures::EnvironmentVariable descriptionVariable{"PENMARK_TEST_TOKEN", descriptionPath};
    fixtures::EnvironmentVariable journalVariable{"PENMARK_TEST_TOKEN_JOURNAL", journalPath};
    TokenLibraryBinding p11;

    void SetUp() override;
    void TearDown() override;

    // Writes ca.pem, alice.pem, alice.key, bob.pem and bob.key into the folder.
    void WriteMaterial() const;
    // Writes the description and calls C_Initialize on it.
    CK_RV Start(const fixtures::TokenDescription& description);
    // A read-write serial session, or 0 (with a failure) when it cannot be opened.
    CK_SESSION_HANDLE OpenSession(CK_SLOT_ID slot);
    // Every object the template matches, one C_FindObjects call per object.
    std::vector<CK_OBJECT_HANDLE> FindAll(CK_SESSION_HANDLE session, Template& search);
    // An attribute's value by the two-call read; empty (with a failure) on error.
    Bytes Read(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);
    std::vector<fixtures::JournalEntry> Journal() const {
        return fixtures::ReadJournal(journalPath);
    }
};

Bytes UlongBytes(CK_ULONG value);
Bytes Sha1(const Bytes& data);
// The DER DigestInfo of a SHA-1 digest, as the signer hands it to the token.
Bytes Sha1DigestInfo(const Bytes& digest);
Bytes Der(const X509_NAME* name);
Bytes PinBytes(const std::string& pin);
// A fixed-size text field of an info structure.
std::string Field(const unsigned char* field, size_t size);

}  // namespace token_library_test
