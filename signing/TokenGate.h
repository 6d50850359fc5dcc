// One caller at a time in the token library. The session initialises it for
// callers that take turns (C_Initialize without arguments), and calls it from
// three threads: the window's (a token's label and flags), the search and
// watch of the readers, and the sign worker. Each holds the gate for the whole
// of what it asks; the same thread may take it again inside.
#pragma once

#include <mutex>

class TokenGate {
  public:
    TokenGate();
    ~TokenGate() = default;
    TokenGate(const TokenGate&) = delete;
    TokenGate& operator=(const TokenGate&) = delete;

  private:
    std::unique_lock<std::recursive_mutex> held_;
};
