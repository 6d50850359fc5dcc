/*
 * Runs a message digest through an OpenSSL context that Start creates and that Update and Finish
 * then use without a null check, so Start has to succeed first.
 */
#include "testing/token/Digest.h"

#include "testing/token/Mechanisms.h"

namespace testtoken {

const EVP_MD* DigestOperation::Algorithm(CK_MECHANISM_TYPE mechanism) {
    const DigestMechanism* row = DigestMechanismOf(mechanism);
    return row == nullptr ? nullptr : row->md();
}

bool DigestOperation::Start(CK_MECHANISM_TYPE mechanism) {
    const EVP_MD* algorithm = Algorithm(mechanism);
    if (algorithm == nullptr) return false;
    length_ = static_cast<CK_ULONG>(EVP_MD_get_size(algorithm));
    context_.reset(EVP_MD_CTX_new());
    return context_ && EVP_DigestInit_ex(context_.get(), algorithm, nullptr) == 1;
}

bool DigestOperation::Update(const CK_BYTE* data, CK_ULONG length) {
    // Set before the length is looked at, so an empty part still makes HasParts() true although
    // OpenSSL is not called for it.
    hasParts_ = true;
    return length == 0 || EVP_DigestUpdate(context_.get(), data, length) == 1;
}

bool DigestOperation::Finish(CK_BYTE* digest) {
    unsigned int length = 0;
    return EVP_DigestFinal_ex(context_.get(), digest, &length) == 1 && length == Length();
}

}  // namespace testtoken
