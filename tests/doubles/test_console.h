#pragma once

#include <functional>
#include <string>

#include "console/console.h"
#include "doubles/virtual_screen.h"

// A console double: everything written lands on a virtual screen and in one
// byte log; keys come from a script, and input ends when the script runs out.
class TestConsole : public Console {
public:
    explicit TestConsole(std::string keys = {}) : keys_(std::move(keys)) {}

    void write(std::string_view bytes) override {
        output_.append(bytes);
        screen_.feed(bytes);
    }
    void flush() override { ++flushes_; }
    int readKey() override {
        if (beforeKey_) beforeKey_(attempts_);
        ++attempts_;
        if (keysRead_ >= keys_.size()) return endOfInput;
        return static_cast<unsigned char>(keys_[keysRead_++]);
    }

    void addKeys(std::string_view keys) { keys_.append(keys); }
    // Called before each key is read, with the number of reads before it
    // (also those that found the input gone).
    void onBeforeKey(std::function<void(std::size_t)> hook) { beforeKey_ = std::move(hook); }

    const VirtualScreen& screen() const { return screen_; }
    const std::string& output() const { return output_; }
    void clearOutput() { output_.clear(); }
    std::size_t keysRead() const { return keysRead_; }
    int flushes() const { return flushes_; }

private:
    std::string keys_;
    std::size_t keysRead_ = 0;
    std::size_t attempts_ = 0;
    std::string output_;
    VirtualScreen screen_;
    int flushes_ = 0;
    std::function<void(std::size_t)> beforeKey_;
};
