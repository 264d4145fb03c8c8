// The real programs in hostile surroundings: closed standard streams, an
// image changed under the viewer, files that are not images, slow printers,
// read-only files as root, strangers' files beside the image, a backup that
// cannot be kept, a screen that cannot be written, names with control codes.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "demo_disk_layout.h"
#include "doubles/process_runner.h"
#include "doubles/scratch_files.h"
#include "doubles/virtual_screen.h"
#include "host/terminal/screen_lost.h"
#include "view/code_tables.h"

namespace {

namespace fs = std::filesystem;

// Runs the real viewer and image tool as child processes on a scratch copy of the demo disk, and
// judges them by what an outsider can see: exit status, error text, the final screen and the bytes
// left in the folder. A test lays out its hostile setting, sends keys in one go or types them step
// by step into a running viewer, then compares the image with the bytes prepared in SetUp.
// GoogleTest builds a new fixture for each test, so tests share no files. Loops over several cases
// inside one test do share them, and so put the image back and remove old backups first.
const std::string program = N52FD_BINARY;
const std::string imageTool = N52FD_IMAGE_BINARY;
// Only ever read, in SetUp; the programs are pointed at the copy in the scratch folder, so no test
// can alter the demo disk for the next one.
const std::string demoDisk = N52FD_DEMO_DISK;

// RETURN four times shows sector 1/0/1; M, C1, ESC and Y write 0xC1 into
// its first byte; ESC ends the run.
const std::string show = "\r\r\r\r";
// Leaves out the key that ends the run, because that depends on the outcome: callers append ESC
// when the write is expected to succeed, and a plain k when an error screen will be waiting for a
// key.
const std::string edit = "M" "C1\r" "\x1b" "Y";

// Replays the output from its first byte on a new virtual screen and reads one row of the result.
// Text that was drawn over later is therefore not seen, and the output of a viewer still running
// can be passed in at any moment to learn what it shows just then.
std::string screenRow(const std::string& output, int row) {
    VirtualScreen screen;
    screen.feed(output);
    return screen.rowText(row);
}

// Counts newline characters, so a last line without one is not counted. Tests that expect 1 or 2
// thereby also check that the message ends its line.
std::size_t lineCount(const std::string& text) {
    std::size_t lines = 0;
    for (const char c : text) lines += c == '\n';
    return lines;
}

// Gives each test a private folder with one image in it, the bytes that image should hold before
// and after the standard edit, and three ways to launch the programs: the viewer to its end, the
// tool to its end, or the viewer left running.
class Surroundings : public ::testing::Test {
protected:
    void SetUp() override {
        image = scratch.file("disk.d88");
        original = readFileBytes<std::string>(demoDisk);
        writeFileBytes(image, original);
        edited = original;
        // The typed code is JIS, but the sector holds EBCDIK, so the byte expected in the file is
        // the table's entry for 0xC1 and not 0xC1 itself. Nothing else in the file may differ,
        // which lets tests compare whole images.
        edited[d88SectorData(1, 0, 1)] = static_cast<char>(jis8ToEbcdik[0xC1]);
    }
    // Runs the viewer from start to end with all its keys supplied up front. Use start() instead
    // when something has to happen between two keys.
    ProcessResult run(std::vector<std::string> arguments, const std::string& keys, ProcessSetup setup = {}) {
        arguments.insert(arguments.begin(), program);
        // Fills in the folder only when the caller named none. Relative names such as disk.d88 and
        // the default printer file n52fd.prn then resolve inside the scratch folder, not wherever
        // the tests were launched.
        if (setup.workingDirectory.empty()) setup.workingDirectory = scratch.path();
        return runProcess(arguments, keys, setup);
    }
    ProcessResult tool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), imageTool);
        return runProcess(arguments, "", scratch.path());
    }
    // Hands back a viewer that is still running, owned by the caller. After type() the test has to
    // call waitUntilQuiet() or poll the output before relying on the keys having taken effect.
    std::unique_ptr<RunningProcess> start(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), program);
        return std::make_unique<RunningProcess>(arguments, scratch.path());
    }

    TemporaryFolder scratch;
    std::string image;
    // The bytes of the demo disk as copied. Comparing the image with this is how tests show that a
    // refused or failed write changed nothing.
    std::string original;
    std::string edited;  // the image after the edit above
};

}  // namespace

