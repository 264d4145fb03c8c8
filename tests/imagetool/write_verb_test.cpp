/*
 * Runs the image-to-floppy write against a modelled floppy controller and checks the disk it
 * leaves, the text it prints and the commands it sends. A rig encodes a disk to an image file,
 * parses a command line and gives runWrite an opener whose BIOS drive talks to the rig's own
 * model, so the disk and the command log outlive the run. A hook before each BIOS call injects
 * faults, timed by counting commands already logged. Those counts rest on the track order (head 0,
 * then head 1 of each cylinder) and on the two deleted sectors of the starting disk.
 */
#include "imagetool/write_verb.h"

#include "doubles/borrowed_floppy_controller.h"
#include "doubles/model_floppy_controller.h"
#include "host/drive/floppy_drive_bios.h"
#include "host/formats/capture_quirks.h"
#include "host/image_fixtures.h"
#include "imagetool/diff_verb.h"
#include "imagetool/image_files.h"
#include "imagetool/tool_command_line.h"
#include "imagetool/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The disk every write here starts from: all 77 cylinders, each sector its
// own bytes, a deleted sector on the FM track and on an MFM one.
DiskModel imageDisk() {
    DiskModel disk = smallN5200Disk(n5200::cylinders);
    // Deleted sectors go out under their own command, so the 4004 sectors of this disk make 4002
    // plain writes. The tests that time a fault by counting plain writes allow for these two;
    // another deleted sector here would shift them.
    disk.sector(0, 0, 5)->deleted = true;
    disk.sector(3, 1, 7)->deleted = true;
    return disk;
}

// A fresh disk: nothing formatted.
DiskModel blankDisk() { return DiskModel(n5200::cylinders, n5200::heads); }

// A drive that lets the test act before each BIOS call: a Ctrl-C, a disk
// pulled, a controller that stops answering.
class HookedDrive : public FloppyDriveBios {
public:
    // The hook is moved into this drive and lives as long as it does. A change to the rig's
    // beforeCall therefore reaches the next run, not one whose drive is already open.
    HookedDrive(std::unique_ptr<FloppyController> controller, bool writeProtect, std::function<void()> before)
        : FloppyDriveBios("/dev/fd0", std::move(controller), 0, writeProtect), before(std::move(before)) {}
    // The hook runs first, so a fault it sets is in force for this very call, and the log it
    // counts does not yet hold this call's commands. An empty hook is skipped because calling an
    // empty std::function throws.
    std::uint8_t call(const BiosCall& call) override {
        if (before) before();
        return FloppyDriveBios::call(call);
    }

private:
    std::function<void()> before;
};

// Compares the operation alone: the mask drops the flag bits of the first byte, so the FM format
// 0x0D and the MFM format 0x4D both count as formatTrack. The whole log is counted, earlier runs
// of the same rig included, unless the test clears it.
std::size_t sent(const ModelFloppyController& model, std::uint8_t operation) {
    return static_cast<std::size_t>(std::count_if(model.log.begin(), model.log.end(), [&](const LoggedCommand& command) {
        return (command.bytes[0] & fdc::operationMask) == operation;
    }));
}

// Formatting counts as a write because it destroys what the track held.
std::size_t writesSent(const ModelFloppyController& model) {
    return sent(model, fdc::formatTrack) + sent(model, fdc::writeData) + sent(model, fdc::writeDeletedData);
}

// The model belongs to the rig and not to the drive opened for one run, so its disk, log and fault
// flags carry over from one run to the next. In contrast, out and error describe the latest run
// only, and opened stays set once a run has opened the drive.
struct WriteRig {
    TemporaryFolder folder;
    ModelFloppyController model{blankDisk()};
    std::function<void()> beforeCall;
    bool opened = false;
    std::string out;
    std::string error;

    // The extension picks the format: disk.d88 and disk.imd hold the same disk encoded in
    // different ways.
    std::string image(const DiskModel& disk, const std::string& name = "disk.d88") {
        const std::string path = folder.file(name);
        const ImageFormatEntry& format = writableFormatForName(path, "");
        writeFileBytes(path, encodeImage(format, disk, false, newImdHeaderLine()));
        return path;
    }

