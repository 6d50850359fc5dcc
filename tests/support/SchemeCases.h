// The second interface's signatures, made from the tables: every key kind the
// plug-in signs with, with and without the host's RSASSA-PSS flag, by every
// digest, split into those its scheme signs and those it refuses.
#pragma once

#include <string>
#include <vector>

#include "signing/SignatureScheme.h"
#include "tests/support/TableRows.h"

namespace test_support {

struct SchemeCase {
    const KeyKindRow* kind;
    bool rsaPss;  // the host's flag
    const DigestRow* digest;

    SchemeKind Scheme() const { return rsaPss ? kind->pssScheme : kind->scheme; }
};

// The cases whose scheme takes the digest (`taken`), or refuses it. Where the
// flag gives the kind no other scheme, one case with it shows that.
inline std::vector<SchemeCase> SchemeCases(bool taken) {
    std::vector<SchemeCase> cases;
    for (const KeyKindRow* kind : EveryKeyKind()) {
        if (kind->scheme == SchemeKind::kNone) continue;
        for (bool pss : {false, true}) {
            const bool flagChangesNothing = pss && kind->pssScheme == kind->scheme;
            const auto scheme = MakeScheme(pss ? kind->pssScheme : kind->scheme);
            for (const DigestRow* digest : EveryDigest()) {
                if (scheme->TakesDigest(*digest) != taken) continue;
                cases.push_back({kind, pss, digest});
                if (flagChangesNothing) break;
            }
        }
    }
    return cases;
}

inline std::string SchemeCaseName(const SchemeCase& c) {
    return CaseName(c.kind->name) + (c.rsaPss ? "PssFlag" : "") + CaseName(c.digest->name);
}

}  // namespace test_support