// POSIX gives a newly opened file the lowest free descriptor. With descriptor 0 closed the image
// could become standard input, and with 1 or 2 closed it could receive the screen or the error
// text; the cases check that neither happens.
TEST_F(Surroundings, closedStandardStreamsNeverReachTheImage) {
    // Keys hidden in the D88's disk name: read from the image, they would write a sector.
    std::string named = original;
    // These 11 bytes (4 for show, 4 for M41 and RETURN, 3 for ESC, Y, ESC) go at the very start of
    // the file, within the D88 name field. They would write 0x41 and not 0xC1, so a write caused
    // by them cannot pass for the edit the test itself types.
    const std::string hidden = show + "M41\r\x1bY\x1b";
    named.replace(0, hidden.size(), hidden);
    // Holds both changes, the name and the edited sector, since the cases that type keys start
    // from the renamed image.
    std::string namedEdited = edited;
    namedEdited.replace(0, hidden.size(), hidden);
    const std::string page = scratch.file("page.prn");
    // The expected image is kept as a pointer to one of the two strings above, so the loop can
    // also tell the writing cases from the others by comparing addresses.
    struct Case {
        std::vector<int> closed;
        std::string keys;
        const std::string* after;
    };
    // Closing the keyboard leaves no keys to send, so those cases expect an untouched image. The
    // others edit, print with P and end with ESC, to have a file written to the image, the backup
    // and the printer while an output stream is closed.
    const Case cases[] = {
        {{0}, "", &named},  // no keyboard: the end of input, nothing written
        {{0, 1, 2}, "", &named},
        {{1}, show + edit + "P\x1b", &namedEdited},
        {{2}, show + edit + "P\x1b", &namedEdited},
        {{1, 2}, show + edit + "P\x1b", &namedEdited},
    };
    for (const Case& c : cases) {
        // Shows how many streams are closed and the first of them: the last case reads "closed: 2
        // from 1".
        SCOPED_TRACE("closed: " + std::to_string(c.closed.size()) + " from " + std::to_string(c.closed[0]));
        writeFileBytes(image, named);
        // A backup already present is left as it is, so one from the case before would satisfy the
        // check below even if this run had kept none. The page is removed for the same reason.
        fs::remove(image + ".orig");
        fs::remove(page);
        const ProcessResult result = run({"--console=sjis", "--fd0=" + image, "--printer=" + page}, c.keys,
                                         ProcessSetup{.closedStreams = c.closed});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_TRUE(readFileBytes<std::string>(image) == *c.after) << "the image holds what it should not";
        // Only runs that wrote must have kept a backup, holding the bytes from before the edit,
        // and have printed something.
        if (c.after == &namedEdited) {
            EXPECT_TRUE(readFileBytes<std::string>(image + ".orig") == named);
            EXPECT_FALSE(readFileBytes<std::string>(page).empty());
        }
        // A name may be absent, as the page is when no key arrived, but whatever exists must still
        // be an ordinary file.
        for (const std::string& name : {std::string("disk.d88"), std::string("disk.d88.orig"), std::string("page.prn")})
            EXPECT_TRUE(!fs::exists(scratch.file(name)) || fs::is_regular_file(scratch.file(name))) << name;
    }
    // The tool too: with standard output closed, nothing of its text goes into an image it writes.
    const ProcessResult converted = runProcess({imageTool, "convert", image, scratch.file("copy.imd")}, "",
                                               ProcessSetup{.closedStreams = {1}});
    EXPECT_EQ(converted.exitStatus, 0) << converted.err;
    // The two files are in different formats, so their bytes cannot be compared directly; the
    // tool's diff compares the disks they describe, and would fail on a copy with stray text in
    // it.
    EXPECT_EQ(tool({"diff", image, scratch.file("copy.imd")}).exitStatus, 0);
}

// Stops the viewer after the new byte is typed but before ESC and Y ask for the write, changes the
// image from outside, and only then lets the write go on. The viewer must notice, refuse, and name
// the kind of change it found.
TEST_F(Surroundings, anImageChangedUnderTheViewerIsNeverWrittenOver) {
    const std::string other = std::string(original.size(), '\x55');
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string leaves;  // what the image must hold afterwards
        const char* says;
    };
    // Differs from the original in one byte of sector 2/0/1, a sector the edit does not touch. The
    // size stays the same, and a write of the old image with the edit in it would lose the Z,
    // which the comparison at the end would show.
    const std::string newer = [&] {
        std::string bytes = original;
        bytes[d88SectorData(2, 0, 1)] = 'Z';
        return bytes;
    }();
    // Each change leaves a different trace: a new file under the old name, a new modification
    // time, a new size, nothing but different bytes, or no file at all. The lambdas capture by
    // reference and run later in the loop, so image and newer must still be alive then.
    const Case cases[] = {
        {"replaced by rename",
         [&] {
             writeFileBytes(scratch.file("newer"), newer);
             fs::rename(scratch.file("newer"), image);
         },
         newer, "another file has taken its name"},
        {"rewritten in place", [&] { writeFileBytes(image, newer); }, newer, "it was written to"},
        {"truncated", [&] { fs::resize_file(image, 0); }, "", "its size went from 1086448 to 0 bytes"},
        {"rewritten with its time put back",
         [&] {
             // The times are taken before the byte is changed, as they are what gets put back.
             struct stat before {};
             stat(image.c_str(), &before);
             // Opening for both input and output keeps the present contents; output alone would
             // truncate the file, and the size would give the change away.
             std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(static_cast<std::streamoff>(d88SectorData(3, 1, 5)));
             file.put('Q');
             // The stream holds the byte in its buffer until it is closed. Setting the times
             // before that would let the late write move the modification time again.
             file.close();
             const timespec times[2] = {before.st_atim, before.st_mtim};
             utimensat(AT_FDCWD, image.c_str(), times, 0);
         },
         [&] {
             std::string bytes = original;
             bytes[d88SectorData(3, 1, 5)] = 'Q';
             return bytes;
         }(),
         "its bytes are not the ones read"},
        {"removed", [&] { fs::remove(image); }, "", "it is gone from its folder"},
    };
    (void)other;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileBytes(image, original);
        fs::remove(image + ".orig");
        auto viewer = start({"--console=sjis", "--fd0=" + image});
        // Ends at the typed value: the sector is changed in the viewer's hands, but no write to
        // the image has been asked for yet.
        viewer->type(show + "M" "C1\r");
        // The image must have been read and the keys taken before it is changed. Without this wait
        // the viewer might open the file after the change and rightly see nothing wrong.
        ASSERT_TRUE(viewer->waitUntilQuiet());
        c.change();
        viewer->type("\x1b" "Y");
        ASSERT_TRUE(viewer->waitUntilQuiet());
        // The error screen waits for a key; any run expected to fail this way needs one more key
        // to end.
        viewer->type("k");
        const ProcessResult result = viewer->wait();
        // The write answered as an equipment check, the run ended after its key.
        EXPECT_EQ(result.exitStatus, 1);
        // The 40 counts bytes, not columns: 10 spaces and 10 Japanese characters of 3 bytes each
        // in UTF-8. A cut at another length could split a character or take in what follows the
        // message.
        EXPECT_EQ(screenRow(result.out, 21).substr(0, 40), "          デバイスが異常です。");
        EXPECT_NE(result.err.find(image + ": the image changed after n52fd read it (" + c.says +
                                  "); nothing was written"),
                  std::string::npos)
            << result.err;
        // The disk error the screen showed, then what changed.
        EXPECT_EQ(result.err.rfind("n52fd: disk error 4000 on drive 0 at C/H/R 1/0/1: ", 0), 0u) << result.err;
        // Exactly two lines, so the refusal is reported once and nothing else is added to it.
        EXPECT_EQ(lineCount(result.err), 2u) << result.err;
        // The text is wrapped in a std::string so that == compares characters and not addresses. A
        // removed image must stay gone: the viewer may not bring it back from the bytes it holds
        // in memory.
        if (std::string(c.what) == "removed") {
            EXPECT_FALSE(fs::exists(image));
        } else {
            EXPECT_TRUE(readFileBytes<std::string>(image) == c.leaves) << "the other program's image was written over";
        }
        // No backup of bytes the run never read.
        EXPECT_FALSE(fs::exists(image + ".orig"));
    }
}

