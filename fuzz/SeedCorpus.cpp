// Writes the seed corpora of the fuzz targets: certificates made with the test
// fixtures (valid ones of each kind, a chain, and broken ones), subject lines,
// time strings, texts, and tokens for the discovery target.
//   penmark-fuzz-seeds FOLDER   writes FOLDER/<target>/<seed>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/HostileToken.h"
#include "testing/fixtures/Certificates.h"

namespace {

using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

constexpr const char* kIdentityPolicy = "1.2.840.114021.1.13.2";
constexpr const char* kUtilityPolicy = "1.2.840.114021.1.23.2";

// Set once by main before the first seed is written; both Seed overloads build their paths under
// it.
fs::path root;

// Writes one seed as a file in its target's folder. create_directories accepts a folder that
// already exists, so calls may come in any order.
void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(root / target);
    fixtures::WriteFile(root / target / name, bytes);
}
// Copies by the string's size, not up to a NUL, so a std::string built with an explicit length,
// like the "code-page" seed, keeps its NUL byte.
void Seed(const std::string& target, const std::string& name, const std::string& text) {
    Seed(target, name, Bytes(text.begin(), text.end()));
}

fixtures::CertificateOptions Subject(const std::string& name) {
    return fixtures::CertificateOptions().Subject("O", "Penmark Tests").Subject("CN", name);
}

// The default identifier is the same as the one in Key, so a certificate and a key made with
// defaults match by CKA_ID. Pass another identifier to keep two objects apart.
fuzzing::HostileObject Certificate(const Bytes& der, Bytes id = {1, 2, 3, 4}) {
    fuzzing::HostileObject object;
    object.objectClass = CKO_CERTIFICATE;
    object.value = der;
    object.id = std::move(id);
    return object;
}

