#include "testing/token/Digest.h"

namespace testtoken {

bool DigestOperation::Start() {
    context_.reset(EVP_MD_CTX_new());
    return context_ && EVP_DigestInit_ex(context_.get(), EVP_sha1(), nullptr) == 1;
}

bool DigestOperation::Update(const CK_BYTE* data, CK_ULONG length) {
    hasParts_ = true;
    return length == 0 || EVP_DigestUpdate(context_.get(), data, length) == 1;
}

bool DigestOperation::Finish(CK_BYTE* digest) {
    unsigned int length = 0;
    return EVP_DigestFinal_ex(context_.get(), digest, &length) == 1 && length == Length();
}

}  // namespace testtoken