// Opening a FIFO to read blocks until a writer comes, and /dev/zero never reaches an end, so a
// program that simply opened and read its argument would hang here. The file type has to be
// checked before that, by the viewer and by each verb of the tool.
TEST_F(Surroundings, whatIsNotARegularFileIsRefusedAtOnceByEveryOpener) {
    const std::string fifo = scratch.file("disk.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = scratch.file("disk.sock");
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // Binding is what creates the socket file. Nobody ever connects to it; it only has to exist as
    // a name that is not a regular file.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string folder = scratch.file("disk.folder");
    fs::create_directory(folder);

    for (const std::string& odd : {fifo, socketPath, folder, std::string("/dev/zero"), std::string("/dev/null")}) {
        SCOPED_TRACE(odd);
        const std::vector<std::vector<std::string>> runs = {
            {program, "--console=sjis", "--fd0=" + odd},
            {program, "--console=sjis", "--write-protect", "--fd1=" + odd},
            {imageTool, "info", odd},
            {imageTool, "dump", odd},
            {imageTool, "diff", image, odd},
            {imageTool, "convert", odd, scratch.file("out.d88")},
        };
        // The same odd files are also tried as the place to write to. With --force an existing
        // target is no reason to refuse, so the refusal has to come from the file's type.
        std::vector<std::vector<std::string>> all = runs;
        // A folder as the target is refused as a folder.
        if (odd != folder) all.push_back({imageTool, "convert", image, odd, "--format=d88", "--force"});
        for (const std::vector<std::string>& command : all) {
            SCOPED_TRACE(command[1]);
            const auto began = std::chrono::steady_clock::now();
            // ESC is there for the viewer, so that one which wrongly opened the file would end
            // instead of waiting for keys.
            const ProcessResult result = runProcess(command, "\x1b", scratch.path());
            // Separates a refusal from a block: the limit is generous for a slow machine, yet far
            // below an endless read.
            EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
            EXPECT_EQ(result.exitStatus, 2);
            EXPECT_NE(result.err.find(odd + ": not a regular file"), std::string::npos) << result.err;
        }
    }
    close(listener);
    // None of the refused conversions may have left a target behind, not even an empty one.
    EXPECT_FALSE(fs::exists(scratch.file("out.d88")));
    EXPECT_TRUE(readFileBytes<std::string>(image) == original);
}

// The command sleeps 2 seconds before it takes the page. Moving to the next sector must not wait
// for it, while the end of the run must.
TEST_F(Surroundings, aSlowPrinterCommandNeverHoldsTheScreen) {
    const std::string page = scratch.file("page.prn");
    auto viewer = start({"--console=sjis", "--fd0=" + image, "--printer=|sleep 2; cat > '" + page + "'"});
    viewer->type(show);
    ASSERT_TRUE(viewer->waitUntilQuiet());
    const auto began = std::chrono::steady_clock::now();
    viewer->type("P" "\x0a");
    // The next sector is on the screen long before the command is done.
    for (int wait = 0; wait < 150 && screenRow(viewer->output(), 23).find("Sector:02") == std::string::npos; ++wait)
        usleep(10000);
    EXPECT_NE(screenRow(viewer->output(), 23).find("Sector:02"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1500));
    // The shell creates the file only when it reaches cat, after the sleep. Its absence shows the
    // screen moved on while the command was still asleep.
    EXPECT_FALSE(fs::exists(page));
    // The run waits for the page at the end.
    viewer->type("\x1b");
    const ProcessResult result = viewer->wait();
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // The run cannot have ended before the command's sleep did, which shows it waited instead of
    // leaving the page behind.
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    EXPECT_EQ(readFileBytes<std::string>(page).substr(0, 2), "\n\n");
    // The form feed is the last byte of a page, so finding it shows that the whole page went
    // through, not just its beginning.
    EXPECT_EQ(readFileBytes<std::string>(page).back(), '\x0c');
}

TEST_F(Surroundings, aPrinterThatCannotTakeAPageFailsItAtTheEndWithoutAHang) {
    // A FIFO whose reader never reads: it holds some pages, then takes no more.
    const std::string fifo = scratch.file("printer.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // O_NONBLOCK lets the open return although no writer is there yet. Holding this end open gives
    // the FIFO a reader, so the program can open it for writing, and since nothing is read until
    // the run is over it fills up.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const auto began = std::chrono::steady_clock::now();
    const ProcessResult result =
        run({"--console=sjis", "--fd0=" + image, "--printer=" + fifo}, show + std::string(200, 'P') + "\x1b");
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    // Status 3 stands for a printout that was lost while the viewing itself went well. A disk
    // error ends with 1, and a start that is refused with 2.
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_NE(result.err.find("a printout did not reach " + fifo + ": it cannot take the whole printout"),
              std::string::npos)
        << result.err;
    // What the FIFO holds is whole pages only.
    std::string held;
    char buffer[65536];
    // The program has ended by now, so once the buffered bytes are taken read returns 0, the end
    // of the file, and the loop stops.
    for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;) held.append(buffer, static_cast<std::size_t>(got));
    close(reader);
    // Must end the test on failure: with nothing held, find gives npos, npos + 1 wraps to 0, and
    // the remainder below would divide by it.
    ASSERT_FALSE(held.empty());
    // All the printouts are of the same sector and so equally long; the offset just past the first
    // form feed is the length of one. If a page were 1000 bytes, 3000 held bytes leave 0, while
    // 3500 would leave 500 and show a page cut short.
    const std::size_t pageEnd = held.find('\x0c') + 1;
    EXPECT_EQ(held.size() % pageEnd, 0u);
}

// Here the run is ended from outside, so the wait for the printer has a limit: the command sleeps
// 30 seconds, and the viewer has to give up long before that.
TEST_F(Surroundings, aRunEndedBySignalWaitsBrieflyAndNamesThePrintoutStillRunning) {
    auto viewer = start({"--console=sjis", "--fd0=" + image, "--printer=|sleep 30"});
    viewer->type(show + "P");
    ASSERT_TRUE(viewer->waitUntilQuiet());
    const auto began = std::chrono::steady_clock::now();
    viewer->signal(SIGTERM);
    const ProcessResult result = viewer->wait();
    const auto took = std::chrono::steady_clock::now() - began;
    // The process must be seen to die of the signal itself, not to exit with a status, so that a
    // shell which started it can tell.
    EXPECT_EQ(result.signal, SIGTERM);
    // The lower bound shows that a printout is given some time, the upper one that the wait is cut
    // off. Together they leave room for a loaded machine.
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::seconds(6));
    EXPECT_EQ(result.err, "n52fd: a printout is still running: |sleep 30\n");

    // A printout that ends within the wait is waited for, and named by nobody.
    const std::string page = scratch.file("late.prn");
    // One second of sleep fits into the two-second wait shown above, so this page must arrive
    // complete and the error output stay empty.
    auto quick = start({"--console=sjis", "--fd0=" + image, "--printer=|sleep 1; cat > '" + page + "'"});
    quick->type(show + "P");
    ASSERT_TRUE(quick->waitUntilQuiet());
    quick->signal(SIGINT);
    const ProcessResult ended = quick->wait();
    EXPECT_EQ(ended.signal, SIGINT);
    EXPECT_EQ(ended.err, "");
    EXPECT_EQ(readFileBytes<std::string>(page).back(), '\x0c');
}

