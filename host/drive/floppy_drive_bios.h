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

    std::uint8_t call(const BiosCall& call) override;

    // The latest command the system refused, for the end of the run; empty when none.
    const std::string& lastHostError() const { return hostError; }

private:
    std::uint8_t recalibrate();
    std::uint8_t seek(unsigned cylinder, unsigned head);
    std::uint8_t senseDrive(unsigned head, std::uint8_t& st3);
    std::uint8_t readData(const BiosCall& call, bool mfm);
    std::uint8_t writeData(const BiosCall& call, bool mfm, bool deleted);
    std::uint8_t readDiagnostic(const BiosCall& call, bool mfm);
    // One data command: the nine bytes for the call's sector, sent with the
    // head where it is.
    FloppyCommand dataCommand(std::uint8_t code, const BiosCall& call, bool mfm, std::uint8_t lastSector) const;
    // Sends a command; false (and the result code in result) when the system refused it.
    bool send(FloppyCommand& command, std::uint8_t& result);

    std::string devicePath;
    std::unique_ptr<FloppyController> controller;
    unsigned unit;
    bool userProtect;
    std::optional<unsigned> headCylinder;  // where the last seek left the head; unknown at first
    std::string hostError;
};
