// Test cases made from the product's tables: a row added there brings its
// cases with it, named after the row, and no test keeps a list of its own.
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include "crypto/Digests.h"

namespace test_support {

// A test name gtest accepts (letters, digits, underscores) from a row's own
// words: "SHA-256" gives "SHA256", "EC P-384" "ECP384".
inline std::string CaseName(const std::string& words) {
    std::string name;
    for (char c : words)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') name += c;
    return name;
}

// Every row of the digest table, in its order.
inline std::vector<const DigestRow*> EveryDigest() {
    std::vector<const DigestRow*> rows;
    for (const DigestRow* row = DigestRowsBegin(); row != DigestRowsEnd(); ++row)
        rows.push_back(row);
    return rows;
}

}  // namespace test_support