// A printer command that never ends keeps the ended run waiting: it says
// so once the screen is back, and Ctrl-C ends the wait at once, the
// command left with its page.
TEST_F(Surroundings, aPrinterCommandThatNeverEndsIsNamedAndCtrlCEndsTheWait) {
    // Unlike the test before, ESC ends this run in the ordinary way, and then the wait for the
    // command has no limit of its own; only the signal ends it.
    auto viewer = start({"--console=sjis", "--fd0=" + image, "--printer=|sleep 30"});
    viewer->type(show + "P\x1b");
    const std::string waiting = "n52fd: waiting for the printer command to end: |sleep 30; Ctrl-C stops waiting, the "
                                "command has its whole page\n";
    // Waits up to about 5 seconds for the error text to equal the message exactly, so the signal
    // is sent while the viewer is already waiting for the printer and not while it is still
    // handling keys.
    for (int wait = 0; wait < 500 && viewer->errors() != waiting; ++wait) usleep(10000);
    ASSERT_EQ(viewer->errors(), waiting);
    const auto began = std::chrono::steady_clock::now();
    viewer->signal(SIGINT);
    const ProcessResult result = viewer->wait();
    // Less than the two seconds a signalled run may spend on an unfinished printout: the viewer
    // has done its waiting already and must not begin another round.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    EXPECT_EQ(result.signal, SIGINT);
    EXPECT_EQ(result.err, waiting + "n52fd: a printout is still running: |sleep 30\n");

    // One that ends soon is waited for without a word.
    const ProcessResult quick = run({"--console=sjis", "--fd0=" + image, "--printer=|sleep 0.1; cat >/dev/null"},
                                    show + "P\x1b");
    EXPECT_EQ(quick.exitStatus, 0);
    EXPECT_EQ(quick.err, "");
}

// A folder in the printer file's place makes any attempt to open it fail, so a run that prints
// nothing and ends without a message has not tried.
TEST_F(Surroundings, theDefaultPrinterFileIsOpenedOnlyWhenSomethingIsPrinted) {
    // n52fd.prn cannot be made here: it is a folder.
    fs::create_directory(scratch.file("n52fd.prn"));
    const ProcessResult viewing = run({"--console=sjis", "--fd0=" + image}, show + "\x1b");
    EXPECT_EQ(viewing.exitStatus, 0) << viewing.err;
    EXPECT_EQ(viewing.err, "");
    const ProcessResult printing = run({"--console=sjis", "--fd0=" + image}, show + "P\x1b");
    // The failure comes after the screen was in use, so it is a lost printout (3) and not a
    // refused start (2).
    EXPECT_EQ(printing.exitStatus, 3);
    EXPECT_EQ(printing.err, "n52fd: a printout did not reach n52fd.prn: Is a directory\n");
    // Asked for by name, it is still checked before the screen opens.
    const ProcessResult named = run({"--console=sjis", "--fd0=" + image, "--printer=n52fd.prn"}, show + "\x1b");
    EXPECT_EQ(named.exitStatus, 2);
    // No output at all means the screen was never drawn, so the refusal came before it opened.
    EXPECT_TRUE(named.out.empty());
}

