#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Which way the data of a command moves.
enum class FloppyTransfer : std::uint8_t { none, read, write };

// One command to the floppy controller with what the driver does around it,
// and, on return, what the controller answered.
struct FloppyCommand {
    std::vector<std::uint8_t> bytes;      // the command phase: command byte, HD/US, ...
    FloppyTransfer transfer = FloppyTransfer::none;
    std::span<std::uint8_t> data;         // what a read fills or a write sends
    std::uint8_t rate = 0;                // data rate code 0-3 (0: MFM 500, FM 250 kbit/s)
    bool interrupt = false;               // the command ends with an interrupt (data, seek, recalibrate)
    bool needDisk = false;                // fail rather than run on an empty drive
    bool needSeek = false;                // the driver puts the head on track first
    unsigned track = 0;

    // The result phase, as many bytes as the controller gave.
    std::vector<std::uint8_t> reply;
    std::size_t residue = 0;              // bytes of data that did not move
    bool failed = false;                  // the driver saw the command fail
    bool hardFailure = false;             // no answer: the driver reset the controller
    bool diskChanged = false;             // the drive's disk-change line was active
    bool resetNeeded = false;             // the driver gave up on the controller: it runs nothing more until reset
};

// The floppy controller of this machine, one command at a time.
class FloppyController {
public:
    virtual ~FloppyController() = default;
    // Runs the command and fills its result; 0, or the errno of a refusal
    // by the system before the controller saw the command.
    virtual int rawCommand(FloppyCommand& command) = 0;
    // Resets the controller if the driver has given up on it; 0, or the
    // errno of a refusal.
    virtual int resetController() = 0;
};

// The uPD765 as far as the disk BIOS drives it.
namespace fdc {
inline constexpr std::uint8_t readTrack = 0x02;
inline constexpr std::uint8_t senseDriveStatus = 0x04;
inline constexpr std::uint8_t writeData = 0x05;
inline constexpr std::uint8_t readData = 0x06;
inline constexpr std::uint8_t recalibrate = 0x07;
inline constexpr std::uint8_t writeDeletedData = 0x09;
inline constexpr std::uint8_t readDeletedData = 0x0C;
inline constexpr std::uint8_t formatTrack = 0x0D;
inline constexpr std::uint8_t seek = 0x0F;
inline constexpr std::uint8_t operationMask = 0x1F;
inline constexpr std::uint8_t multiTrack = 0x80;
inline constexpr std::uint8_t mfm = 0x40;
inline constexpr std::uint8_t skipDeleted = 0x20;

// Gap 3 for reading and writing the 26-sector tracks.
inline constexpr std::uint8_t gapFm = 0x07;
inline constexpr std::uint8_t gapMfm = 0x0E;
// Gap 3 as FORMAT lays it down between a data field and the next ID.
inline constexpr std::uint8_t formatGapFm = 0x1B;
inline constexpr std::uint8_t formatGapMfm = 0x36;
// 250 kbit/s FM and 500 kbit/s MFM: the 8-inch rate, and a 360 rpm HD drive's.
inline constexpr std::uint8_t rate500 = 0;

// ST0
inline constexpr std::uint8_t st0Interrupt = 0xC0;  // IC
inline constexpr std::uint8_t icNormal = 0x00;
inline constexpr std::uint8_t icAbnormal = 0x40;
inline constexpr std::uint8_t icInvalid = 0x80;
inline constexpr std::uint8_t icReadyChanged = 0xC0;
inline constexpr std::uint8_t st0SeekEnd = 0x20;
inline constexpr std::uint8_t st0EquipmentCheck = 0x10;
inline constexpr std::uint8_t st0NotReady = 0x08;
// ST1
inline constexpr std::uint8_t st1EndOfCylinder = 0x80;
inline constexpr std::uint8_t st1DataError = 0x20;
inline constexpr std::uint8_t st1Overrun = 0x10;
inline constexpr std::uint8_t st1NoData = 0x04;
inline constexpr std::uint8_t st1NotWritable = 0x02;
inline constexpr std::uint8_t st1MissingAddressMark = 0x01;
// ST2
inline constexpr std::uint8_t st2ControlMark = 0x40;
inline constexpr std::uint8_t st2DataErrorInData = 0x20;
inline constexpr std::uint8_t st2WrongCylinder = 0x10;
inline constexpr std::uint8_t st2BadCylinder = 0x02;
inline constexpr std::uint8_t st2MissingDataMark = 0x01;
// ST3
inline constexpr std::uint8_t st3Fault = 0x80;
inline constexpr std::uint8_t st3WriteProtected = 0x40;
inline constexpr std::uint8_t st3Ready = 0x20;
inline constexpr std::uint8_t st3TrackZero = 0x10;
inline constexpr std::uint8_t st3TwoSided = 0x08;
}  // namespace fdc
