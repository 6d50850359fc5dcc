#include "signing/TokenGate.h"

namespace {

std::recursive_mutex gate;

}  // namespace

TokenGate::TokenGate() : held_(gate) {}