// A printer that is an image, by any name or link, its backup or a track
// file of a capture in a drive, is refused before the screen opens: the
// printouts would be appended to the image. The default printer file is
// looked at when it is first printed to, and that printout fails.
TEST_F(Surroundings, aPrinterThatIsAnImageIsNeverWrittenTo) {
    const std::string copy = scratch.file("copy.d88");
    writeFileBytes(copy, original);
    // A relative target is resolved from the link's own folder, so this leads to the scratch image
    // whatever folder the program runs in.
    fs::create_symlink("disk.d88", scratch.file("link.prn"));
    // The backup does not exist yet, so this link dangles. It can be recognised only by where it
    // leads, not by looking at the file behind it.
    fs::create_symlink("disk.d88.orig", scratch.file("backup.prn"));
    // Copied so that a printout written into a track file by mistake would damage the copy and not
    // the fixture in the source tree.
    fs::copy(std::string(N52FD_SOURCE_DIR) + "/tests/fixtures/flux/kryoflux", scratch.file("capture"));
    const std::string track = scratch.file("capture/track01.1.raw");
    const std::string trackBytes = readFileBytes<std::string>(track);
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string says;
    };
    const std::string isTheImage = ": it is the image in drive 0 (disk.d88); a printout would be written into it\n";
    // Images are given by position here, the first for drive 0 and the second for drive 1. The
    // message repeats the printer's name as it was typed, then the name of the image it turned out
    // to be, so both are checked word for word.
    const Case cases[] = {
        {"the image", {"disk.d88", "--printer=disk.d88"}, "n52fd: disk.d88" + isTheImage},
        {"through ./", {"disk.d88", "--printer=./disk.d88"}, "n52fd: ./disk.d88" + isTheImage},
        {"absolute", {"disk.d88", "--printer=" + image}, "n52fd: " + image + isTheImage},
        {"a link", {"disk.d88", "--printer=link.prn"}, "n52fd: link.prn" + isTheImage},
        {"drive 1's image", {"disk.d88", "copy.d88", "--printer=copy.d88"},
         "n52fd: copy.d88: it is the image in drive 1 (copy.d88); a printout would be written into it\n"},
        {"a backup not kept yet", {"disk.d88", "--printer=disk.d88.orig"},
         "n52fd: disk.d88.orig: it is the backup of the image in drive 0 (" + image +
             ".orig); a printout would be written into it\n"},
        {"a link to a backup not kept yet", {"disk.d88", "--printer=backup.prn"},
         "n52fd: backup.prn: it is the backup of the image in drive 0 (" + image +
             ".orig); a printout would be written into it\n"},
        {"a track file of a capture", {"disk.d88", "capture", "--printer=capture/track01.1.raw"},
         "n52fd: capture/track01.1.raw: it is the image in drive 1 (capture/track01.1.raw); a printout would be "
         "written into it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "--console=sjis");
        const ProcessResult result = run(arguments, show + "P\x1b");
        EXPECT_EQ(result.exitStatus, 2);
        // Compared whole, not searched, so the refusal must be the only thing said.
        EXPECT_EQ(result.err, c.says);
        EXPECT_TRUE(result.out.empty());
    }
    // The default printer file, a link to the image or another name of it.
    for (const bool hardLink : {false, true}) {
        SCOPED_TRACE(hardLink ? "n52fd.prn a second name of the image" : "n52fd.prn a link to the image");
        // A hard link has no target to follow and is a regular file in its own right. Comparing
        // path names or resolving links would miss it; only the identity of the file, its device
        // and inode, gives it away.
        if (hardLink) fs::create_hard_link(image, scratch.file("n52fd.prn"));
        else fs::create_symlink("disk.d88", scratch.file("n52fd.prn"));
        const ProcessResult printing = run({"--console=sjis", "--fd0=" + image}, show + "P\x1b");
        EXPECT_EQ(printing.exitStatus, 3);
        EXPECT_EQ(printing.err, "n52fd: a printout did not reach n52fd.prn: it is the image in drive 0 (" + image +
                                    "); a printout would be written into it\n");
        // Takes away the name only. The image keeps its contents, and the next round can create
        // the name again in the other way.
        fs::remove(scratch.file("n52fd.prn"));
    }
    EXPECT_TRUE(readFileBytes<std::string>(image) == original);
    EXPECT_TRUE(readFileBytes<std::string>(copy) == original);
    EXPECT_TRUE(readFileBytes<std::string>(track) == trackBytes);
    // P was typed in each run but nothing was edited, so a backup here could only be a printout
    // written under the backup's name.
    EXPECT_FALSE(fs::exists(image + ".orig"));
    // Any other file takes the printouts.
    const ProcessResult printed = run({"--console=sjis", "--fd0=" + image, "--printer=out.prn"}, show + "P\x1b");
    EXPECT_EQ(printed.exitStatus, 0) << printed.err;
    EXPECT_FALSE(readFileBytes<std::string>(scratch.file("out.prn")).empty());
}

