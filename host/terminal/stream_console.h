#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unistd.h>

#include "console/console.h"

// The console as two byte streams: output goes out exactly as the PC-98
// would receive it, and every byte of input is one key. No terminal is
// touched, so this is the console for pipes, files and scripts.
class StreamConsole : public Console {
public:
    explicit StreamConsole(int input = STDIN_FILENO, int output = STDOUT_FILENO);
    ~StreamConsole() override;
    StreamConsole(const StreamConsole&) = delete;
    StreamConsole& operator=(const StreamConsole&) = delete;

    void write(std::string_view bytes) override;
    void flush() override;
    int readKey() override;

private:
    int input;
    int output;
    std::string buffer;
    char keys[4096];
    std::size_t keyCount = 0;
    std::size_t nextKey = 0;
    bool ended = false;
};
