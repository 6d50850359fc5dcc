// A token's ECDSA signature as CMS carries it.
#pragma once

#include <cstddef>
#include <vector>

// The raw r‖s a token returns (two big-endian halves of equal length, each
// the curve's size) as the DER of an ECDSA-Sig-Value, SEQUENCE { r INTEGER,
// s INTEGER }. False for an empty or odd length, or a half that is zero (no
// signature has one); `der` is replaced only on success.
bool EcdsaSignatureToDer(const unsigned char* raw, size_t length, std::vector<unsigned char>& der);
