#pragma once

#include "host/model/disk_model.h"
#include "host/drive/floppy_controller.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

// One try at a sector that reads well only now and then: good, or a data
// CRC error with one byte read wrong.
struct FlakyRead {
    bool good = true;
    std::size_t wrongByte = 0;
};

// A command as the model received it.
struct LoggedCommand {
    std::vector<std::uint8_t> bytes;
    FloppyTransfer transfer = FloppyTransfer::none;
    std::size_t length = 0;
    std::uint8_t rate = 0;
    bool interrupt = false;
    bool needDisk = false;
    bool needSeek = false;
    unsigned track = 0;
};

// A uPD765 with one drive, and the Linux driver around it, answering from a
// disk model: IDs are matched by C, H, R and N in the track's recording at
// the 500 kbit/s rate, an ID CRC error is an ID the controller cannot
// read, a data CRC error and an ID without data mark are met as such, and
// the faults below come on demand. FORMAT TRACK replaces the track under
// the head with the IDs it is given, each with a data field of the filler,
// as a disk holds them. As the driver does, it gives up on the controller
// after a command that got no answer or found no disk, and then turns
// every command away until the controller is reset.
class ModelFloppyController : public FloppyController {
public:
    explicit ModelFloppyController(DiskModel disk, unsigned unit = 0);

    DiskModel& disk() { return model; }

    bool diskInserted = true;
    bool diskChangeLatched = false;     // a disk came out or went in: the line stays active until the head steps
    bool writeProtectTab = false;
    bool readyLine = true;              // PC drives always show ready
    bool trackZeroFound = true;         // false: a recalibrate ends in an equipment check
    bool seeksStopShort = false;        // a seek leaves the head where it is, as an emulated empty drive's on side 1
    bool driveFault = false;            // ST3 shows the drive's fault line
    bool stopsBeforeDeletedData = false;  // READ DATA meets a deleted mark and moves nothing
    bool noInterrupt = false;           // commands never end; the driver resets the controller
    int refuseWith = 0;                 // the system refuses every command with this errno
    bool gaveUp = false;                // the driver waits for a reset of the controller
    unsigned overruns = 0;              // this many data commands overrun
    unsigned shortReadTracks = 0;       // this many READ TRACKs move one sector and end as if normally
    unsigned shortWrites = 0;           // this many writes move half their bytes, the rest zeros, and end as if normally
    unsigned headCylinder = 40;         // where the head is

    // The reads of that sector go through tries in turn, over and over.
    void flaky(unsigned cylinder, unsigned head, unsigned record, std::vector<FlakyRead> tries);
    // How often a data command read that sector's data field.
    unsigned reads(unsigned cylinder, unsigned head, unsigned record) const;
    // A worn place on the disk: what is written on that track does not
    // hold, and reads back with one byte wrong and a data CRC error.
    void weakTrack(unsigned cylinder, unsigned head);

    std::vector<LoggedCommand> log;
    unsigned resetCalls = 0;            // asked to reset, needed or not
    unsigned resets = 0;                // the resets the driver wanted

    int rawCommand(FloppyCommand& command) override;
    int resetController() override;

private:
    using Address = std::tuple<unsigned, unsigned, unsigned>;
    // A command of that many bytes, on a drive with a disk that answers, the
    // head put on its track; false when it has ended already.
    bool reachesTheDisk(FloppyCommand& command, std::size_t length);
    void dataCommand(FloppyCommand& command);
    void giveUp(FloppyCommand& command);
    void stepTo(unsigned cylinder);
    void readTrack(FloppyCommand& command, TrackRecord& track, std::uint8_t (&status)[3]);
    void formatTrack(FloppyCommand& command);

    DiskModel model;
    unsigned unit;
    std::map<Address, std::vector<FlakyRead>> flakySectors;
    std::map<Address, unsigned> readCounts;
    std::set<std::pair<unsigned, unsigned>> weakTracks;
};
