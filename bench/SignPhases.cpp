/*
 * Adds up milliseconds in file-level totals that Write prints as one line. Start swaps the bound
 * token entries for their Timed_ copies and sets the recording flag. From then on a wrapper opens
 * an InPhase, which names the running phase in `current`, and a token call made meanwhile opens a
 * TokenCall, which reads `current` to choose its total. Both add their time in their destructors,
 * so early returns count too. The totals are plain globals without locks, so the timed code has to
 * run on one thread.
 */
#include "bench/SignPhases.h"

#include <cstring>
#include <ctime>

#include "pkcs7/Pkcs7.h"
#include "platform/Platform.h"
#include "signing/Signing.h"
#include "signing/TokenLibrary.h"
#include "testing/Pkcs11Signatures.h"
#include "token/CertificateSearch.h"
#include "token/TokenLibraryBinding.h"

namespace phases {
namespace {

// The phases of the core's road; kNone before and between them.
enum Phase { kNone, kStart, kCount, kFill, kSign, kChain, kCheck, kFinalize, kPhases };
// The token calls of the signing phase by what they are for.
enum Group { kLogin, kKey, kDigest, kSignature, kOtherCall, kGroups };

bool recording = false;
// Token calls made outside a phase land in token[kNone], which Write does not print.
Phase current = kNone;
// A phase's wall time includes the phases nested in it, but its token time does not. If a 10 ms
// signing holds a 3 ms chain phase that spends 2 ms in the token, wall[kSign] grows by 10, while
// those 2 ms go to token[kChain] and not to token[kSign].
double wall[kPhases] = {};
double token[kPhases] = {};
double group[kGroups] = {};
double cryptoInit = 0;
// Indexed by Step, so a new Step value needs a larger array.
double steps[4] = {};

Group GroupOf(const char* name) {
    if (std::strcmp(name, "C_Login") == 0) return kLogin;
    // The 13 characters compared are the whole of C_FindObjects, so its Init and Final calls match
    // as well.
    if (std::strncmp(name, "C_FindObjects", 13) == 0 || std::strcmp(name, "C_GetAttributeValue") == 0)
        return kKey;
    if (std::strncmp(name, "C_Digest", 8) == 0) return kDigest;
    // Whole names are compared here: C_SignUpdate or C_SignFinal would count as other calls.
    if (std::strcmp(name, "C_SignInit") == 0 || std::strcmp(name, "C_Sign") == 0) return kSignature;
    return kOtherCall;
}

// The phase a call of the core belongs to, for as long as it runs; phases
// nest (the chain and the check inside the signing).
class InPhase {
  public:
    explicit InPhase(Phase phase) : phase_(phase), outer_(current), start_(Now()) {
        if (recording) current = phase;
    }
    // Puts back the phase that outer_ saved before the constructor replaced it: when the chain
    // ends inside the signing, `current` is kSign again and later token calls count there.
    ~InPhase() {
        if (!recording) return;
        wall[phase_] += Now() - start_;
        current = outer_;
    }
    // A copy would run the destructor twice and count the same time twice.
    InPhase(const InPhase&) = delete;
    InPhase& operator=(const InPhase&) = delete;

  private:
    Phase phase_;
    Phase outer_;
    double start_;
};

// One token call, counted to the phase it is made in.
class TokenCall {
  public:
    explicit TokenCall(Group callGroup) : group_(callGroup), start_(Now()) {}
    // Runs once the entry has returned, so the span covers the whole call. The groups split up the
    // token time of kSign alone: a C_Login made in another phase adds to that phase and to no
    // group.
    ~TokenCall() {
        double spent = Now() - start_;
        token[current] += spent;
        if (current == kSign) group[group_] += spent;
    }
    TokenCall(const TokenCall&) = delete;
    TokenCall& operator=(const TokenCall&) = delete;

