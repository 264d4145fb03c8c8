/*
 * Checks openPrinter, and the printer it returns, against real files, device nodes, a FIFO and
 * shell commands, in a temporary folder made anew for each test. A destination that begins with |
 * runs as a command with the printout on its input; the others here are paths. For a path, print
 * itself tells whether the bytes were written. For a command the verdict comes from finish, once
 * the command has ended. In both cases lastError holds the reason, starting with the destination
 * as it was given.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "host/printers/printer_devices.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own, so no test sees the files, FIFOs or permissions another one
// left.
class PrinterDevices : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X characters in place, so the pattern has to
        // be a modifiable string.
        std::string pattern = (fs::temp_directory_path() / "n52fd-printer-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overloads do not throw, so a clean-up that fails leaves the test's own
        // result as it was.
        fs::permissions(folder, fs::perms::owner_all, ignored);
        fs::remove_all(folder, ignored);
    }

    std::string path(const char* name) const { return (folder / name).string(); }

    static std::string contents(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        // Stream buffer iterators take the bytes as they are, white space included. A file that
        // cannot be opened gives an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The message openPrinter throws, or "" when it accepts the destination.
    static std::string refusal(const std::string& destination) {
        // Only std::runtime_error counts as a refusal; an exception of another kind goes through
        // and fails the test.
        try {
            openPrinter(destination, PrinterEncoding::sjis);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "";
    }

    fs::path folder;
};

// A page as the viewer makes it: printer set-up codes, kanji, half-width kana, line and form feeds.
const std::string printout = "\x1b@\x1c\x0f Cyl 00 \x8a\xbf\x8e\x9a \xb6\xc5\r\n\x0c";

}  // namespace

TEST_F(PrinterDevices, appendsEachPrintoutToAFile) {
    const std::string file = path("out.prn");
    {
        // The unnamed stream closes at the end of this statement, so the text is in the file
        // before the printer first writes.
        std::ofstream(file, std::ios::binary) << "before|";
    }
    const auto printer = openPrinter(file, PrinterEncoding::sjis);
    ASSERT_TRUE(printer->print(printout));
    ASSERT_TRUE(printer->print("second"));
    // The file is read while the printer still exists and without a call to finish, so each print
    // must have put its bytes in the file by the time it returns.
    EXPECT_EQ(contents(file), "before|" + printout + "second");
    EXPECT_EQ(printer->lastError(), "");
}

TEST_F(PrinterDevices, writesUtf8WithTheControlCodesInPlace) {
    const std::string file = path("utf8.prn");
    const auto printer = openPrinter(file, PrinterEncoding::utf8);
    // F0 40 lies in CP932's user-defined area and comes out as the geta mark 〓. The control codes
    // around the text, ESC and FS among them, stay single bytes.
    ASSERT_TRUE(printer->print(printout + "\xf0\x40"));
    EXPECT_EQ(contents(file), "\x1b@\x1c\x0f Cyl 00 漢字 ｶﾅ\r\n\x0c〓");
}

TEST_F(PrinterDevices, feedsACommandThePrintoutOncePerPrint) {
    const std::string file = path("piped.prn");
    // The quotes keep the path one shell word even if the temporary folder's name has spaces in
    // it.
    const auto printer = openPrinter("|cat > '" + file + "'", PrinterEncoding::sjis);
    ASSERT_TRUE(printer->print(printout));
    // cat may still be writing after print returns, so the file is compared only after finish.
    ASSERT_TRUE(printer->finish());
    EXPECT_EQ(contents(file), printout);
    // A second run of the command replaces what the first wrote.
    ASSERT_TRUE(printer->print("again"));
    ASSERT_TRUE(printer->finish());
    EXPECT_EQ(contents(file), "again");

    // With >> the earlier text stays: "again" from the run before, then the kanji as UTF-8.
    const auto utf8 = openPrinter("|cat >> '" + file + "'", PrinterEncoding::utf8);
    ASSERT_TRUE(utf8->print("\x8a\xbf\n"));
    ASSERT_TRUE(utf8->finish());
    EXPECT_EQ(contents(file), "again漢\n");
}

TEST_F(PrinterDevices, reportsACommandThatFails) {
    struct Case {
        const char* name;
        std::string command;
        std::string printout;
        std::string error;
    };
    // 1,048,576 bytes, far more than the 64 KiB a Linux pipe holds by default, so a command that
    // does not read cannot leave the whole page waiting in the pipe.
    const std::string big(1 << 20, 'x');
    // In "killed" the shell puts its own process number for $$, so it is the shell itself that
    // signal 9 ends. Of the two lines written to standard error, only the last is expected in the
    // message.
    const Case cases[] = {
        {"exit status", "|cat > /dev/null; exit 3", printout, "|cat > /dev/null; exit 3: exit status 3"},
        {"its complaint is kept", "|echo first >&2; echo out of paper >&2; exit 1", printout,
         "|echo first >&2; echo out of paper >&2; exit 1: exit status 1 (out of paper)"},
        {"killed", "|kill -9 $$", printout, "|kill -9 $$: killed by signal 9"},
        // A command that ends well without reading its page did not print it.
        {"left unread", "|true", big, "|true: did not take the whole printout (0 of 1048576 bytes)"},
        {"read in part", "|head -c 100 >/dev/null", big, "|head -c 100 >/dev/null: did not take the whole printout ("},
        {"no such command", "|no-such-command-n52fd", printout, "|no-such-command-n52fd: exit status 127"},
    };
    for (const Case& c : cases) {
        // A new printer for each case, because lastError keeps an old failure even after a later
        // success.
        const auto printer = openPrinter(c.command, PrinterEncoding::sjis);
        // The command got its page; how it did shows once it ends.
        EXPECT_TRUE(printer->print(c.printout)) << c.name;
        EXPECT_FALSE(printer->finish()) << c.name;
        // Only the start of the message is compared. The "read in part" text stops at the bracket
        // because head may take more than its 100 bytes from the pipe, so the count is not fixed.
        EXPECT_EQ(printer->lastError().substr(0, c.error.size()), c.error) << c.name;
    }
}

TEST_F(PrinterDevices, reportsAFileThatCannotTakeThePrintout) {
    // A device that is always full.
    const auto full = openPrinter("/dev/full", PrinterEncoding::sjis);
    // /dev/full opens normally and fails on writing, so the destination is accepted and the error
    // first shows here.
    EXPECT_FALSE(full->print(printout));
    EXPECT_EQ(full->lastError(), "/dev/full: No space left on device");

    // The folder went away after the start-up check.
    const std::string sub = path("gone");
    fs::create_directory(sub);
    const auto printer = openPrinter(sub + "/out.prn", PrinterEncoding::sjis);
    // fs::remove throws on a folder with something in it, so this step also relies on openPrinter
    // not having created out.prn.
    fs::remove(sub);
    EXPECT_FALSE(printer->print(printout));
    EXPECT_EQ(printer->lastError(), sub + "/out.prn: No such file or directory");
    // The failure stays for the report after a later printout succeeds elsewhere.
    fs::create_directory(sub);
    // The same printer object works again once the folder is back, so the path is opened at each
    // print and not held from the start.
    EXPECT_TRUE(printer->print(printout));
    EXPECT_EQ(printer->lastError(), sub + "/out.prn: No such file or directory");
}

TEST_F(PrinterDevices, printsToAFifoWithAReaderAndFailsAtOnceWithout) {
    const std::string fifo = path("printer.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto printer = openPrinter(fifo, PrinterEncoding::sjis);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(printer->print(printout));
    // An ordinary open of a FIFO for writing blocks until a reader comes. The limit of two seconds
    // shows that print does not wait like that.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(printer->lastError(), fifo + ": nothing is reading it");

    std::string received;
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        received.assign(std::istreambuf_iterator<char>(in), {});
    });
    // Let the reader open its end first.
    bool printed = false;
    // Up to 200 attempts 10 ms apart, about two seconds, for the thread to reach its open. The
    // loop ends at the first success, so the reader gets one copy.
    for (int attempt = 0; attempt < 200 && !printed; ++attempt) {
        printed = printer->print(printout);
        if (!printed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The reader stops at end of file, which comes only when the writing end is closed. The
    // printer object is still alive here, so print must close the FIFO itself.
    reader.join();
    EXPECT_TRUE(printed);
    EXPECT_EQ(received, printout);
}

TEST_F(PrinterDevices, refusesADestinationItCannotUseAndCreatesNothing) {
    const std::string fresh = path("new.prn");
    // Accepting a path must not create the file, which the next line checks; the folder is there,
    // and that is enough.
    EXPECT_EQ(refusal(fresh), "");
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(refusal("/dev/null"), "");
    EXPECT_EQ(refusal("|lpr"), "");

    const std::string missing = path("no/such/folder.prn");
    EXPECT_EQ(refusal(missing), missing + ": No such file or directory");
    EXPECT_EQ(refusal(folder.string()), folder.string() + ": is a directory");
    // The slash at the end makes this a folder's name, although nothing called x exists.
    EXPECT_EQ(refusal(path("x/")), path("x/") + ": is a directory");
    const std::string notFolder = path("plain");
    {
        std::ofstream(notFolder) << "x";
    }
    EXPECT_EQ(refusal(notFolder + "/out.prn"), notFolder + "/out.prn: Not a directory");
    EXPECT_EQ(refusal("|"), "|: no command given");
    EXPECT_EQ(refusal("|  "), "|  : no command given");
    // Only that there is some message is checked here, not its wording.
    EXPECT_NE(refusal(""), "");

    // Permissions do not stop root; the rest of the checks hold for everyone.
    if (geteuid() != 0) {
        const std::string locked = path("locked");
        fs::create_directory(locked);
        const std::string readOnly = path("read-only.prn");
        {
            std::ofstream(readOnly) << "x";
        }
        fs::permissions(readOnly, fs::perms::owner_read);
        // Read and execute without write: names in the folder can be looked up, but no file can be
        // created in it. It stays empty, so TearDown can remove it without write permission on it.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(refusal(readOnly), readOnly + ": Permission denied");
        EXPECT_EQ(refusal(locked + "/out.prn"), locked + "/out.prn: Permission denied");
    }
}
