// Owners for the OpenSSL objects the system makes, each released with the
// library's own function when its owner ends.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/rsa.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

// The release function is part of the type, so the deleter holds no data and an owner cannot be
// paired with the wrong function at run time. The function must return void and take exactly T*:
// BIO_free_all fits, while BIO_free, which returns int, would not compile here.
template <class T, void (*Release)(T*)>
struct OpenSslRelease {
    // std::unique_ptr calls this only for a pointer that is not null, so an owner built from a
    // failed allocation releases nothing.
    void operator()(T* object) const { Release(object); }
};

// Memory the library allocated (OPENSSL_malloc): OPENSSL_free is a macro.
struct OpenSslFree {
    // Taking void* lets one deleter serve both OwnedBytes and OwnedText. A macro cannot be a
    // template argument, which is why this type stands beside OpenSslRelease.
    void operator()(void* memory) const { OPENSSL_free(memory); }
};

using OwnedX509 = std::unique_ptr<X509, OpenSslRelease<X509, X509_free>>;
using OwnedPkcs7 = std::unique_ptr<PKCS7, OpenSslRelease<PKCS7, PKCS7_free>>;
using OwnedBio = std::unique_ptr<BIO, OpenSslRelease<BIO, BIO_free_all>>;
using OwnedBufMem = std::unique_ptr<BUF_MEM, OpenSslRelease<BUF_MEM, BUF_MEM_free>>;
using OwnedMdContext = std::unique_ptr<EVP_MD_CTX, OpenSslRelease<EVP_MD_CTX, EVP_MD_CTX_free>>;
using OwnedTime = std::unique_ptr<ASN1_TIME, OpenSslRelease<ASN1_TIME, ASN1_TIME_free>>;
using OwnedPolicies =
    std::unique_ptr<CERTIFICATEPOLICIES,
                    OpenSslRelease<CERTIFICATEPOLICIES, CERTIFICATEPOLICIES_free>>;
using OwnedBytes = std::unique_ptr<unsigned char, OpenSslFree>;
using OwnedText = std::unique_ptr<char, OpenSslFree>;
using OwnedEcdsaSignature = std::unique_ptr<ECDSA_SIG, OpenSslRelease<ECDSA_SIG, ECDSA_SIG_free>>;
using OwnedObject = std::unique_ptr<ASN1_OBJECT, OpenSslRelease<ASN1_OBJECT, ASN1_OBJECT_free>>;
using OwnedAlgorithm = std::unique_ptr<X509_ALGOR, OpenSslRelease<X509_ALGOR, X509_ALGOR_free>>;
using OwnedPssParameters =
    std::unique_ptr<RSA_PSS_PARAMS, OpenSslRelease<RSA_PSS_PARAMS, RSA_PSS_PARAMS_free>>;
using OwnedPkeyContext = std::unique_ptr<EVP_PKEY_CTX, OpenSslRelease<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using OwnedPkey = std::unique_ptr<EVP_PKEY, OpenSslRelease<EVP_PKEY, EVP_PKEY_free>>;