// The viewer and the tool alike.
TEST_F(Surroundings, noWriteBitMeansWriteProtectedForRootToo) {
    // Root passes the kernel's permission checks whatever the mode bits say, so merely trying to
    // write would succeed. The programs have to read the bits themselves, and the test therefore
    // holds for root and ordinary users alike. The image gets a folder of its own here, so that
    // folder can be locked without locking the scratch folder.
    const std::string locked = scratch.file("locked");
    fs::create_directory(locked);
    const std::string inLocked = locked + "/disk.d88";
    writeFileBytes(inLocked, original);
    struct Case {
        const char* what;
        std::string path;
        std::string folder;
        mode_t fileMode, folderMode;
        std::string why;  // the last line of the run
    };
    // One case locks the file in a writable folder, the other locks the folder around a writable
    // file. The second matters because a write puts a new file in the image's place, which needs
    // the folder to be writable. The chmod hint names whichever of the two is in the way.
    const Case cases[] = {
        {"file 0444", image, scratch.path(), 0444, 0755,
         image + ": it has no write permission bit; chmod u+w " + image + " makes it writable"},
        {"folder 0555", inLocked, locked, 0644, 0555,
         inLocked + ": its folder " + locked + " has no write permission bit; chmod u+w " + locked +
             " lets the image be replaced there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(chmod(c.path.c_str(), c.fileMode), 0);
        ASSERT_EQ(chmod(c.folder.c_str(), c.folderMode), 0);
        const ProcessResult result = run({"--console=sjis", "--fd0=" + c.path}, show + edit + "k");
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(screenRow(result.out, 21).find("Write Protecqrt信号がＯＮです。"), 10u);
        EXPECT_NE(screenRow(result.out, 23).find("Status:7000"), std::string::npos);
        // Only the end is compared, because the disk error comes before it. The leading newline
        // makes sure the reason stands on a line of its own.
        EXPECT_TRUE(result.err.ends_with("\nn52fd: " + c.why + "\n")) << result.err;
        EXPECT_TRUE(readFileBytes<std::string>(c.path) == original);
        EXPECT_FALSE(fs::exists(c.path + ".orig"));
        // The tool keeps the same rule, and says so in the same words: no
        // file replaced, none made there.
        const ProcessResult replaced = tool({"create", "--force", c.path});
        // --force allows an existing file to be replaced but does not lift the write protection.
        EXPECT_EQ(replaced.exitStatus, 2);
        EXPECT_EQ(replaced.err, "n52fd-image: " + c.why + "; nothing written\n");
        EXPECT_TRUE(readFileBytes<std::string>(c.path) == original);
        // A new file can be refused only where the folder is locked; in the first case the folder
        // is writable and the conversion would go through.
        if (c.folder == locked) {
            const ProcessResult converted = tool({"convert", image, locked + "/new.imd"});
            EXPECT_EQ(converted.exitStatus, 2);
            EXPECT_EQ(converted.err, "n52fd-image: " + locked + "/new.imd: its folder " + locked +
                                         " has no write permission bit; chmod u+w " + locked +
                                         " lets the image be written there; nothing written\n");
            EXPECT_EQ(fs::directory_iterator(locked)->path().filename(), "disk.d88");
        }
        // Put back before the next case, and before the run after the loop, which needs a writable
        // image. A locked folder would also keep an ordinary user from removing the files in it
        // when the test is over.
        chmod(c.folder.c_str(), 0755);
        chmod(c.path.c_str(), 0644);
    }
    // Made writable on purpose, it takes the write.
    const ProcessResult writable = run({"--console=sjis", "--fd0=" + image}, show + edit + "\x1b");
    EXPECT_EQ(writable.exitStatus, 0) << writable.err;
    EXPECT_TRUE(readFileBytes<std::string>(image) == edited);
}

TEST_F(Surroundings, onlyAWriteClearsLeftoversAndOnlyItsOwn) {
    // Near misses on purpose: each carries the image's name and the n52fd mark, but one lacks the
    // word unfinished, one belongs to the backup, and one has unfinished- with nothing after it. A
    // pattern that is too loose would delete one of them.
    const std::vector<std::string> theirs = {"disk.d88.n52fd-notes1", "disk.d88.orig.n52fd-keep01",
                                             "disk.d88.n52fd-AbC123", "disk.d88.n52fd-unfinished-"};
    const std::string ours = "disk.d88.n52fd-unfinished-Q1w2E3";
    for (const std::string& name : theirs) writeFileBytes(scratch.file(name), "someone's notes");
    // Only the first 4000 bytes of the image, as a write that was broken off would leave behind.
    writeFileBytes(scratch.file(ours), original.substr(0, 4000));

    EXPECT_EQ(run({"--console=sjis", "--write-protect", "--fd0=" + image}, show + "\x1b").exitStatus, 0);
    EXPECT_EQ(run({"--console=sjis", "--fd0=" + image}, show + "\x1b").exitStatus, 0);
    for (const char* verb : {"info", "dump"}) EXPECT_EQ(tool({verb, image}).exitStatus, 0) << verb;
    EXPECT_EQ(tool({"diff", image, image}).exitStatus, 0);
    // The runs above only looked at the image, write-protected or not, and must leave the folder
    // as they found it.
    EXPECT_TRUE(fs::exists(scratch.file(ours))) << "a run that wrote nothing cleared a leftover";

    // The first run that really writes, and so the first that may clear the leftover.
    EXPECT_EQ(run({"--console=sjis", "--fd0=" + image}, show + edit + "\x1b").exitStatus, 0);
    EXPECT_FALSE(fs::exists(scratch.file(ours)));
    for (const std::string& name : theirs) EXPECT_EQ(readFileBytes<std::string>(scratch.file(name)), "someone's notes") << name;
}

// Another disk copied over the image name: its first edit leaves the first
// disk's backup, and the end of the run says how old that backup is.
TEST_F(Surroundings, anOlderBackupIsNamedAtTheEndOfTheRun) {
    // The message gives the backup's time as a clock time, so the zone is fixed to make the
    // expected text the same on every machine. The setting stays in force for the rest of the test
    // process.
    setenv("TZ", "UTC", 1);
    const std::string backup = image + ".orig";
    // As long as the image but with other contents throughout, so a backup replaced by this run's
    // original could not be mistaken for it.
    const std::string firstDisk = std::string(original.size(), '\x55');
    writeFileBytes(backup, firstDisk);
    const timespec when[2] = {{981173100, 0}, {981173100, 0}};  // 2001-02-03 04:05 UTC
    // Has to come after the file is written, because writing sets the modification time to now.
    ASSERT_EQ(utimensat(AT_FDCWD, backup.c_str(), when, 0), 0);
    const ProcessResult result = run({"--console=sjis", "--fd0=" + image}, show + edit + "\x1b");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(readFileBytes<std::string>(image) == edited);
    // The older backup wins: the edit goes through, but the bytes this run started from are not
    // saved anywhere, which is why the message has to say so.
    EXPECT_TRUE(readFileBytes<std::string>(backup) == firstDisk);
    EXPECT_EQ(result.err, "n52fd: " + backup + " is older than this run (2001-02-03 04:05) and was left as it was: "
                          "it holds the image an earlier run found, not the one this run changed\n");
    // A run that writes nothing says nothing of it.
    const ProcessResult looking = run({"--console=sjis", "--fd0=" + image}, show + "\x1b");
    EXPECT_EQ(looking.err, "");
}

// The viewer promises a backup before its first write. When something else sits under the backup's
// name the promise cannot be kept, so the write must fail as a whole and the image stay as it was.
TEST_F(Surroundings, aWriteWhoseBackupCannotBeKeptIsNotDone) {
    const std::string backup = image + ".orig";
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* says;
    };
    // Each entry puts a different obstacle in place. The link to another file is the most
    // dangerous to follow, since writing through it would overwrite a file that has nothing to do
    // with the disk.
    const Case cases[] = {
        {"a folder", [&] { fs::create_directory(backup); }, "it is a folder, not a file"},
        {"a dangling link", [&] { fs::create_symlink(scratch.file("nowhere"), backup); },
         "it is a dangling symbolic link"},
        {"a link to another file",
         [&] {
             writeFileBytes(scratch.file("another"), "another file");
             fs::create_symlink(scratch.file("another"), backup);
         },
         "it is a symbolic link, not a file of its own"},
        {"a FIFO", [&] { mkfifo(backup.c_str(), 0600); }, "it is a FIFO, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the obstacle of the case before; for a symbolic link that is the link alone, not
        // the file it leads to. The image is reset too, because the second run of each case does
        // change it.
        fs::remove_all(backup);
        writeFileBytes(image, original);
        c.make();
        const ProcessResult result = run({"--console=sjis", "--fd0=" + image}, show + edit + "k");
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(screenRow(result.out, 21).substr(0, 40), "          デバイスが異常です。");
        // The fatal equipment check is named once the screen is gone, then why.
        EXPECT_EQ(result.err, "n52fd: disk error 4000 on drive 0 at C/H/R 1/0/1: デバイスが異常です。\n"
                              "n52fd: " + backup + ": cannot keep the original image: " + c.says + "\n");
        EXPECT_TRUE(readFileBytes<std::string>(image) == original);
        // Without the backup promise the same write goes through.
        const ProcessResult unkept = run({"--console=sjis", "--no-backup", "--fd0=" + image}, show + edit + "\x1b");
        // Shows that the obstacle alone stopped the first write: the same keys on the same image
        // succeed once no backup is asked for.
        EXPECT_EQ(unkept.exitStatus, 0) << unkept.err;
        EXPECT_TRUE(readFileBytes<std::string>(image) == edited);
    }
    // The last check on the link case: neither the viewer nor the removal between cases went
    // through the link.
    EXPECT_EQ(readFileBytes<std::string>(scratch.file("another")), "another file");
}

// On Linux, writing to /dev/full fails with "No space left on device". The keys for a complete
// edit are supplied all the same, and the run has to end before it acts on them, since its user
// could not see what was being changed.
TEST_F(Surroundings, aScreenThatCannotBeWrittenEndsTheRunAndWritesNothing) {
    const ProcessResult result =
        run({"--console=sjis", "--fd0=" + image}, show + edit + "\x1b", ProcessSetup{.outputFile = "/dev/full"});
    EXPECT_EQ(result.exitStatus, exitScreenLost);
    EXPECT_EQ(result.err, "n52fd: the screen cannot be written: No space left on device; the run ends here\n");
    EXPECT_TRUE(readFileBytes<std::string>(image) == original);
    EXPECT_FALSE(fs::exists(image + ".orig"));
    // The tool says so too, and why, once.
    const ProcessResult dumped =
        runProcess({imageTool, "dump", image}, "", ProcessSetup{.outputFile = "/dev/full"});
    EXPECT_EQ(dumped.exitStatus, 2);
    EXPECT_EQ(dumped.err, "n52fd-image: cannot write the output: No space left on device\n");
}

// What neither program could write is never success: help and version
// into a full device fail, and an image written whole is said to be so
// when only its report could not be written.
TEST_F(Surroundings, outputThatCannotBeWrittenIsAFailureSaidAsItIs) {
    // Only standard output goes to the full device. Files the tool creates still land in the
    // scratch folder and can be written whole.
    const ProcessSetup full{.outputFile = "/dev/full"};
    for (const std::string option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const ProcessResult viewer = runProcess({program, option}, "", full);
        EXPECT_EQ(viewer.exitStatus, 2);
        EXPECT_EQ(viewer.err, "n52fd: cannot write the output: No space left on device\n");
        const ProcessResult tool = runProcess({imageTool, option}, "", full);
        EXPECT_EQ(tool.exitStatus, 2);
        EXPECT_EQ(tool.err, "n52fd-image: cannot write the output: No space left on device\n");
    }
    const std::string created = scratch.file("o3.d88");
    const ProcessResult create = runProcess({imageTool, "create", created}, "", full);
    // The status is a failure although the image is fine, as the caller did not get the report.
    // The message tells the two apart so that nobody throws away a good image.
    EXPECT_EQ(create.exitStatus, 2);
    EXPECT_EQ(create.err,
              "n52fd-image: " + created +
                  " was written whole; only the report of it could not be written to the output: No space left on "
                  "device\n");
    // Reads the new image back to show that the claim of a whole file is true; the diff at the end
    // does the same for the converted one.
    const ProcessResult info = runProcess({imageTool, "info", created}, "");
    EXPECT_EQ(info.exitStatus, 0) << info.err;
    const std::string converted = scratch.file("o3.imd");
    const ProcessResult convert = runProcess({imageTool, "convert", created, converted}, "", full);
    EXPECT_EQ(convert.exitStatus, 2);
    EXPECT_EQ(convert.err, "n52fd-image: " + converted +
                               " was written whole; only the report of it could not be written to the output: No "
                               "space left on device\n");
    EXPECT_EQ(runProcess({imageTool, "diff", created, converted}, "").exitStatus, 0);
}

// Under a file-size limit smaller than an image, a write fails and says
// why, as on a full disk: nothing half-written, no temporary file left,
// never the end of the program by SIGXFSZ.
TEST_F(Surroundings, aFileSizeLimitFailsTheWriteAndSaysWhy) {
    // 256 KiB is 262144 bytes, while the image has 1086448, so no whole image or backup can be
    // written. Past the limit the kernel sends SIGXFSZ, which ends a process by default; only if
    // that is ignored or handled does the write return the error that reads "File too large".
    const ProcessSetup limited{.workingDirectory = scratch.path(), .fileSizeLimit = 256 * 1024};
    for (const bool backup : {true, false}) {
        SCOPED_TRACE(backup ? "with the backup" : "--no-backup");
        std::vector<std::string> arguments = {"--console=sjis", "--fd0=" + image};
        // Put after the console option and before the drive. Running both ways covers a failure
        // with a backup to be kept and one with the image alone to be written.
        if (!backup) arguments.insert(arguments.begin() + 1, "--no-backup");
        const ProcessResult result = run(arguments, show + edit + "k", limited);
        EXPECT_EQ(result.exitStatus, 1) << result.err;
        EXPECT_EQ(screenRow(result.out, 21).substr(0, 40), "          デバイスが異常です。");
        // rfind with position 0 looks only at the start of the text, so a result of 0 means
        // "begins with". The second program prefix belongs to the line that gives the reason,
        // whose middle part is left open here.
        EXPECT_EQ(result.err.rfind("n52fd: disk error 4000 on drive 0 at C/H/R 1/0/1: デバイスが異常です。\nn52fd: ", 0), 0u)
            << result.err;
        EXPECT_NE(result.err.find("File too large\n"), std::string::npos) << result.err;
        EXPECT_EQ(lineCount(result.err), 2u) << result.err;
        EXPECT_TRUE(readFileBytes<std::string>(image) == original);
    }
    const std::string created = scratch.file("new.d88");
    const ProcessResult create = runProcess({imageTool, "create", created}, "", limited);
    EXPECT_EQ(create.exitStatus, 2);
    EXPECT_EQ(create.err, "n52fd-image: " + created + ": cannot write: File too large\n");
    const ProcessResult convert = runProcess({imageTool, "convert", image, scratch.file("copy.d88")}, "", limited);
    EXPECT_EQ(convert.exitStatus, 2);
    EXPECT_EQ(convert.err, "n52fd-image: " + scratch.file("copy.d88") + ": cannot write: File too large\n");
    // The whole folder is compared, so a backup, a target cut short or a temporary file under any
    // name would fail the test.
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"disk.d88"}));
}

