// Records the message boxes a test makes the system show, and answers each
// with OK, as a person would: in the native flavour through the platform's
// handler, on Windows by finding the real box and pressing its button.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace test_support {

class MessageBoxes {
public:
    MessageBoxes();
    ~MessageBoxes();
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;

    // "caption|text" of every box shown so far, in order.
    std::vector<std::string> Shown() const;

    struct Watcher;

private:
    std::unique_ptr<Watcher> watcher_;
};

}  // namespace test_support
