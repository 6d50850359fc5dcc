/*
 * Plugs a SHA-1 into libcrypto that hands its work to the default provider's digest but fails any
 * single update above a limit. The constructor sets the limit, loads both providers and makes
 * fetches prefer this one; libcrypto then reaches the functions here through the dispatch tables.
 * The limit and the real digest are shared by the whole process, so two objects must not overlap.
 */
#include "tests/pkcs7/LimitedSha1.h"

#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace {

constexpr const char* kName = "limitedsha1";

size_t mostBytes = 0;
EVP_MD* realSha1 = nullptr;  // the default provider's, which does the work

EVP_MD_CTX* Inner(void* context) {
    return static_cast<EVP_MD_CTX*>(context);
}

void* NewContext(void*) {
    return EVP_MD_CTX_new();
}

void FreeContext(void* context) {
    EVP_MD_CTX_free(Inner(context));
}

void* CopyContext(void* context) {
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    // A half-made copy is freed here, since the caller gets only null and could not free it.
    if (copy != nullptr && !EVP_MD_CTX_copy_ex(copy, Inner(context))) {
        EVP_MD_CTX_free(copy);
        return nullptr;
    }
    return copy;
}

int Init(void* context, const OSSL_PARAM*) {
    // The digest is passed explicitly; a lookup by name could prefer this provider and come back
    // here.
    return EVP_DigestInit_ex(Inner(context), realSha1, nullptr);
}

int Update(void* context, const unsigned char* data, size_t length) {
    // The limit holds for each call, not for the total: with 1000, two updates of 600 bytes pass
    // and one of 1001 fails.
    if (length > mostBytes) return 0;
    return EVP_DigestUpdate(Inner(context), data, length);
}

int Final(void* context, unsigned char* out, size_t* outLength, size_t outSize) {
    unsigned int length = 0;
    if (outSize < 20 || !EVP_DigestFinal_ex(Inner(context), out, &length)) return 0;
    *outLength = length;
    return 1;
}

int GetParams(OSSL_PARAM params[]) {
    OSSL_PARAM* p = OSSL_PARAM_locate(params, OSSL_DIGEST_PARAM_BLOCK_SIZE);
    if (p != nullptr && !OSSL_PARAM_set_size_t(p, 64)) return 0;
    p = OSSL_PARAM_locate(params, OSSL_DIGEST_PARAM_SIZE);
    if (p != nullptr && !OSSL_PARAM_set_size_t(p, 20)) return 0;
    return 1;
}

const OSSL_PARAM* GettableParams(void*) {
    static const OSSL_PARAM gettable[] = {OSSL_PARAM_size_t(OSSL_DIGEST_PARAM_BLOCK_SIZE, nullptr),
                                          OSSL_PARAM_size_t(OSSL_DIGEST_PARAM_SIZE, nullptr),
                                          OSSL_PARAM_END};
    return gettable;
}

// The cast drops the signature, so the compiler cannot check that a function fits the id it is
// listed under.
template <class Function>
void (*Entry(Function function))(void) {
    return reinterpret_cast<void (*)(void)>(function);
}

const OSSL_DISPATCH kSha1[] = {
    {OSSL_FUNC_DIGEST_NEWCTX, Entry(NewContext)},
    {OSSL_FUNC_DIGEST_FREECTX, Entry(FreeContext)},
    {OSSL_FUNC_DIGEST_DUPCTX, Entry(CopyContext)},
    {OSSL_FUNC_DIGEST_INIT, Entry(Init)},
    {OSSL_FUNC_DIGEST_UPDATE, Entry(Update)},
    {OSSL_FUNC_DIGEST_FINAL, Entry(Final)},
    {OSSL_FUNC_DIGEST_GET_PARAMS, Entry(GetParams)},
    {OSSL_FUNC_DIGEST_GETTABLE_PARAMS, Entry(GettableParams)},
    {0, nullptr},
};

const OSSL_ALGORITHM kDigests[] = {
    {"SHA1:SHA-1:SSL3-SHA1:1.3.14.3.2.26", "provider=limitedsha1", kSha1, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

const OSSL_ALGORITHM* Query(void*, int operation, int* noCache) {
    *noCache = 0;
    return operation == OSSL_OP_DIGEST ? kDigests : nullptr;
}

const OSSL_DISPATCH kProvider[] = {
    {OSSL_FUNC_PROVIDER_QUERY_OPERATION, Entry(Query)},
    {0, nullptr},
};

int ProviderInit(const OSSL_CORE_HANDLE*, const OSSL_DISPATCH*, const OSSL_DISPATCH** out,
                 void** providerContext) {
    static int context;
    *out = kProvider;
    *providerContext = &context;
    return 1;
}

}  // namespace

LimitedSha1::LimitedSha1(size_t mostBytesAnUpdate) {
    mostBytes = mostBytesAnUpdate;
    // Static, so the provider is registered once per process and later objects reuse the result.
    static const bool added = OSSL_PROVIDER_add_builtin(nullptr, kName, ProviderInit) == 1;
    // Once a provider is loaded by hand libcrypto no longer loads the default
    // one by itself: it is loaded here, for good.
    static OSSL_PROVIDER* const defaults = OSSL_PROVIDER_load(nullptr, "default");
    limited_ = OSSL_PROVIDER_load(nullptr, kName);
    realSha1 = EVP_MD_fetch(nullptr, "SHA1", "provider=default");
    // If an earlier step failed, the preference is never set. The question mark makes it optional,
    // so algorithms this provider lacks still come from the default one.
    active_ = added && defaults && limited_ && realSha1 &&
              EVP_set_default_properties(nullptr, "?provider=limitedsha1") == 1;
}

LimitedSha1::~LimitedSha1() {
    EVP_set_default_properties(nullptr, "");
    if (limited_ != nullptr) OSSL_PROVIDER_unload(limited_);
    // Gives back the constructor's fetch; null, after a failed fetch, is accepted.
    EVP_MD_free(realSha1);
    realSha1 = nullptr;
}