  private:
    Group group_;
    double start_;
};

// A timed copy of every standard entry of the binding, calling the original.
#define PENMARK_TIMED_ENTRY(name, parameters, arguments)      \
    CK_##name original_##name = nullptr;                      \
    CK_RV Timed_##name parameters {                           \
        static const Group callGroup = GroupOf(#name);        \
        TokenCall call(callGroup);                            \
        return original_##name arguments;                     \
    }
// For C_Login this makes original_C_Login and Timed_C_Login. The group is looked up on the first
// call and kept in a static, before TokenCall reads the clock, so the string comparisons stay out
// of the measured time.
PENMARK_PKCS11_SIGNATURES(PENMARK_TIMED_ENTRY)
#undef PENMARK_TIMED_ENTRY

}  // namespace

// For example, 2 s and 500000000 ns give 2500.0.
double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void Start() {
#define PENMARK_TIME_ENTRY(name, parameters, arguments) \
    original_##name = tokenLibrary.name;                \
    if (tokenLibrary.name != nullptr) tokenLibrary.name = Timed_##name;
    // A null entry stays null, so it still reads as absent. This must run a single time: a second
    // run would save the Timed_ functions as originals, and each would call itself without end.
    PENMARK_PKCS11_SIGNATURES(PENMARK_TIME_ENTRY)
#undef PENMARK_TIME_ENTRY
    recording = true;
}

void Add(Step step, double milliseconds) {
    steps[static_cast<int>(step)] += milliseconds;
}

void Write(std::FILE* out) {
    // Values meet their names by position alone, so a new field goes at the same place in both
    // lists. The line is left open for the bridge's fields below.
    std::fprintf(out,
                 "main=%.4f text=%.4f start=%.4f start_token=%.4f count=%.4f count_token=%.4f "
                 "fill=%.4f fill_token=%.4f sign=%.4f sign_token=%.4f login=%.4f key=%.4f "
                 "digest=%.4f signature=%.4f other_calls=%.4f chain=%.4f chain_token=%.4f "
                 "check=%.4f crypto_init=%.4f finalize=%.4f finalize_token=%.4f output=%.4f",
                 steps[static_cast<int>(Step::kMain)], steps[static_cast<int>(Step::kText)],
                 wall[kStart], token[kStart], wall[kCount], token[kCount], wall[kFill],
                 token[kFill], wall[kSign], token[kSign], group[kLogin], group[kKey],
                 group[kDigest], group[kSignature], group[kOtherCall], wall[kChain],
                 token[kChain], wall[kCheck], cryptoInit, wall[kFinalize], token[kFinalize],
                 steps[static_cast<int>(Step::kOutput)]);
    // The SoftHSM2 bridge tells what of the token library's time is its own.
    using OwnTime = void (*)(double*, double*, double*);
    auto ownTime = reinterpret_cast<OwnTime>(
        platform::FindSymbol(tokenLibrary.module, "PenmarkBridgeOwnTime"));
    // These stay 0 when the library has no such symbol, so the line has the same fields either
    // way.
    double loading = 0, sessionsKept = 0, slotLists = 0;
    if (ownTime != nullptr) ownTime(&loading, &sessionsKept, &slotLists);
    std::fprintf(out, " bridge_loading=%.4f bridge_sessions=%.4f bridge_slot_lists=%.4f\n",
                 loading, sessionsKept, slotLists);
}

}  // namespace phases

// The core's functions that bound a phase, as the linker hands them over
// (--wrap): each wrapper times the original in its phase. The symbol names
// come from bench/CMakeLists.txt, the one list of them.
using phases::InPhase;

// The asm labels tie these C++ names to the linker's symbols. The linker matches names and not
// types, so the parameters and result have to be kept equal to the original's by hand.
ResultCode RealStart(TokenLibraryUse* use) __asm__("__real_" PENMARK_SYMBOL_START);
ResultCode WrappedStart(TokenLibraryUse* use) __asm__("__wrap_" PENMARK_SYMBOL_START);
ResultCode WrappedStart(TokenLibraryUse* use) {
    InPhase phase(phases::kStart);
    return RealStart(use);
}

