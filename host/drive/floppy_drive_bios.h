#pragma once

#include "disk/disk_bios.h"
#include "host/drive/floppy_controller.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// A real floppy drive answering the disk BIOS: each call becomes the
// controller's own commands, and the controller's status becomes the
// result code, bit by bit. Nothing is tried twice; what a failure means is
// the caller's to decide.
class FloppyDriveBios : public DiskBios {
public:
    // unit: the drive's number on its controller (the US bits, 0-3).
    // writeProtect: the user's option; writes are refused without a word to the drive.
    FloppyDriveBios(std::string path, std::unique_ptr<FloppyController> controller, unsigned unit,
                    bool writeProtect);

    const std::string& path() const { return devicePath; }
    bool writeProtected() const { return userProtect; }

    // Asks the drive's status, which needs no disk: whether the driver
    // takes raw commands at all. 0, or the errno of its refusal.
    int checkDriver();

    // Besides reads, writes and the initialize, FORMAT TRACK: the IDs in
    // the buffer, the data fields of the N in sizeCode filled with the
    // byte in sector (DL), as the disk BIOS takes them.
    std::uint8_t call(const BiosCall& call) override;

    // Whether the disk takes writes, asked of the drive without writing:
    // ok, notReady for an empty drive, notWritable where its tab keeps it
    // from them, or what the drive answered. The user's protection is
    // writeProtected().
    std::uint8_t checkWritable(unsigned head = 0);

    // The latest thing the machine underneath did that the user should hear
    // of at the end of the run: a command the system refused, or the
    // controller reset after the driver gave up on it. Empty when none.
    const std::string& lastHostError() const { return hostError; }
    // How often the controller had to be reset since the drive was opened.
    unsigned controllerResets() const { return resets; }

private:
    std::uint8_t initialize();
    std::uint8_t recalibrate();
    std::uint8_t seek(unsigned cylinder, unsigned head);
    // The head onto the cylinder, from track 0 first where its place is unknown.
    std::uint8_t moveHead(unsigned cylinder, unsigned head);
    std::uint8_t senseDrive(unsigned head, std::uint8_t& st3);
    // A disk in and ready, and for a write one its tab leaves writable.
    std::uint8_t diskReady(unsigned head, bool writing);
    // Clears the disk-change line where a disk is in; not ready where none is.
    std::uint8_t stepOffAndBack(unsigned head, std::uint8_t& st3);
    std::uint8_t readData(const BiosCall& call, bool mfm);
    std::uint8_t writeData(const BiosCall& call, bool mfm, bool deleted);
    std::uint8_t readDiagnostic(const BiosCall& call, bool mfm);
    std::uint8_t formatTrack(const BiosCall& call, bool mfm);
    // One data command: the nine bytes for the call's sector, sent with the
    // head where it is.
    FloppyCommand dataCommand(std::uint8_t code, const BiosCall& call, bool mfm, std::uint8_t lastSector) const;
    // Sends a command, resetting the controller first where the driver
    // has given up on it; 0, or the errno of a refusal.
    int issue(FloppyCommand& command);
    // The same; false (and the result code in result) when the system refused it.
    bool send(FloppyCommand& command, std::uint8_t& result);
    // The driver's reset of the controller, where it wants one; 0, or the
    // errno of a refusal. driverGaveUp: one was known to be needed, which
    // the user hears of.
    int resetController(bool driverGaveUp);
    FloppyCommand recalibrateCommand() const;
    // The head's place is unknown until the next recalibrate.
    void forgetHead();

    std::string devicePath;
    std::unique_ptr<FloppyController> controller;
    unsigned unit;
    bool userProtect;
    std::optional<unsigned> headCylinder;  // where the last seek left the head; unknown at first
    bool calibrated = false;               // recalibrated since the open or the last reset
    bool changeLine = false;               // the disk-change line at the latest status
    unsigned resets = 0;
    std::string hostError;
};