// The name holds a newline, the escape sequence that clears a terminal, and a DEL. Printed raw it
// would split the message into two lines and wipe the user's screen.
TEST_F(Surroundings, controlCharactersInNamesAreShownEscaped) {
    const std::string odd = scratch.file("a\nb\x1b[2J\x7f.d88");
    writeFileBytes(odd, "not an image");
    // Newline is shown as \n and the others as \x with two hex digits, so ESC becomes the four
    // characters \x1b. The rest of the name, [2J included, stays readable.
    const std::string shown = scratch.path() + "/a\\nb\\x1b[2J\\x7f.d88";
    // Reaches different refusals on purpose, as each builds its own message: contents that are no
    // image, a file that is not there, and a new image whose name is already taken.
    const std::vector<std::vector<std::string>> runs = {
        {program, "--console=sjis", "--fd0=" + odd},
        {program, "--console=sjis", "--fd0=" + odd + ".missing"},
        {imageTool, "info", odd},
        {imageTool, "dump", odd},
        {imageTool, "create", odd},
    };
    for (const std::vector<std::string>& command : runs) {
        SCOPED_TRACE(command.back());
        const ProcessResult result = runProcess(command, "\x1b", scratch.path());
        EXPECT_EQ(result.exitStatus, 2);
        // A newline that got through unescaped would make this 2.
        EXPECT_EQ(lineCount(result.err), 1u) << result.err;
        EXPECT_EQ(result.err.find('\x1b'), std::string::npos);
        EXPECT_NE(result.err.find(shown), std::string::npos) << result.err;
    }
    // A name that is an image: the tool's report of a conversion names it escaped too.
    const std::string good = scratch.file("good\n.d88");
    writeFileBytes(good, original);
    const ProcessResult converted = tool({"convert", good, scratch.file("x\x1b.imd")});
    EXPECT_EQ(converted.exitStatus, 0) << converted.err;
    // The report names both the source and the target, and both hold a control character, yet it
    // must stay on one line.
    EXPECT_EQ(lineCount(converted.out), 1u) << converted.out;
    EXPECT_NE(converted.out.find("good\\n.d88"), std::string::npos);
    EXPECT_NE(converted.out.find("x\\x1b.imd"), std::string::npos);
}

