/*
 * Runs the file helpers on real files, pipes and devices of a Linux system and compares their
 * results with fixed values. Opening is tried on several kinds of node, and what it returns goes
 * on to the check that refuses anything but a regular file, so the two are tested as a pair.
 * Writing is judged by the errno value it returns when a pipe or device cannot take the bytes. The
 * printable form of text and the folder of a name are compared as plain strings, with no file
 * behind them.
 */
#include "host/files/file_helpers.h"
#include "host/files/image_error.h"
#include "host/image_fixtures.h"
#include "host/text/printable_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Both are std::string, not char pointers, so that a case can hold a NUL: the one built with a
// length of 5 goes on past it to the x.
struct EscapeCase {
    std::string text;
    std::string shown;
};

TEST(PrintableText, escapesControlsAndBrokenUtf8AndKeepsTheRest) {
    const EscapeCase cases[] = {
        {"disk.d88", "disk.d88"},
        {"a\nb", "a\\nb"},
        {"tab\there\r", "tab\\there\\r"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        // Japanese and other UTF-8 stand as they are.
        {"ディスク.d88 é ₤ 𝄞", "ディスク.d88 é ₤ 𝄞"},
        // C1 controls written in UTF-8 (U+009B is CSI to some terminals).
        {"\xc2\x9b" "2J", "\\xc2\\x9b2J"},
        {"\xc2\xa0", "\xc2\xa0"},
        // Bytes that are not UTF-8: a lone CSI, a cut sequence, an overlong form, a surrogate.
        {"\x9b" "2J", "\\x9b2J"},
        {"cut \xe3\x81", "cut \\xe3\\x81"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        // A backslash is left alone.
        {"a\\b", "a\\b"},
    };
    for (const EscapeCase& c : cases) EXPECT_EQ(printableText(c.text), c.shown) << c.shown;
}

TEST(OpenForReading, opensOnlyRegularFilesAndNeverWaits) {
    TemporaryFolder folder;
    const std::string regular = folder.file("disk.d88");
    writeFileBytes(regular, std::vector<std::uint8_t>{1, 2, 3});
    const std::string fifo = folder.file("fifo");
    // No process has the FIFO open for writing, so a blocking open for reading would wait here
    // without end.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = folder.file("socket");
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // Binding makes the socket's node in the folder. No listen follows, since the test needs a
    // path of that kind and no connection.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        std::string path;
        FileKind kind;
    };
    const Case cases[] = {
        {regular, FileKind::regular},     {folder.path(), FileKind::folder},
        {fifo, FileKind::fifo},           {socketPath, FileKind::socket},
        {"/dev/null", FileKind::characterDevice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto began = std::chrono::steady_clock::now();
        const OpenedFile opened = openForReading(c.path);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
        EXPECT_EQ(opened.kind, c.kind);
        EXPECT_EQ(opened.error, 0);
        // A node of another kind is no error: its kind is told, error stays 0 and there is no
        // descriptor, so the other branch has nothing to close.
        EXPECT_EQ(opened.fd >= 0, c.kind == FileKind::regular);
        if (c.kind == FileKind::regular) {
            // Back to blocking, as any file read whole expects.
            EXPECT_EQ(fcntl(opened.fd, F_GETFL) & O_NONBLOCK, 0);
            std::vector<std::uint8_t> bytes;
            EXPECT_EQ(readWhole(opened.fd, bytes), 0);
            EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));
            EXPECT_NO_THROW(refuseUnlessRegular(c.path, opened));
            ::close(opened.fd);
        } else {
            try {
                refuseUnlessRegular(c.path, opened);
                ADD_FAILURE() << "not refused";
            } catch (const ImageError& error) {
                EXPECT_EQ(std::string(error.what()), c.path + ": not a regular file");
            }
        }
    }
    ::close(listener);

    const OpenedFile missing = openForReading(folder.file("none"));
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_THROW(refuseUnlessRegular(folder.file("none"), missing), ImageError);
}

TEST(WriteAll, failsAtOnceOnAFullNonBlockingPipeAndSaysSo) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
    const std::string big(1 << 20, 'x');
    // 1 MiB is more than a Linux pipe holds by default (64 KiB) and nobody reads, so the pipe
    // fills partway. The read end stays open until after the write: without a reader the write
    // would raise SIGPIPE or give EPIPE instead.
    EXPECT_EQ(writeAll(ends[1], big, false), EAGAIN);
    ::close(ends[0]);
    ::close(ends[1]);
    // Linux lets /dev/full be opened for writing but fails each write with ENOSPC, a full disk
    // without filling one.
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_EQ(writeAll(full, std::string_view("x")), ENOSPC);
    ::close(full);
}

TEST(FolderOf, isTheFolderOfTheName) {
    // A bare name gives the current folder, and a file in the root keeps the slash; neither gives
    // an empty string.
    EXPECT_EQ(folderOf("disk.d88"), ".");
    EXPECT_EQ(folderOf("/disk.d88"), "/");
    EXPECT_EQ(folderOf("a/b/disk.d88"), "a/b");
}

}  // namespace