void RealEnd(TokenLibraryUse* use) __asm__("__real_" PENMARK_SYMBOL_END);
void WrappedEnd(TokenLibraryUse* use) __asm__("__wrap_" PENMARK_SYMBOL_END);
void WrappedEnd(TokenLibraryUse* use) {
    InPhase phase(phases::kFinalize);
    RealEnd(use);
}

ResultCode RealLoadCertificates(CertificateTable* table, CK_ULONG* count, CertificateKind kind,
                                CK_ULONG capacity, DiscoveryNotices* notices,
                                ListedKeys keys) __asm__("__real_" PENMARK_SYMBOL_LOAD_CERTS);
ResultCode WrappedLoadCertificates(CertificateTable* table, CK_ULONG* count, CertificateKind kind,
                                   CK_ULONG capacity, DiscoveryNotices* notices,
                                   ListedKeys keys) __asm__("__wrap_" PENMARK_SYMBOL_LOAD_CERTS);
ResultCode WrappedLoadCertificates(CertificateTable* table, CK_ULONG* count, CertificateKind kind,
                                   CK_ULONG capacity, DiscoveryNotices* notices, ListedKeys keys) {
    // A call without a table only counts the certificates; a call with one fills it.
    InPhase phase(table == nullptr ? phases::kCount : phases::kFill);
    return RealLoadCertificates(table, count, kind, capacity, notices, keys);
}

SigningResult RealSignWithEntry(const CertificateEntry& entry, const HostRequest& request,
                                const char* pin) __asm__("__real_" PENMARK_SYMBOL_SIGN);
SigningResult WrappedSignWithEntry(const CertificateEntry& entry, const HostRequest& request,
                                   const char* pin) __asm__("__wrap_" PENMARK_SYMBOL_SIGN);
SigningResult WrappedSignWithEntry(const CertificateEntry& entry, const HostRequest& request,
                                   const char* pin) {
    InPhase phase(phases::kSign);
    return RealSignWithEntry(entry, request, pin);
}

ResultCode RealLoadIssuer(CK_SESSION_HANDLE session, OwnedX509& issuer,
                          const X509_NAME* wantedName, const X509_NAME** issuerName)
    __asm__("__real_" PENMARK_SYMBOL_ISSUER);
ResultCode WrappedLoadIssuer(CK_SESSION_HANDLE session, OwnedX509& issuer,
                             const X509_NAME* wantedName, const X509_NAME** issuerName)
    __asm__("__wrap_" PENMARK_SYMBOL_ISSUER);
ResultCode WrappedLoadIssuer(CK_SESSION_HANDLE session, OwnedX509& issuer,
                             const X509_NAME* wantedName, const X509_NAME** issuerName) {
    InPhase phase(phases::kChain);
    return RealLoadIssuer(session, issuer, wantedName, issuerName);
}

bool RealCheck(PKCS7* p7, X509* certificate,
               const Signer& signer) __asm__("__real_" PENMARK_SYMBOL_CHECK);
bool WrappedCheck(PKCS7* p7, X509* certificate,
                  const Signer& signer) __asm__("__wrap_" PENMARK_SYMBOL_CHECK);
bool WrappedCheck(PKCS7* p7, X509* certificate, const Signer& signer) {
    InPhase phase(phases::kCheck);
    return RealCheck(p7, certificate, signer);
}

bool RealCryptoInit() __asm__("__real_" PENMARK_SYMBOL_CRYPTO_INIT);
bool WrappedCryptoInit() __asm__("__wrap_" PENMARK_SYMBOL_CRYPTO_INIT);
bool WrappedCryptoInit() {
    // No InPhase here: `current` stays as it is, so this time also remains in the wall time of a
    // phase running around it.
    double start = phases::Now();
    bool started = RealCryptoInit();
    if (phases::recording) phases::cryptoInit += phases::Now() - start;
    return started;
}