// Write-protected viewers and the tool's reading verbs can use an image together, while a viewer
// that may write needs it to itself, even if it never does write.
TEST_F(Surroundings, readersShareTheImageAndAWriterKeepsEveryoneOut) {
    auto reader = start({"--console=sjis", "--write-protect", "--fd0=" + image});
    reader->type(show);
    // The first viewer must have the image open before the others try, or they would meet no one.
    ASSERT_TRUE(reader->waitUntilQuiet());
    // Another reader, and the tool's read verbs, share it.
    EXPECT_EQ(run({"--console=sjis", "--write-protect", "--fd0=" + image}, show + "\x1b").exitStatus, 0);
    EXPECT_EQ(tool({"dump", image}).exitStatus, 0);
    EXPECT_EQ(tool({"info", image}).exitStatus, 0);
    // A run that may write, and the tool replacing the image, are kept out.
    const ProcessResult writer = run({"--console=sjis", "--fd0=" + image}, show + "\x1b");
    EXPECT_EQ(writer.exitStatus, 2);
    // The refusal depends on what the run is allowed to do, not on what it does: its keys only
    // look at a sector and leave.
    EXPECT_NE(writer.err.find("in use"), std::string::npos) << writer.err;
    const ProcessResult replacing = tool({"create", image, "--force"});
    EXPECT_EQ(replacing.exitStatus, 2);
    EXPECT_NE(replacing.err.find("in use"), std::string::npos) << replacing.err;
    // The reader has to be gone before the next part, because the editor started there would be
    // refused too.
    reader->type("\x1b");
    EXPECT_EQ(reader->wait().exitStatus, 0);

    // A viewer that may write shares with nobody.
    auto editor = start({"--console=sjis", "--fd0=" + image});
    editor->type(show);
    ASSERT_TRUE(editor->waitUntilQuiet());
    // Both commands in the list run to their end before the loop looks at the first result, and
    // the editor is still open all that time.
    for (const ProcessResult& refused :
         {run({"--console=sjis", "--write-protect", "--fd0=" + image}, show + "\x1b"), tool({"dump", image})}) {
        EXPECT_EQ(refused.exitStatus, 2);
        EXPECT_NE(refused.err.find("in use"), std::string::npos) << refused.err;
    }
    editor->type("\x1b");
    EXPECT_EQ(editor->wait().exitStatus, 0);
    EXPECT_TRUE(readFileBytes<std::string>(image) == original);
}
