#include "crypto/CryptoLibrary.h"

#include <openssl/crypto.h>

bool InitialiseCryptoLibrary() {
    // The first initialisation decides for the process: once configuration
    // loading is off, no later call of the library can turn it on.
    return OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
}
