/*
 * Runs the read verb against a modelled floppy controller and checks the image it leaves, its
 * progress and summary text, its status and its error. A test sets up faults on the rig's next
 * drive, calls run, and then looks in three places: the model for the commands the controller got,
 * out and error for what the user was told, and the image loaded again from its file. Because run
 * moves the drive from next to model, faults go in before it and counts are read after it. The
 * last test goes through the whole tool and so meets the machine's own devices.
 */
#include "imagetool/read_verb.h"

#include "doubles/borrowed_floppy_controller.h"
#include "doubles/model_floppy_controller.h"
#include "host/files/file_system.h"
#include "host/drive/floppy_drive_bios.h"
#include "host/drive/open_floppy_drive.h"
#include "host/files/image_error.h"
#include "host/image_fixtures.h"
#include "host/formats/imd_image.h"
#include "imagetool/diff_verb.h"
#include "imagetool/image_files.h"
#include "imagetool/tool_command_line.h"
#include "imagetool/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes as the real calls do, but without waiting for the disk: a read
// writes its image 154 times.
struct UnsyncedFileSystem : FileSystem {
    int sync(int) override { return 0; }
};

// A folder in memory where the machine has one: a whole read writes its
// image 154 times, which on a disk would slow the tests that time their
// own writes.
class MemoryFolder {
public:
    // Both members are built before this body runs, so fallback can supply the path where /dev/shm
    // is absent. mkdtemp writes the name it chose over the six X's, which is why folder is set
    // only after the call. If this throws, the destructor below does not run, though fallback's
    // does.
    MemoryFolder() {
        std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/n52fd-read-XXXXXX"
                                                                         : fallback.file("XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        folder = pattern;
    }
    // Runs before fallback is destroyed, so a folder made inside it goes first. The overload with
    // an error code reports a failed removal without throwing; an exception leaving a destructor
    // would end the test program.
    ~MemoryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // A copy would name the same folder, and whichever object died first would remove it under the
    // other.
    MemoryFolder(const MemoryFolder&) = delete;
    MemoryFolder& operator=(const MemoryFolder&) = delete;

    std::string file(const std::string& name) const { return folder + "/" + name; }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            found.push_back(entry.path().filename().string());
        // A directory iterator promises no order; sorting lets a test compare the names with a
        // literal list.
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    TemporaryFolder fallback;
    std::string folder;
};

// The disk every read here starts from: all 77 cylinders, each sector its own bytes.
DiskModel wholeDisk() { return smallN5200Disk(n5200::cylinders); }

// A drive whose calls past a count raise SIGINT, as a Ctrl-C would.
class InterruptingDrive : public FloppyDriveBios {
public:
    InterruptingDrive(const std::string& path, std::unique_ptr<FloppyController> controller, unsigned callsBefore)
        : FloppyDriveBios(path, std::move(controller), 0, true), callsLeft(callsBefore) {}
    // raise returns only after the handler has run, and the call is then still passed on. With a
    // count of 93 the first 93 calls go through quietly; the 94th brings the signal and still does
    // its work. The count stays at 0, so later calls raise the signal again; counting on would
    // wrap the unsigned value to a huge one.
    std::uint8_t call(const BiosCall& call) override {
        if (callsLeft == 0) std::raise(SIGINT);
        if (callsLeft > 0) --callsLeft;
        return FloppyDriveBios::call(call);
    }

private:
    unsigned callsLeft;
};

// One user's folder and drive over one or more runs of the verb. Faults set through drive() hold
// for the next run that opens the drive; the run after that gets a new, faultless disk unless the
// test sets it up again.
struct ReadRig {
    MemoryFolder folder;
    UnsyncedFileSystem files;
    // Null until an opener has run, then the drive of the latest run that opened one. The rig owns
    // it and the verb's controller only borrows it, so its log and counts can still be read when
    // the verb has finished.
    std::unique_ptr<ModelFloppyController> model;
    std::string out;
    std::string error;
    std::unique_ptr<ModelFloppyController> next = std::make_unique<ModelFloppyController>(wholeDisk());
    // How many BIOS calls go through before the one that brings SIGINT; empty means a plain drive.
    // It stays set from run to run until a test resets it.
    std::optional<unsigned> interruptAfter;

