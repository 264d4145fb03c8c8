/*
 * Runs a StreamConsole over two pipes, one for keys and one for the screen. Bytes must pass
 * unchanged both ways, output must wait for flush() or readKey(), and a closed key pipe must read
 * as endOfInput. There is no second thread, so the tests write any keys and close that end before
 * calling readKey().
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "host/terminal/stream_console.h"

namespace {

// The two ends of a pipe, closed when the test is done.
struct Pipe {
    Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void closeRead() {
        if (fds[0] >= 0) close(fds[0]);
        // The -1 keeps the destructor from closing a number already given back.
        fds[0] = -1;
    }
    void closeWrite() {
        if (fds[1] >= 0) close(fds[1]);
        fds[1] = -1;
    }
    // Empty means end of file or a failed read, including EAGAIN on a nonblocking pipe.
    std::string readSome() const {
        char bytes[65536];
        const ssize_t got = read(fds[0], bytes, sizeof bytes);
        return got > 0 ? std::string(bytes, static_cast<std::size_t>(got)) : std::string();
    }
    int fds[2] = {-1, -1};
};

}  // namespace

TEST(StreamConsole, passesEveryOutputByteAsItIsOnFlush) {
    Pipe keys;
    Pipe screen;
    StreamConsole console(keys.fds[0], screen.fds[1]);
    const std::string frame = "\x1b[2J\x1b[>5h\x1b[1;1H\x81\xa9\x8a\xbf\xb1\x1b[46m \x1b[m\x07\xf0\x40\x80";
    console.write(frame);
    console.write("\x1b[");
    console.write("24;1H");
    // Nothing leaves before the flush.
    ASSERT_EQ(fcntl(screen.fds[0], F_SETFL, O_NONBLOCK), 0);
    EXPECT_EQ(screen.readSome(), "");
    console.flush();
    EXPECT_EQ(screen.readSome(), frame + "\x1b[24;1H");
}

TEST(StreamConsole, givesEachInputByteAsOneKeyThenEndOfInput) {
    Pipe keys;
    Pipe screen;
    StreamConsole console(keys.fds[0], screen.fds[1]);
    // More than one read's worth, with the bytes a terminal console would rewrite.
    std::string typed = "\x1b[A\r\n\x7f";
    // 5006 bytes in all, covering all 256 values; the default Linux pipe capacity of 64 KiB takes
    // them without a reader.
    for (int i = 0; i < 5000; ++i) typed.push_back(static_cast<char>(i % 256));
    ASSERT_EQ(write(keys.fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    keys.closeWrite();
    for (std::size_t i = 0; i < typed.size(); ++i) {
        // Without the cast, 0xFF would compare as -1 where char is signed.
        ASSERT_EQ(console.readKey(), static_cast<unsigned char>(typed[i])) << "key " << i;
    }
    EXPECT_EQ(console.readKey(), Console::endOfInput);
    EXPECT_EQ(console.readKey(), Console::endOfInput);
}

TEST(StreamConsole, sendsWhatIsBufferedBeforeWaitingForAKey) {
    Pipe keys;
    Pipe screen;
    StreamConsole console(keys.fds[0], screen.fds[1]);
    console.write("prompt");
    keys.closeWrite();
    EXPECT_EQ(console.readKey(), Console::endOfInput);
    // No flush() was called, so it was readKey() that sent this.
    EXPECT_EQ(screen.readSome(), "prompt");
}
