#pragma once

// Debian's libdsk, loaded at run time, as a second reader (and, for the
// formats it writes, a second writer) of disk images.

#include "host/model/disk_model.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#if __has_include(<libdsk.h>)
#include <cstddef>
#include <libdsk.h>
#define N52FD_HAVE_LIBDSK 1
#endif

#ifdef N52FD_HAVE_LIBDSK

class LibdskLibrary {
public:
    // The one library, loaded once.
    static const LibdskLibrary& get();

    bool loaded() const;
    const std::string& failure() const { return error; }

    decltype(&dsk_open) open = nullptr;
    decltype(&dsk_creat) create = nullptr;
    decltype(&dsk_close) close = nullptr;
    decltype(&dsk_xread) xread = nullptr;
    decltype(&dsk_xwrite) xwrite = nullptr;
    decltype(&dsk_pformat) pformat = nullptr;
    decltype(&dsk_set_comment) setComment = nullptr;

private:
    LibdskLibrary();
    void* handle = nullptr;
    std::string error;
};

// The geometry of one track as libdsk wants it told: 26 sectors numbered
// from 1 at 500 kbps, FM or MFM, sized 128 << sizeCode.
DSK_GEOMETRY libdskTrackGeometry(unsigned cylinders, Recording recording, unsigned sizeCode);

// What libdsk reads of one sector: its result, its data and its mark.
struct LibdskRead {
    dsk_err_t result = DSK_ERR_OK;
    std::vector<std::uint8_t> data;
    bool deleted = false;
};
LibdskRead libdskReadSector(DSK_PDRIVER drive, unsigned cylinders, unsigned cylinder, unsigned head,
                            const SectorRecord& sector);

// Writes the disk through libdsk in the given libdsk format ("tele", "imd",
// ...): every track formatted as the disk has it, every sector's data and
// deleted mark written. Returns what failed, or empty.
std::string libdskWriteDisk(const std::string& path, const char* format, const DiskModel& disk,
                            const char* comment);

#endif

// A test that needs libdsk fails where the environment variable CI is set
// and is skipped elsewhere; the message says why either way.
#define N52FD_REQUIRE_LIBDSK()                                                                           \
    do {                                                                                                 \
        const std::string missing = libdskMissing();                                                    \
        if (!missing.empty()) {                                                                          \
            if (std::getenv("CI") != nullptr) FAIL() << missing;                                         \
            GTEST_SKIP() << missing;                                                                     \
        }                                                                                                \
    } while (false)

// Why libdsk cannot be used here, or empty when it can.
std::string libdskMissing();