    ModelFloppyController& drive() { return *next; }

    // Parsing stands outside the try, so whatever it throws leaves run; what runRead throws
    // becomes status 2 with its text in error. A run that succeeds does not clear error, which
    // keeps the text of the last failure.
    int run(std::vector<std::string> words) {
        words.insert(words.begin(), "read");
        const ToolCommand command = parseToolCommand(words);
        std::ostringstream stream;
        // Called only when the verb opens its drive, so a refusal before that leaves next in place
        // with its faults. Moving the pointer does not move the controller: a reference taken from
        // drive() before the run still names the one now in model, until another run opens a drive
        // and replaces it.
        auto opener = [&](const std::string& path) -> std::unique_ptr<FloppyDriveBios> {
            model = std::move(next);
            next = std::make_unique<ModelFloppyController>(wholeDisk());
            auto controller = std::make_unique<BorrowedFloppyController>(*model);
            if (interruptAfter) return std::make_unique<InterruptingDrive>(path, std::move(controller), *interruptAfter);
            // The image tool opens its drive protected: nothing may be written.
            return std::make_unique<FloppyDriveBios>(path, std::move(controller), 0, true);
        };
        int status = 2;
        try {
            status = runRead(command, stream, files, opener);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        // Taken after the catch, so what was printed before a failure is kept for the test too.
        out = stream.str();
        return status;
    }

    // Reads the file back, so a test sees what reached the image and not what the verb held in
    // memory. The disk is taken by value because loaded ends with this call.
    DiskModel image(const std::string& name) const {
        LoadedImage loaded = loadImage(folder.file(name));
        DiskModel disk = loaded.format->disk();
        return disk;
    }
};

TEST(ReadVerb, AWholeGoodDiskReadsIntoAnImageOfItOneLinePerTrack) {
    for (const char* name : {"disk.d88", "disk.imd"}) {
        ReadRig rig;
        ASSERT_EQ(rig.run({"/dev/fd0", rig.folder.file(name)}), 0) << rig.error;
        // 77 cylinders of 2 heads make 154 tracks, and 26 sectors on each make the 4004 of the
        // closing line.
        EXPECT_EQ(linesHolding(rig.out, ": 26 of 26 good"), 154u);
        EXPECT_NE(rig.out.find("cylinder 0 head 0: 26 of 26 good\ncylinder 0 head 1: 26 of 26 good\n"),
                  std::string::npos);
        EXPECT_NE(rig.out.find("/dev/fd0 -> " + rig.folder.file(name) + ": all 4004 sectors good\n"), std::string::npos);
        EXPECT_TRUE(diskDifferences(rig.image(name), wholeDisk()).empty()) << name;
        for (const LoggedCommand& command : rig.model->log) {
            // The first byte of a command also carries flag bits; the mask leaves the operation,
            // so a write is caught whatever its flags.
            const std::uint8_t operation = command.bytes[0] & fdc::operationMask;
            EXPECT_NE(operation, fdc::writeData);
            EXPECT_NE(operation, fdc::writeDeletedData);
        }
        // Only the image: no temporary file is left beside it.
        EXPECT_EQ(rig.folder.names(), std::vector<std::string>{name});
    }
}

TEST(ReadVerb, FailingSectorsAreRetriedAndTheBestCopyKept) {
    ReadRig rig;
    // This stays the same disk when run moves the controller into model, so it serves below as the
    // truth the image is compared with.
    DiskModel& disk = rig.drive().disk();
    // Comes good at the third try.
    rig.drive().flaky(3, 0, 5, {{false, 1}, {false, 2}, {true, 0}});
    // Never good, but each try spoils another byte: the majority is the truth.
    rig.drive().flaky(4, 1, 9, {{false, 10}, {false, 20}, {false, 30}});
    disk.sector(5, 0, 2)->status = 0xB0;
    disk.sector(6, 1, 3)->status = 0xA0;
    disk.sector(7, 0, 4)->status = 0xF0;
    disk.sector(8, 1, 6)->deleted = true;
    auto& sectors = disk.track(9, 0)->sectors;
    sectors.erase(sectors.begin() + 10);  // sector 11 is not there
    disk.track(76, 1)->sectors.clear();

    // Two retries make three tries in all, just enough for 3/0/5 to come good and for a majority
    // at 4/1/9.
    ASSERT_EQ(rig.run({"/dev/fd0", rig.folder.file("disk.d88"), "--retries=2"}), 0) << rig.error;
    const ModelFloppyController& model = *rig.model;
    EXPECT_EQ(model.reads(3, 0, 5), 3u);
    EXPECT_EQ(model.reads(4, 1, 9), 3u);  // the first try and two retries
    EXPECT_EQ(model.reads(1, 0, 1), 1u);  // a good sector is read once

    const DiskModel image = rig.image("disk.d88");
    DiskModel& copy = const_cast<DiskModel&>(image);
    EXPECT_EQ(copy.sector(3, 0, 5)->status, 0x00);
    EXPECT_EQ(copy.sector(3, 0, 5)->data, disk.sector(3, 0, 5)->data);
    EXPECT_EQ(copy.sector(4, 1, 9)->status, 0xB0);
    // No try was good, yet the data is whole: each of the three copies is wrong at a different
    // byte, so at any byte at least two copies hold the right value. The status stays B0, because
    // the result was voted and not read.
    EXPECT_EQ(copy.sector(4, 1, 9)->data, disk.sector(4, 1, 9)->data);
    EXPECT_EQ(copy.sector(5, 0, 2)->status, 0xB0);
    EXPECT_EQ(copy.sector(5, 0, 2)->data, disk.sector(5, 0, 2)->data);
    EXPECT_EQ(copy.sector(6, 1, 3)->status, 0xA0);
    EXPECT_EQ(copy.sector(6, 1, 3)->data, disk.sector(6, 1, 3)->data);  // by the diagnostic read
    EXPECT_EQ(copy.sector(7, 0, 4)->status, 0xF0);
    EXPECT_TRUE(copy.sector(8, 1, 6)->deleted);
    // A deleted mark is kept as 0x10 in the read result and is no fault: this sector is missing
    // from the list below and counted good.
    EXPECT_EQ(copy.sector(8, 1, 6)->readResult(), 0x10);
    EXPECT_EQ(copy.sector(9, 0, 11), nullptr);
    EXPECT_EQ(copy.track(9, 0)->sectors.size(), 25u);
    EXPECT_TRUE(copy.track(76, 1)->sectors.empty());

    EXPECT_NE(rig.out.find("cylinder 3 head 0: 26 of 26 good\n"), std::string::npos);
    EXPECT_NE(rig.out.find("cylinder 4 head 1: 25 of 26 good\n"), std::string::npos);
    EXPECT_NE(rig.out.find("cylinder 76 head 1: 0 of 26 good\n"), std::string::npos);
    // Cuts off the progress lines, so the whole summary can be compared exactly and an extra line
    // would fail the test.
    const std::string summary = rig.out.substr(rig.out.find("/dev/fd0 ->"));
    // 3973 is 4004 less 31: the five sectors listed one by one and the 26 of cylinder 76 head 1,
    // which has one line for the whole track. Sector 3/0/5 came good at its last try and is not
    // named.
    EXPECT_EQ(summary, "/dev/fd0 -> " + rig.folder.file("disk.d88") +
                           ": 3973 of 4004 sectors good; not good:\n"
                           "  cylinder 4 head 1 sector 9: data CRC error (B0), 3 tries, the byte-wise majority of 3 copies kept\n"
                           "  cylinder 5 head 0 sector 2: data CRC error (B0), 3 tries, the byte-wise majority of 3 copies kept\n"
                           "  cylinder 6 head 1 sector 3: ID CRC error (A0), 3 tries\n"
                           "  cylinder 7 head 0 sector 4: no data address mark (F0), 3 tries\n"
                           "  cylinder 9 head 0 sector 11: not found (C0), 3 tries\n"
                           "  cylinder 76 head 1: no sector found (no ID address mark (E0))\n");
}

TEST(ReadVerb, ADiagnosticReadThatBroughtNothingAddsNoDataToTheCopies) {
    ReadRig rig;
    rig.drive().disk().sector(6, 1, 3)->status = 0xA0;
    // The first try's diagnostic read is cut short; the retry's brings the sector.
    rig.drive().shortReadTracks = 1;
    // One retry gives two tries: the first brings no usable data, the second does. Both must still
    // leave the status A0.
    ASSERT_EQ(rig.run({"/dev/fd0", rig.folder.file("disk.d88"), "--retries=1"}), 0) << rig.error;
    const DiskModel image = rig.image("disk.d88");
    const SectorRecord* sector = const_cast<DiskModel&>(image).sector(6, 1, 3);
    ASSERT_NE(sector, nullptr);
    EXPECT_EQ(sector->status, 0xA0);
    // The full 256 bytes must be the sector's own; what the cut-short try left may not be weighed
    // against them as a second copy.
    EXPECT_EQ(sector->data, sectorPattern(6, 1, 3, 256));
}

TEST(ReadVerb, AWriteProtectedDiskReadsAndNothingIsWritten) {
    ReadRig rig;
    rig.drive().writeProtectTab = true;
    ASSERT_EQ(rig.run({"/dev/fd0", rig.folder.file("disk.d88")}), 0) << rig.error;
    EXPECT_TRUE(diskDifferences(rig.image("disk.d88"), wholeDisk()).empty());
}

TEST(ReadVerb, AnEmptyDriveStopsTheReadWithAWholeImageOfNothing) {
    ReadRig rig;
    rig.drive().diskInserted = false;
    // The read fails but the file is still there and complete, so the error can offer to resume
    // it.
    EXPECT_EQ(rig.run({"/dev/fd0", rig.folder.file("disk.d88")}), 2);
    EXPECT_EQ(rig.error, "/dev/fd0: the drive is not ready (no disk in it?); " + rig.folder.file("disk.d88") +
                             " holds what was read so far; n52fd-image read --resume /dev/fd0 " +
                             rig.folder.file("disk.d88") + " goes on");
    // Told by the disk-change line, before any data command could time out.
    EXPECT_EQ(rig.model->resets, 0u);
    // The note about a controller reset appears only after a time out, and none may come here.
    EXPECT_EQ(rig.out.find("note:"), std::string::npos) << rig.out;
    const DiskModel image = rig.image("disk.d88");
    for (unsigned cylinder = 0; cylinder < n5200::cylinders; ++cylinder)
        for (unsigned head = 0; head < n5200::heads; ++head) EXPECT_TRUE(image.track(cylinder, head)->sectors.empty());
}

TEST(ReadVerb, ADriveThatNeverAnswersStopsTheReadAfterOneTrack) {
    ReadRig rig;
    rig.drive().noInterrupt = true;
    EXPECT_EQ(rig.run({"/dev/fd0", rig.folder.file("disk.d88")}), 2);
    // Only the part before the semicolon is compared; after it comes the advice on resuming that
    // the test of the empty drive checks in full.
    EXPECT_EQ(rig.error.substr(0, rig.error.find(';')),
              "/dev/fd0: the drive does not answer (a time out on every sector of cylinder 0 head 0)");
    EXPECT_EQ(rig.model->log.size(), 1u + 26u);  // the initialize, and for each sector the recalibrate that found no answer
    // Each time the driver gave up on the controller it was reset, and the user told.
    EXPECT_NE(rig.out.find("note: /dev/fd0: the floppy driver had given up on the controller after a time out; it "
                           "was reset (27 times)\n"),
              std::string::npos)
        << rig.out;
    // The image is written even though the first track gave nothing, and that track is left empty
    // so that a resume will read it.
    EXPECT_TRUE(rig.image("disk.d88").track(0, 0)->sectors.empty());
}

TEST(ReadVerb, InterruptedItLeavesAWholeImageAndResumeGoesOn) {
    for (const char* name : {"disk.d88", "disk.imd"}) {
        ReadRig rig;
        const std::string path = rig.folder.file(name);
        // Ctrl-C comes during the fifth sector of the fourth track: after the
        // initialize, three tracks (the third with five rounds of a retry,
        // each an initialize and a read) and four sectors.
        rig.interruptAfter = 1 + 3 * 26 + 5 * 2 + 4;
        // This fault does two jobs: its five retries add the ten calls counted above, and it
        // leaves one bad sector on a finished track for the resume to read again.
        rig.drive().disk().sector(1, 0, 8)->status = 0xB0;
        EXPECT_EQ(rig.run({"/dev/fd0", path}), 2);
        EXPECT_EQ(rig.error, "interrupted; " + path + " holds what was read so far; n52fd-image read --resume /dev/fd0 " +
                                 path + " goes on");
        // The signal came with the call for sector 5, which was still carried out; the verb stops
        // before sector 6, so five sectors are good and none is half read.
        EXPECT_NE(rig.out.find("cylinder 1 head 1: 5 of 26 good (stopped at sector 6)\n"), std::string::npos);
        EXPECT_NE(rig.out.find("not good so far: 1 sector\n  cylinder 1 head 0 sector 8: data CRC error"),
                  std::string::npos);
        // SIGINT is the test's own again.
        EXPECT_EQ(std::signal(SIGINT, SIG_DFL), SIG_DFL);

        const DiskModel partial = rig.image(name);
        EXPECT_EQ(partial.track(0, 1)->sectors.size(), 26u);
        EXPECT_EQ(partial.track(1, 1)->sectors.size(), 5u);
        EXPECT_TRUE(partial.track(2, 0)->sectors.empty());
        // Holds the header text of an IMD so that the resumed file can be shown to keep it. A D88
        // leaves it empty, which skips the comparison at the end.
        std::string header;
        if (std::string(name) == "disk.imd") header = ImdImage(path, readFileBytes(path)).headerText();

        // Without --resume the image is not touched.
        rig.interruptAfter.reset();
        EXPECT_EQ(rig.run({"/dev/fd0", path}), 2);
        EXPECT_EQ(rig.error, path + ": exists; give --resume to go on with it, or --force to read the disk anew");
        // The rig has put in a faultless disk by now, so 1/0/8 reads good this time and the
        // finished image equals the whole disk.
        ASSERT_EQ(rig.run({"/dev/fd0", path, "--resume"}), 0) << rig.error;
        EXPECT_NE(rig.out.find("cylinder 0 head 0: kept from " + path + "\ncylinder 0 head 1: kept from"),
                  std::string::npos);
        // The counts belong to the resumed run's own controller, so a 0 means that the sector came
        // from the image and was not read again.
        EXPECT_EQ(rig.model->reads(0, 1, 1), 0u);
        EXPECT_EQ(rig.model->reads(1, 1, 5), 0u);  // good already
        EXPECT_EQ(rig.model->reads(1, 1, 6), 1u);
        EXPECT_EQ(rig.model->reads(1, 0, 8), 1u);  // not good yet: read again, and good now
        EXPECT_TRUE(diskDifferences(rig.image(name), wholeDisk()).empty()) << name;
        if (!header.empty()) {
            EXPECT_EQ(ImdImage(path, readFileBytes(path)).headerText(), header);
        }
    }
}

TEST(ReadVerb, RefusesWhatItCannotDo) {
    ReadRig rig;
    const std::string d88 = rig.folder.file("disk.d88");
    EXPECT_EQ(rig.run({"/dev/fd0", rig.folder.file("disk.img")}), 2);
    EXPECT_EQ(rig.error, rig.folder.file("disk.img") +
                             ": a raw image cannot hold the faults and marks a read finds; use .d88 or .imd");
    EXPECT_EQ(rig.run({"/dev/fd0", rig.folder.file("disk.bin")}), 2);
    EXPECT_EQ(rig.error, rig.folder.file("disk.bin") +
                             ": unknown image format: name the file .d88, .imd, .img, .scp or .hfe, or give --format");
    EXPECT_EQ(rig.run({"/dev/fd0", d88, "--resume"}), 2);
    EXPECT_EQ(rig.error, d88 + ": nothing to resume: no such file");
    EXPECT_EQ(rig.run({"/dev/fd0", d88, "--resume", "--force"}), 2);
    EXPECT_EQ(rig.error, "--resume and --force do not go together");
    // Four refusals and no file: a command that is refused may not leave even an empty image
    // behind.
    EXPECT_TRUE(rig.folder.names().empty());

    writeFileBytes(rig.folder.file("disk.imd"), readFileBytes(N52FD_DEMO_DISK));
    // The name and --format both say IMD but the bytes are a D88; the contents decide, and going
    // on would mix two formats in one file.
    EXPECT_EQ(rig.run({"/dev/fd0", rig.folder.file("disk.imd"), "--resume", "--format=imd"}), 2);
    EXPECT_NE(rig.error.find(": is D88, not IMD; resume it in its own format"), std::string::npos) << rig.error;
}

TEST(ReadVerb, ForceReadsTheDiskAnewOverAnOldImage) {
    ReadRig rig;
    const std::string path = rig.folder.file("disk.d88");
    writeFileBytes(path, readFileBytes(N52FD_DEMO_DISK));
    // The old image holds another disk, so equality with wholeDisk shows that nothing of it was
    // carried over.
    ASSERT_EQ(rig.run({"/dev/fd0", path, "--force"}), 0) << rig.error;
    EXPECT_TRUE(diskDifferences(rig.image("disk.d88"), wholeDisk()).empty());
}

TEST(ReadVerb, TheRealDriveMissingIsAClearRefusal) {
    TemporaryFolder folder;
    // Goes through tool and not the rig, so the drive is opened as for a user and the path is
    // looked up on this machine.
    const ToolRun run = tool({"read", "/dev/fd9-n52fd-missing", folder.file("disk.d88")});
    EXPECT_EQ(run.status, 2);
    // The advice depends on whether the machine running the test has a floppy driver loaded, so
    // the expected text is chosen the same way.
    const std::string missing = floppyDriverLoaded()
                                    ? "no such drive (the floppy driver's drives are /dev/fd0 to /dev/fd7)"
                                    : "no floppy driver is loaded; sudo modprobe floppy loads the kernel's own, and sudo "
                                      "n52fd-floppy-rawcmd builds and loads one that takes raw commands where the "
                                      "kernel's does not";
    EXPECT_EQ(run.err, "n52fd-image: /dev/fd9-n52fd-missing: " + missing + "\n");
    EXPECT_TRUE(folder.names().empty());
    const ToolRun notDrive = tool({"read", "/dev/null", folder.file("disk.d88")});
    EXPECT_EQ(notDrive.err, "n52fd-image: /dev/null: not a drive of the Linux floppy driver\n");
    // 100 is one past the largest count allowed. The error is about the option and says nothing of
    // the drive, so it comes out the same with or without one.
    EXPECT_EQ(tool({"read", "/dev/fd0", folder.file("disk.d88"), "--retries=100"}).err,
              "n52fd-image: --retries takes a number 0-99, not '100'; see n52fd-image --help\n");
}

}  // namespace