// The value stays empty: a key here is only its class, its identifier and its marks, all three of
// which are off by default.
fuzzing::HostileObject Key(Bytes id = {1, 2, 3, 4}, bool identity = false, bool ownPin = false,
                           bool utility = false) {
    fuzzing::HostileObject object;
    object.objectClass = CKO_PRIVATE_KEY;
    object.id = std::move(id);
    object.identityKey = identity;
    object.ownPin = ownPin;
    object.utilityKey = utility;
    return object;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    root = argv[1];

    fixtures::Credential ca = fixtures::MakeRootCa(Subject("Penmark Fuzz CA"), 1024);
    // Only the identity certificate is issued by the intermediate; the other leaves come straight
    // from the root. That gives the "chain-by-id" card a chain of three certificates.
    fixtures::Credential intermediate =
        fixtures::MakeIntermediateCa(ca, Subject("Penmark Fuzz Intermediate"), 1024);
    fixtures::Credential identity =
        fixtures::MakeLeaf(intermediate, Subject("Doe, Jane").Policy(kIdentityPolicy), 1024);
    // The last second before 2050, the latest date that UTCTime can express in a certificate.
    fixtures::Credential utility = fixtures::MakeLeaf(
        ca, Subject("Utility Signer").NotAfter("491231235959Z").Policy(kUtilityPolicy), 1024);
    // A foreign policy is given first, then one of each kind, so a search that looked at a single
    // policy would miss the others.
    fixtures::Credential both = fixtures::MakeLeaf(
        ca, Subject("Both Kinds").Policy("1.2.3.4").Policy(kUtilityPolicy).Policy(kIdentityPolicy),
        1024);
    fixtures::Credential none = fixtures::MakeLeaf(ca, Subject("No Policies"), 1024);

    Bytes caDer = fixtures::CertificateDer(*ca.certificate);
    Bytes intermediateDer = fixtures::CertificateDer(*intermediate.certificate);
    Bytes identityDer = fixtures::CertificateDer(*identity.certificate);
    Bytes utilityDer = fixtures::CertificateDer(*utility.certificate);
    Bytes bothDer = fixtures::CertificateDer(*both.certificate);
    Bytes noneDer = fixtures::CertificateDer(*none.certificate);
    // The first half only: the outer SEQUENCE still announces the full length, so a parser runs
    // out of bytes.
    Bytes truncated(identityDer.begin(), identityDer.begin() + identityDer.size() / 2);
    Bytes flipped = identityDer;
    // One bit changes a third of the way in while the size stays the same, so the outer length
    // still fits.
    flipped[flipped.size() / 3] ^= 0x40;
    Bytes trailing = identityDer;
    // The certificate itself stays whole. A DER parser stops at the end of its SEQUENCE and leaves
    // these three bytes over.
    trailing.insert(trailing.end(), {0x00, 0xFF, 0x30});

    Seed("certificate", "identity", identityDer);
    Seed("certificate", "utility", utilityDer);
    Seed("certificate", "both-kinds", bothDer);
    Seed("certificate", "no-policies", noneDer);
    Seed("certificate", "ca", caDer);
    Seed("certificate", "truncated", truncated);
    Seed("certificate", "flipped", flipped);
    Seed("certificate", "trailing-bytes", trailing);

    Seed("subject", "last-is-cn", "/O=Penmark Tests/CN=Jane Doe");
    // The name ends at its first comma, so the subject target expects "Doe" here.
    Seed("subject", "comma", "/C=US/CN=Doe, John/O=Penmark");
    Seed("subject", "no-cn", "/O=Penmark Tests/OU=Nobody");
    // The first "CN=" counts, and only a comma ends the name: the subject target expects
    // "/CN=Second" here, not an empty name and not "Second".
    Seed("subject", "cn-twice", "/CN=/CN=Second,Third");
    // The subject target also parses its input as a DER name, which random changes to text would
    // hardly ever produce.
    for (const auto* credential : {&identity, &both}) {
        unsigned char* der = nullptr;
        // With a null pointer passed in, i2d_X509_NAME allocates the buffer itself. The bytes are
        // copied into the seed before OPENSSL_free releases it.
        int length = i2d_X509_NAME(X509_get_subject_name(credential->certificate.get()), &der);
        Seed("subject", credential == &identity ? "der-name" : "der-name-2",
             Bytes(der, der + length));
        OPENSSL_free(der);
    }

    // Two-digit years from 50 on mean 19xx and the rest 20xx, so 49 is 2049 and 99 is 1999. The
    // last three are a four-digit year, a time without seconds and a 30 February. Each text is
    // also its seed's file name.
    for (const char* time :
         {"150123120000Z", "040110133704Z", "400101000000Z", "491231235959Z", "031231235959Z",
          "991231235959Z", "20500101000000Z", "1501231200Z", "150230120000Z"})
        Seed("expiry", time, time);

    Seed("display", "breaks", "one\r\ntwo\n\rthree\rfour\nfive\r\r\n\n\tend");
    Seed("display", "plain", "Pay 100 to Jane Doe.");
    Seed("display", "empty", "");
    // Ill-formed UTF-8 beside the real U+FFFD; the marks' own characters.
    Seed("display", "ill-formed-utf8",
         std::string("A\xFF"
                     "B A\xC0\xBC"
                     "B A\xEF\xBF\xBD"
                     "B \xED\xA0\x80 \xF4\x90\x80\x80 "
                     "\xE2\x82 \xF0\x9F\x98\x80"));
    Seed("display", "marks",
         "txt.\xE2\x80\xAE"
         "exe \xE2\x9F\xA6U+202E\xE2\x9F\xA7 \xE2\x90\x80 "
         "\xCD\x8F\xE3\x85\xA4\xEF\xB8\x8F\xF3\xA0\x84\x80");
    // Double-byte pairs, lone lead bytes, controls and DEL.
    Seed("display", "code-page", std::string("\x81\x45\x81 \x88\x9F\x80\xA0\x1B\x7F\0\x9F", 12));

    using fuzzing::EncodeToken;
    using fuzzing::HostileSlot;
    // One card: its chain, its key by identifier.
    HostileSlot card{"Jane's card",
                     {Certificate(identityDer), Certificate(intermediateDer, {9}),
                      Certificate(caDer, {8}), Key()}};
    // Nothing follows the encoded slots, so the answer stream is empty and the token answers every
    // call as a good one.
    Seed("discovery", "chain-by-id", EncodeToken({card}));
    // An identity key with its own PIN; a second slot with a utility certificate.
    HostileSlot ownPin{"Own PIN", {Certificate(identityDer, {5}), Key({5}, true, true)}};
    HostileSlot marked{"Utility", {Certificate(utilityDer, {6}), Key({6}, true, true, true)}};
    // Certificate has no parameter for the marks, so the mark is set afterwards; objects[0] is the
    // certificate and the key follows it.
    marked.objects[0].utilityKey = true;
    Seed("discovery", "own-pin-and-utility", EncodeToken({ownPin, marked}));
    Bytes utilityKind = EncodeToken({marked, card});
    // Byte 0 is the slot count, 2 here, so the seed begins with 0x82 and the low bits still hold
    // the count.
    utilityKind[0] |= 0x80;
    Seed("discovery", "utility-kind", utilityKind);
    // Unreadable and foreign objects beside the good ones, a label that fills its field.
    HostileSlot mixed{"0123456789abcdef0123456789abcdef",
                      {Certificate(truncated), Certificate(noneDer), Certificate(bothDer, {7}),
                       Key({7}), Certificate(flipped)}};
    // Only the certificate with both policies shares its identifier, {7}, with the key. The other
    // three carry the default one, which no key in this slot has.
    Seed("discovery", "mixed", EncodeToken({mixed}));
    // More certificates than a slot has room for.
    HostileSlot crowded{"Crowded", {}};
    // All twelve have the same value and the same identifier, so the slot is also a test of
    // duplicates.
    for (int i = 0; i < 12; ++i) crowded.objects.push_back(Certificate(identityDer));
    Seed("discovery", "crowded", EncodeToken({crowded}));
    // 21 readers, and a stream of broken answers after a good card.
    Seed("discovery", "too-many-readers",
         EncodeToken(std::vector<HostileSlot>(21, HostileSlot{"r", {}})));
    Bytes broken = EncodeToken({card});
    // The stream starts where the encoded slots end. A zero byte is a good answer, so the first
    // three calls succeed and the fourth takes 0x88; once the eleven bytes are used up, the token
    // behaves well again.
    broken.insert(broken.end(), {0x00, 0x00, 0x00, 0x88, 0x00, 0x8A, 0x00, 0x8B, 0x8C, 0x00, 0x8D});
    Seed("discovery", "broken-answers", broken);
    // The first certificate value announced with the largest length there is.
    Bytes huge = EncodeToken({card});
    // Five good answers come first, then 0x89. The position counts bytes taken by token calls, so
    // if discovery makes more or fewer calls before it reads the value, the number of zeros has to
    // change with it.
    huge.insert(huge.end(), {0x00, 0x00, 0x00, 0x00, 0x00, 0x89});
    Seed("discovery", "huge-attribute-length", huge);
    return 0;
}
