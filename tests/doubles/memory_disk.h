#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "disk/disk_bios.h"

// An N5200 disk in memory behind the disk BIOS seam: every sector of the
// format present, each with its own stored result code and deleted mark.
// Every call is recorded with the registers it came with.
class MemoryDisk : public DiskBios {
public:
    struct Sector {
        std::vector<std::uint8_t> data;
        bool deleted = false;
        std::uint8_t status = 0x00;
    };
    struct Call {
        BiosCall registers;
        std::vector<std::uint8_t> written;  // what a write took from the buffer
    };

    MemoryDisk();

    std::uint8_t call(const BiosCall& call) override;

    Sector& sector(int cylinder, int head, int sector) { return sectors_[{cylinder, head, sector}]; }
    void removeDisk(int drive) { present_[static_cast<std::size_t>(drive)] = false; }
    void setWriteProtected(bool value) { writeProtected_ = value; }
    const std::vector<Call>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    int countOperation(std::uint8_t operation) const;

private:
    std::map<std::tuple<int, int, int>, Sector> sectors_;
    std::array<bool, 4> present_{true, false, false, false};
    bool writeProtected_ = false;
    std::vector<Call> calls_;
};
