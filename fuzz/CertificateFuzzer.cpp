// Certificate reading and policy classification on arbitrary CKA_VALUE bytes:
// classification, parsing, the policy test, the issuer lookup over the object
// and the entry line of what parsed must agree with each other and stay in
// their buffers.
#include <openssl/x509.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/Check.h"
#include "fuzz/HostileToken.h"
#include "session/ListPresentation.h"
#include "token/CertificateObject.h"
#include "token/CertificateSearch.h"
#include "token/IssuerLookup.h"
#include "token/KeyLookup.h"
#include "token/TokenLibraryBinding.h"
#include "token/CertificateKinds.h"

using fuzzing::OneOf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 0xFFFF) return 0;
    fuzzing::HostileSlot slot;
    slot.label = "Fuzz";
    fuzzing::HostileObject object;
    object.objectClass = CKO_CERTIFICATE;
    object.value.assign(data, data + size);
    slot.objects.push_back(object);
    std::vector<std::uint8_t> encoded = fuzzing::EncodeToken({slot});
    fuzzing::InputReader input(encoded.data(), encoded.size());
    fuzzing::InstallHostileToken(input);

    CK_SESSION_HANDLE session = 0;
    FUZZ_CHECK(tokenLibrary.C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session) ==
               CKR_OK);
    const CK_OBJECT_HANDLE handle = 1;
    std::vector<int> kinds;  // of each kind's policies, in their order
    for (const KindPolicies* policies = KindPoliciesBegin(); policies != KindPoliciesEnd();
         ++policies) {
        kinds.push_back(IsCertificateOfKind(session, handle, policies->kind));
        FUZZ_CHECK(OneOf(kinds.back(), {0, 1}));
    }
    FUZZ_CHECK(IsCertificateOfKind(session, handle, 3) == 0);

    OwnedX509 certificate;
    ResultCode read = ReadCertificate(session, handle, certificate);
    FUZZ_CHECK(OneOf(read, {RC_OK, RC_INVALID_CERTIFICATE}));
    FUZZ_CHECK((read == RC_OK) == (certificate != nullptr));
    if (!certificate) {
        for (int of : kinds) FUZZ_CHECK(of == 0);
    } else {
        X509* parsed = certificate.get();
        for (const KindPolicies* policies = KindPoliciesBegin(); policies != KindPoliciesEnd();
             ++policies)
            FUZZ_CHECK(HasPolicyIn(parsed, *policies) ==
                       (kinds[static_cast<size_t>(policies - KindPoliciesBegin())] == 1));

        // The object is its own issuer candidate: a search for its subject finds it.
        OwnedX509 found;
        const X509_NAME* name = X509_get_subject_name(parsed);
        ResultCode lookup = FindIssuerCertificate(session, found, name, &name);
        FUZZ_CHECK(lookup == RC_OK && found != nullptr);
        FUZZ_CHECK(
            X509_NAME_cmp(X509_get_subject_name(found.get()), X509_get_subject_name(parsed)) == 0);
        FUZZ_CHECK(name == X509_get_issuer_name(found.get()));

        std::vector<char> entry(kEntryTextSize);
        FormatCertificateEntry(parsed, 1, entry.data());
        FUZZ_CHECK(std::strlen(entry.data()) < kEntryTextSize);

        // A certificate already held is released before the next read.
        FUZZ_CHECK(ReadCertificate(session, handle, certificate) == RC_OK);
    }
    tokenLibrary.C_CloseSession(session);
    FUZZ_CHECK(!fuzzing::HostileTokenHasOpenSessions());
    return 0;
}