    // Gives 2 both when runWrite returns it and when runWrite throws; error is empty unless
    // something was thrown. Parsing is outside the try, so an exception from a bad command line
    // goes straight to the test.
    int run(std::vector<std::string> words) {
        words.insert(words.begin(), "write");
        const ToolCommand command = parseToolCommand(words);
        std::ostringstream stream;
        // The device name is ignored, so /dev/fd0 in these tests touches no real drive. A test
        // that finds opened still false knows that the image alone stopped the run.
        auto opener = [&](const std::string&) -> std::unique_ptr<FloppyDriveBios> {
            opened = true;
            return std::make_unique<HookedDrive>(std::make_unique<BorrowedFloppyController>(model), command.writeProtect,
                                                 beforeCall);
        };
        int status = 2;
        error.clear();
        try {
            status = runWrite(command, stream, opener);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        // Taken after the catch, so the lines printed before a failure are kept as well; the
        // Ctrl-C test reads them.
        out = stream.str();
        return status;
    }
};

// Each track is copied into an otherwise blank disk, so differences elsewhere on the two disks do
// not count. Both disks must have the track, as the pointers are dereferenced.
bool sameTrack(const DiskModel& a, const DiskModel& b, unsigned cylinder, unsigned head) {
    DiskModel one(n5200::cylinders, n5200::heads), other(n5200::cylinders, n5200::heads);
    *one.track(cylinder, head) = *a.track(cylinder, head);
    *other.track(cylinder, head) = *b.track(cylinder, head);
    return diskDifferences(one, other).empty();
}

TEST(WriteVerb, AWholeDiskIsFormattedWrittenAndReadBackTrackByTrack) {
    WriteRig rig;
    DiskModel disk = imageDisk();
    // A sector never found is left out of its track's format; a track's
    // own order and numbering of its IDs are kept.
    disk.sector(5, 0, 9)->status = biosResult::noData;
    std::vector<SectorRecord>& odd = disk.track(7, 0)->sectors;
    // The track now begins with the former sector 14, and adding 100 makes its ID 114; the IDs run
    // 114 to 126, then 101 to 113. The run below has no --lossy, so this numbering must pass as no
    // loss.
    std::rotate(odd.begin(), odd.begin() + 13, odd.end());
    for (SectorRecord& sector : odd) sector.record = static_cast<std::uint8_t>(sector.record + 100);
    const std::string path = rig.image(disk);

    ASSERT_EQ(rig.run({path, "/dev/fd0"}), 0) << rig.error;
    // 154 tracks less cylinder 5 head 0, which reports 25 of 25. The total is 154 * 26 - 1 = 4003
    // sectors.
    EXPECT_EQ(linesHolding(rig.out, ": 26 of 26 as written"), 153u);
    EXPECT_NE(rig.out.find("cylinder 0 head 0: 26 of 26 as written\ncylinder 0 head 1: 26 of 26 as written\n"),
              std::string::npos);
    EXPECT_NE(rig.out.find("cylinder 5 head 0: 25 of 25 as written\n"), std::string::npos);
    EXPECT_NE(rig.out.find(path + " -> /dev/fd0: all 4003 sectors as written\n"), std::string::npos) << rig.out;

    // The sector left out of the format does not exist on the written disk, so it has to go from
    // the expected one too. Index 8 is sector 9, as this track is in ascending order.
    DiskModel expected = disk;
    std::vector<SectorRecord>& lessOne = expected.track(5, 0)->sectors;
    lessOne.erase(lessOne.begin() + 8);
    EXPECT_TRUE(diskDifferences(expected, rig.model.disk()).empty());
    EXPECT_EQ(rig.model.disk().track(7, 0)->sectors.front().record, 114);

    // FM 128-byte sectors on cylinder 0 head 0 with FM's gap, MFM 256 elsewhere.
    std::vector<Bytes> formats;
    for (const LoggedCommand& command : rig.model.log)
        if ((command.bytes[0] & fdc::operationMask) == fdc::formatTrack) formats.push_back(command.bytes);
    ASSERT_EQ(formats.size(), 154u);
    // The bytes are the operation with its flags, the head and drive select, the size code, the
    // sectors per track, the gap length and the filler. 0x4D is 0x0D with the MFM bit 0x40, and
    // 0x04 selects head 1.
    EXPECT_EQ(formats[0], (Bytes{0x0D, 0x00, 0, 26, 0x1B, 0x40}));
    EXPECT_EQ(formats[1], (Bytes{0x4D, 0x04, 1, 26, 0x36, 0x40}));
    // With two formats to a cylinder, index 10 is cylinder 5 head 0, formatted one sector short.
    EXPECT_EQ(formats[10][3], 25);
    // The deleted marks survive the copy: 2 sectors go out as deleted data and 4003 - 2 = 4001 as
    // plain data.
    EXPECT_EQ(sent(rig.model, fdc::writeDeletedData), 2u);
    EXPECT_EQ(sent(rig.model, fdc::writeData), 4001u);
}

struct FaultCase {
    // Becomes part of the GoogleTest name, so it must be unique and made of letters and digits.
    // The test also compares it with NoDataRecovered to choose an IMD image; renaming that case
    // would switch it to D88.
    const char* name;
    std::function<void(SectorRecord&)> fault;
    const char* loss;
    bool dataKept;  // written good with its data, rather than left holding the filler
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. Without it a failure would show the parameter as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class WriteFaults : public ::testing::TestWithParam<FaultCase> {};

// One damaged sector, 3/0/4, goes through two rigs. The first shows that the loss is found from
// the image before the drive is opened; the second starts with a clean log, so its write count is
// its own.
TEST_P(WriteFaults, AreRefusedWithoutLossyAndWrittenAsGoodSectorsWithIt) {
    const FaultCase& c = GetParam();
    DiskModel disk = imageDisk();
    c.fault(*disk.sector(3, 0, 4));
    // The filler a capture tool leaves only an IMD keeps as such.
    const char* name = std::strcmp(c.name, "NoDataRecovered") == 0 ? "disk.imd" : "disk.d88";

    WriteRig refused;
    const std::string path = refused.image(disk, name);
    EXPECT_EQ(refused.run({path, "/dev/fd0"}), 2);
    EXPECT_EQ(refused.error, "writing " + path + " to /dev/fd0 would lose:\n  cylinder 3 head 0 sector 4: " +
                                 c.loss + "\nnothing written; give --lossy to write anyway");
    EXPECT_FALSE(refused.opened);

    WriteRig lossy;
    lossy.image(disk, name);
    ASSERT_EQ(lossy.run({"--lossy", path, "/dev/fd0"}), 0) << lossy.error;
    EXPECT_NE(lossy.out.find("all 4004 sectors as written, 1 loss accepted\n"), std::string::npos) << lossy.out;
    const SectorRecord& written = *lossy.model.disk().sector(3, 0, 4);
    EXPECT_EQ(written.status, biosResult::ok);
    EXPECT_EQ(written.data, c.dataKept ? sectorPattern(3, 0, 4, 256) : Bytes(256, n5200::blankFill));
    // A sector with no usable data gets no write command, because the format has already left the
    // filler in it: 4003 writes instead of 4004.
    EXPECT_EQ(sent(lossy.model, fdc::writeData) + sent(lossy.model, fdc::writeDeletedData), c.dataKept ? 4004u : 4003u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryFaultAControllerCannotWrite, WriteFaults,
    ::testing::Values(
        FaultCase{"DataCrcError", [](SectorRecord& s) { s.status = biosResult::dataCrcError; },
                  "data CRC error; written as a good sector", true},
        FaultCase{"IdCrcError", [](SectorRecord& s) { s.status = biosResult::idCrcError; },
                  "ID CRC error; written as a good sector", true},
        FaultCase{"NoIdMark", [](SectorRecord& s) { s.status = biosResult::missingIdMark; },
                  "no ID address mark; written as a good sector", true},
        FaultCase{"NoDataField",
                  [](SectorRecord& s) {
                      s.status = biosResult::missingDataMark;
                      s.data.clear();
                  },
                  "no data field (unavailable); formatted holding 0x40", false},
        FaultCase{"NoDataRecovered",
                  [](SectorRecord& s) {
                      // Repeats the 16-byte filler over the data, 16 times for 256 bytes. The
                      // status is left as it was, so only the content gives the sector away.
                      for (std::size_t at = 0; at < s.data.size(); ++at)
                          s.data[at] = static_cast<std::uint8_t>(badSectorFiller[at % 16]);
                  },
                  "no data recovered; formatted holding 0x40", false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Two cases change another place than cylinder 4 head 1: cylinder 78, and cylinder 0 head 0. For
// them, formatted checks that cylinder 4 head 1 still comes out whole.
struct ShapeCase {
    const char* name;
    std::function<void(DiskModel&)> shape;
    const char* loss;
    std::vector<unsigned> formatted;  // the R of cylinder 4 head 1 as the write formats it
};

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

class WriteShapes : public ::testing::TestWithParam<ShapeCase> {};

std::vector<unsigned> allRecords() {
    std::vector<unsigned> records;
    for (unsigned record = 1; record <= n5200::sectorsPerTrack; ++record) records.push_back(record);
    return records;
}

// The number must be from 1 to 26: for another, find gives end(), which erase may not take.
std::vector<unsigned> allBut(unsigned left) {
    std::vector<unsigned> records = allRecords();
    records.erase(std::find(records.begin(), records.end(), left));
    return records;
}

TEST_P(WriteShapes, ATrackOutsideTheLayoutIsNamedAndWrittenAsTheLayoutWithLossy) {
    const ShapeCase& c = GetParam();
    // 80 cylinders leave room for the case that puts a sector on cylinder 78. In the other cases
    // cylinders 77 to 79 stay empty, and the write must not report them as losses.
    DiskModel disk(80, n5200::heads);
    const DiskModel usual = imageDisk();
    for (unsigned cylinder = 0; cylinder < n5200::cylinders; ++cylinder)
        for (unsigned head = 0; head < n5200::heads; ++head) *disk.track(cylinder, head) = *usual.track(cylinder, head);
    c.shape(disk);

    WriteRig refused;
    const std::string path = refused.image(disk);
    EXPECT_EQ(refused.run({path, "/dev/fd0"}), 2);
    // The line break before the loss and the fixed line straight after it make it the only loss
    // listed, so a second message for the same shape fails the test.
    EXPECT_NE(refused.error.find(":\n  " + std::string(c.loss) + "\nnothing written; give --lossy"), std::string::npos)
        << refused.error;
    EXPECT_FALSE(refused.opened);

    WriteRig lossy;
    lossy.image(disk);
    ASSERT_EQ(lossy.run({"--lossy", path, "/dev/fd0"}), 0) << lossy.error;
    std::vector<unsigned> formatted;
    // Read in the order the disk holds them, so the comparison covers the sequence as well as the
    // numbers. Size code 1 is 256 bytes.
    for (const SectorRecord& sector : lossy.model.disk().track(4, 1)->sectors) {
        formatted.push_back(sector.record);
        EXPECT_EQ(sector.recording, Recording::Mfm);
        EXPECT_EQ(sector.sizeCode, 1);
    }
    EXPECT_EQ(formatted, c.formatted);
    // The drive never goes past the N5200's cylinders.
    for (const LoggedCommand& command : lossy.model.log) {
        // Byte 2 of a seek is the target cylinder, so 76 is the highest allowed.
        if ((command.bytes[0] & fdc::operationMask) == fdc::seek) {
            EXPECT_LT(command.bytes[2], n5200::cylinders);
        }
    }
}

// Refers into the track's vector: a case can change the sector in place, but the sector must
// exist, and adding to the track may leave the reference dangling.
SectorRecord& sector43(DiskModel& disk) { return *disk.sector(4, 1, 3); }

INSTANTIATE_TEST_SUITE_P(
    EveryShape, WriteShapes,
    ::testing::Values(
        ShapeCase{"Blank",
                  [](DiskModel& d) {
                      // readBlank separates a track that was read and found empty from one the
                      // image does not hold. The next case clears the sectors without it and gets
                      // the other message.
                      d.track(4, 1)->sectors.clear();
                      d.track(4, 1)->readBlank = true;
                  },
                  "cylinder 4 head 1: no sector; a controller cannot leave a track unformatted: written as 26 "
                  "sectors holding 0x40",
                  allRecords()},
        ShapeCase{"NotInTheImage", [](DiskModel& d) { d.track(4, 1)->sectors.clear(); },
                  "cylinder 4 head 1: not in the image; a controller cannot leave a track unformatted: written as "
                  "26 sectors holding 0x40",
                  allRecords()},
        ShapeCase{"OnlySectorsNeverFound",
                  [](DiskModel& d) {
                      for (SectorRecord& s : d.track(4, 1)->sectors) s.status = biosResult::noData;
                  },
                  "cylinder 4 head 1: no sector; a controller cannot leave a track unformatted: written as 26 "
                  "sectors holding 0x40",
                  allRecords()},
        ShapeCase{"OtherRecording", [](DiskModel& d) { sector43(d).recording = Recording::Fm; },
                  "cylinder 4 head 1 sector 3: FM on a track of MFM; not written", allBut(3)},
        ShapeCase{"OtherSize",
                  [](DiskModel& d) {
                      // Size code 2 means 128 << 2 = 512 bytes, so the data grows with it. The
                      // sector then agrees with itself and differs only from its track.
                      sector43(d).sizeCode = 2;
                      sector43(d).data.resize(512);
                  },
                  "cylinder 4 head 1 sector 3: size code 2 on a track of 256-byte sectors; not written", allBut(3)},
        ShapeCase{"OtherTracksId", [](DiskModel& d) { sector43(d).cylinder = 9; },
                  "cylinder 4 head 1 sector 3 (ID C9 H1): an ID of another track; not written", allBut(3)},
        ShapeCase{"SameIdTwice",
                  [](DiskModel& d) { d.track(4, 1)->sectors.push_back(sector43(d)); },
                  "cylinder 4 head 1 sector 3: a second sector 3 on the track; not written", allRecords()},
        ShapeCase{"MoreThanTheLayout",
                  [](DiskModel& d) {
                      // A copy with its own number 27, so that it is not taken for a second sector
                      // 3, which is the case before.
                      SectorRecord extra = sector43(d);
                      extra.record = 27;
                      d.track(4, 1)->sectors.push_back(extra);
                  },
                  "cylinder 4 head 1 sector 27: beyond the layout's sectors 1-26; not written", allRecords()},
        ShapeCase{"BeyondTheCylinders",
                  [](DiskModel& d) { d.track(78, 0)->sectors.push_back(n5200Sector(78, 0, 1, 0x11)); },
                  "cylinder 78 head 0: beyond the 77 cylinders and 2 heads of the N5200; not written", allRecords()},
        ShapeCase{"FmTrackLabelledMfm",
                  [](DiskModel& d) {
                      // Only the label changes, yet all 26 sectors stop fitting the layout. The
                      // loss is then one line for the track, with sector 1 as the example, not 26
                      // lines.
                      for (SectorRecord& s : d.track(0, 0)->sectors) s.recording = Recording::Mfm;
                  },
                  "cylinder 0 head 0: none of its 26 sectors fits the layout (sector 1: MFM on a track of FM); "
                  "n52fd-image convert --fm-track0 labels them FM; a controller cannot leave a track unformatted: "
                  "written as 26 sectors holding 0x40",
                  allRecords()}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

TEST(WriteVerb, ADiskThatCannotOrMustNotBeWrittenStopsItBeforeAnything) {
    struct Case {
        const char* name;
        std::function<void(ModelFloppyController&)> drive;
        std::vector<std::string> options;
        // IMAGE stands for the path, known only once the case's own rig has its folder; the loop
        // below puts it in.
        std::string error;
    };
    // When the option and the tab both protect the disk, the message must name the tab. The
    // option's own message says that the disk was checked, so the tab has to be looked at before
    // it is given.
    const std::vector<Case> cases = {
        {"the tab", [](ModelFloppyController& m) { m.writeProtectTab = true; }, {},
         "/dev/fd0: the disk is write-protected; nothing written"},
        {"--write-protect", [](ModelFloppyController&) {}, {"--write-protect"},
         "/dev/fd0: --write-protect: IMAGE and the disk are checked; nothing written"},
        {"--write-protect and the tab", [](ModelFloppyController& m) { m.writeProtectTab = true; },
         {"--write-protect"}, "/dev/fd0: the disk is write-protected; nothing written"},
        {"an empty drive", [](ModelFloppyController& m) { m.diskInserted = false; }, {},
         "/dev/fd0: the drive is not ready (no disk in it?); nothing written"},
        {"a drive that does not answer", [](ModelFloppyController& m) { m.noInterrupt = true; }, {},
         "/dev/fd0: the drive does not answer (a time out taking the head to track 0); nothing written"},
    };
    for (const Case& c : cases) {
        WriteRig rig;
        const std::string path = rig.image(imageDisk());
        c.drive(rig.model);
        std::vector<std::string> words = c.options;
        words.insert(words.end(), {path, "/dev/fd0"});
        EXPECT_EQ(rig.run(words), 2) << c.name;
        std::string error = c.error;
        if (const std::size_t at = error.find("IMAGE"); at != std::string::npos) error.replace(at, 5, path);
        EXPECT_EQ(rig.error, error) << c.name;
        EXPECT_EQ(writesSent(rig.model), 0u) << c.name;
        EXPECT_TRUE(diskDifferences(rig.model.disk(), blankDisk()).empty()) << c.name;
    }

    // A name with a newline in it stays on the message's one line.
    {
        WriteRig rig;
        const std::string path = rig.image(imageDisk());
        rig.model.writeProtectTab = true;
        EXPECT_EQ(rig.run({path, "/dev/fd0\nx"}), 2);
        EXPECT_EQ(rig.error, "/dev/fd0\\nx: the disk is write-protected; nothing written");
    }

    // Not an N5200 disk at all: not even the drive is asked.
    WriteRig rig;
    // Nine MFM sectors of 512 bytes on cylinder 0 head 0 and nothing else. --lossy accepts losses
    // but does not make a foreign layout writable, and the opener is not called.
    DiskModel pc(80, 2);
    for (unsigned record = 1; record <= 9; ++record) {
        SectorRecord sector = n5200Sector(0, 0, record, 0xF6);
        sector.recording = Recording::Mfm;
        sector.sizeCode = 2;
        sector.data.resize(512);
        pc.track(0, 0)->sectors.push_back(sector);
    }
    const std::string path = rig.image(pc);
    EXPECT_EQ(rig.run({"--lossy", path, "/dev/fd0"}), 2);
    EXPECT_NE(rig.error.find(path + ": not an N5200 disk"), std::string::npos) << rig.error;
    EXPECT_NE(rig.error.find("; nothing written"), std::string::npos) << rig.error;
    EXPECT_FALSE(rig.opened);
}

TEST(WriteVerb, ADiskHoldingOtherDataIsWrittenOverOnlyWithForceAndTheSameImageAgainFreely) {
    WriteRig rig;
    const DiskModel disk = imageDisk();
    const std::string path = rig.image(disk);
    // A disk of its own on the middle track: what a write would destroy.
    for (unsigned record = 1; record <= n5200::sectorsPerTrack; ++record)
        rig.model.disk().track(38, 1)->sectors.push_back(n5200Sector(38, 1, record, 0x77));

    // The foreign data sits on cylinder 38, the middle of 0 to 76, while the first cylinders are
    // blank. It must be found before the first format, or tracks would already be gone when the
    // run is refused.
    EXPECT_EQ(rig.run({path, "/dev/fd0"}), 2);
    EXPECT_EQ(rig.error, "/dev/fd0: the disk holds other data than " + path +
                             " (cylinder 38 head 1 sector 1); give --force to write over it; nothing written");
    EXPECT_EQ(writesSent(rig.model), 0u);
    EXPECT_EQ(rig.model.disk().sector(38, 1, 1)->data, Bytes(256, 0x77));

    ASSERT_EQ(rig.run({"--force", path, "/dev/fd0"}), 0) << rig.error;
    EXPECT_TRUE(diskDifferences(disk, rig.model.disk()).empty());
    // Once it holds the image, the same command writes it again.
    rig.model.log.clear();
    ASSERT_EQ(rig.run({path, "/dev/fd0"}), 0) << rig.error;
    // The log was emptied after the forced run, so 154 is this run alone; otherwise it would be
    // 308. The tracks are formatted anew even though the disk already matches.
    EXPECT_EQ(sent(rig.model, fdc::formatTrack), 154u);
    EXPECT_TRUE(diskDifferences(disk, rig.model.disk()).empty());
}

TEST(WriteVerb, CtrlCIsTakenBetweenTracksAndTheSameCommandThenWritesTheWholeDisk) {
    WriteRig rig;
    const DiskModel disk = imageDisk();
    const std::string path = rig.image(disk);
    // Ctrl-C halfway through the writes of cylinder 0 head 1.
    rig.beforeCall = [&] {
        // Cylinder 0 head 0 takes 25 plain writes, its sector 5 being deleted, so at 36 there are
        // 11 done on head 1. runWrite must be handling SIGINT by then, as the signal's default
        // action would end the test program.
        if (sent(rig.model, fdc::formatTrack) == 2 && sent(rig.model, fdc::writeData) == 36) std::raise(SIGINT);
    };
    EXPECT_EQ(rig.run({path, "/dev/fd0"}), 2);
    EXPECT_EQ(rig.error, "interrupted; /dev/fd0 holds whole tracks up to cylinder 0 head 1, the rest as it was; "
                         "the same command writes the disk again");
    // The track in hand is finished and read back before the run stops, so the third format is not
    // sent.
    EXPECT_EQ(sent(rig.model, fdc::formatTrack), 2u);
    EXPECT_TRUE(sameTrack(disk, rig.model.disk(), 0, 0));
    EXPECT_TRUE(sameTrack(disk, rig.model.disk(), 0, 1));
    EXPECT_TRUE(rig.model.disk().track(1, 0)->sectors.empty());
    EXPECT_NE(rig.out.find("cylinder 0 head 1: 26 of 26 as written\n"), std::string::npos);

    rig.beforeCall = nullptr;
    // No --force is needed: the disk holds two tracks of this same image and is blank elsewhere.
    ASSERT_EQ(rig.run({path, "/dev/fd0"}), 0) << rig.error;
    EXPECT_TRUE(diskDifferences(disk, rig.model.disk()).empty());
}

TEST(WriteVerb, SectorsThatDoNotReadBackAsWrittenAreNamedAndTheRunGoesOn) {
    WriteRig rig;
    const DiskModel disk = imageDisk();
    const std::string path = rig.image(disk);
    rig.model.weakTrack(5, 1);
    // One write on cylinder 9 head 0 that overruns: its fifth, sector 9
    // (every other sector first; two sectors before are deleted ones); and
    // one on cylinder 20 head 1 that moves half its bytes and ends well:
    // its thirteenth, sector 25.
    rig.beforeCall = [&] {
        // The 19th format is cylinder 9 head 0, after 18 whole tracks; the 42nd is cylinder 20
        // head 1, after 41. The second count also expects the overrun write to be sent only once:
        // a repeat would move the short write to an earlier sector.
        const std::size_t formats = sent(rig.model, fdc::formatTrack), writes = sent(rig.model, fdc::writeData);
        if (formats == 19 && writes == 18 * 26 - 2 + 4) rig.model.overruns = 1;
        if (formats == 42 && writes == 41 * 26 - 2 + 12) rig.model.shortWrites = 1;
    };
    EXPECT_EQ(rig.run({path, "/dev/fd0"}), 2);
    EXPECT_NE(rig.out.find("cylinder 5 head 1: 0 of 26 as written\n"), std::string::npos);
    EXPECT_NE(rig.out.find("cylinder 9 head 0: 25 of 26 as written\n"), std::string::npos);
    EXPECT_NE(rig.out.find("cylinder 20 head 1: 25 of 26 as written\n"), std::string::npos);
    // 4004 less the 26 of the weak track, the overrun and the short write is 3976.
    EXPECT_NE(rig.out.find(path + " -> /dev/fd0: 3976 of 4004 sectors as written\nnot as written:\n"
                                  "  cylinder 5 head 1 sector 1: reads back as data CRC error (B0)\n"),
              std::string::npos)
        << rig.out;
    EXPECT_EQ(linesHolding(rig.out, "  cylinder 5 head 1 sector"), 26u);
    EXPECT_EQ(linesHolding(rig.out, "  cylinder 9 head 0 sector 9: the write failed: overrun (50)"), 1u);
    EXPECT_EQ(linesHolding(rig.out, "  cylinder 20 head 1 sector 25: reads back with other bytes"), 1u);
    EXPECT_EQ(rig.error, "/dev/fd0 does not read back as written on 3 tracks (cylinder 5 head 1, cylinder 9 head 0, "
                         "cylinder 20 head 1); write it again, or use another disk");
    // The last track of the disk is good, so the run went on to the end after all three failures.
    EXPECT_TRUE(sameTrack(disk, rig.model.disk(), 76, 1));
}

TEST(WriteVerb, ADriveThatFailsInTheMiddleStopsTheRunAndSaysWhere) {
    struct Case {
        const char* name;
        std::function<void(ModelFloppyController&)> fail;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"time out", [](ModelFloppyController& m) { m.noInterrupt = true; },
         "/dev/fd0: the drive does not answer (a time out formatting cylinder 1 head 1)"},
        {"pulled", [](ModelFloppyController& m) { m.diskInserted = false; },
         "/dev/fd0: the drive is not ready (no disk in it?)"},
        {"tab", [](ModelFloppyController& m) { m.writeProtectTab = true; }, "/dev/fd0: the disk is write-protected"},
    };
    for (const Case& c : cases) {
        WriteRig rig;
        const DiskModel disk = imageDisk();
        const std::string path = rig.image(disk);
        rig.beforeCall = [&] {
            // The third format is cylinder 1 head 0. The fault comes late in its read-back or
            // after it, and before the fourth format, so that track is whole and the stop falls on
            // cylinder 1 head 1. Setting the flag again on later calls changes nothing.
            if (sent(rig.model, fdc::formatTrack) == 3 && sent(rig.model, fdc::readData) >= 3 * 26 + 4) c.fail(rig.model);
        };
        EXPECT_EQ(rig.run({path, "/dev/fd0"}), 2) << c.name;
        EXPECT_EQ(rig.error, c.reason +
                                 "; stopped at cylinder 1 head 1, which may be half written; the tracks before it are "
                                 "written; the same command writes the disk again")
            << c.name;
        EXPECT_TRUE(sameTrack(disk, rig.model.disk(), 1, 0)) << c.name;
        // The unanswered format is already in the log when the time out comes, hence 4. With the
        // disk pulled or the tab set, the run stops before that format is sent.
        EXPECT_EQ(sent(rig.model, fdc::formatTrack), c.reason.find("time out") != std::string::npos ? 4u : 3u)
            << c.name;
    }
}

}  // namespace
