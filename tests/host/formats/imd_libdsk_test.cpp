// IMD files this program writes, read back by another reader: Debian's
// libdsk, loaded at run time. libdsk reads sector data faithfully but not
// every mark, so the record types are read from the file's bytes here.

#include "doubles/bios_calls.h"
#include "host/formats/d88_image.h"
#include "host/images/drive_image.h"
#include "host/images/image_disk_bios.h"
#include "host/image_fixtures.h"
#include "host/formats/imd_image.h"
#include "host/images/open_image.h"

#include <gtest/gtest.h>

#include "doubles/needed_tool.h"

#include <cstddef>
#include <dlfcn.h>
#include <map>
#include <string>
#include <tuple>
#include <vector>

// The build defines N52FD_HAVE_LIBDSK where it found libdsk.h.
#ifdef N52FD_HAVE_LIBDSK
#include <libdsk.h>
#endif

namespace {

const std::string demoDisk = N52FD_DEMO_DISK;

// Record type of every sector in an IMD file, by cylinder, head and R,
// walked from the bytes without the reader under test.
std::map<std::tuple<int, int, int>, int> recordTypes(const std::vector<std::uint8_t>& file) {
    std::map<std::tuple<int, int, int>, int> types;
    std::size_t at = 0;
    while (at < file.size() && file[at] != 0x1A) ++at;
    ++at;
    while (at + 5 <= file.size()) {
        const int cylinder = file[at + 1];
        const int head = file[at + 2] & 0x0F;
        const std::size_t count = file[at + 3];
        const std::size_t size = std::size_t{128} << file[at + 4];
        const std::size_t numbers = at + 5;
        at = numbers + count * (1 + ((file[at + 2] & 0x80) != 0) + ((file[at + 2] & 0x40) != 0));
        for (std::size_t index = 0; index < count && at < file.size(); ++index) {
            const int type = file[at];
            types[{cylinder, head, file[numbers + index]}] = type;
            at += type == 0 ? 1 : type % 2 == 0 ? 2 : 1 + size;
        }
    }
    return types;
}

#ifdef N52FD_HAVE_LIBDSK

// The few libdsk calls the check makes, found in the shared library.
class Libdsk {
public:
    Libdsk() {
        handle = dlopen("libdsk.so.4", RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) {
            open = reinterpret_cast<decltype(&dsk_open)>(dlsym(handle, "dsk_open"));
            close = reinterpret_cast<decltype(&dsk_close)>(dlsym(handle, "dsk_close"));
            pread = reinterpret_cast<decltype(&dsk_pread)>(dlsym(handle, "dsk_pread"));
        }
        if (const char* error = dlerror(); error != nullptr) failure = error;
    }
    ~Libdsk() {
        if (handle != nullptr) dlclose(handle);
    }
    Libdsk(const Libdsk&) = delete;
    Libdsk& operator=(const Libdsk&) = delete;

    bool loaded() const { return open != nullptr && close != nullptr && pread != nullptr; }

    void* handle = nullptr;
    std::string failure;
    decltype(&dsk_open) open = nullptr;
    decltype(&dsk_close) close = nullptr;
    decltype(&dsk_pread) pread = nullptr;
};

// The geometry of one N5200 track as libdsk wants it told.
DSK_GEOMETRY trackGeometry(unsigned cylinder, unsigned head) {
    DSK_GEOMETRY geometry{};
    const bool fm = cylinder == 0 && head == 0;
    geometry.dg_sidedness = SIDES_ALT;
    geometry.dg_cylinders = 77;
    geometry.dg_heads = 2;
    geometry.dg_sectors = 26;
    geometry.dg_secbase = 1;
    geometry.dg_secsize = fm ? 128 : 256;
    geometry.dg_datarate = RATE_HD;
    geometry.dg_fm = fm ? RECMODE_FM : RECMODE_MFM;
    geometry.dg_nomulti = 1;
    geometry.dg_noskip = 1;
    return geometry;
}

Libdsk& loadedLibdsk() {
    static Libdsk libdsk;
    return libdsk;
}

std::string libdskMissing() {
    const Libdsk& libdsk = loadedLibdsk();
    if (libdsk.loaded()) return {};
    return "libdsk.so.4 cannot be loaded: " + libdsk.failure + " (scripts/install-deps.sh installs libdsk4-dev)";
}

// Reads every sector of the N5200 disk in the file with libdsk and expects
// the data the model holds; a sector stored with a data error comes back
// with libdsk's data error and its data all the same.
void expectLibdskReads(const std::string& path, DiskModel want) {
    Libdsk& libdsk = loadedLibdsk();
    DSK_PDRIVER drive = nullptr;
    ASSERT_EQ(libdsk.open(&drive, path.c_str(), "imd", nullptr), DSK_ERR_OK);
    for (unsigned cylinder = 0; cylinder < 77; ++cylinder) {
        for (unsigned head = 0; head < 2; ++head) {
            const DSK_GEOMETRY geometry = trackGeometry(cylinder, head);
            for (unsigned record = 1; record <= 26; ++record) {
                const SectorRecord& sector = *want.sector(cylinder, head, record);
                std::vector<std::uint8_t> buffer(geometry.dg_secsize, 0xEE);
                const dsk_err_t result = libdsk.pread(drive, &geometry, buffer.data(), cylinder, head, record);
                EXPECT_EQ(result, sector.status == 0xB0 ? DSK_ERR_DATAERR : DSK_ERR_OK)
                    << cylinder << "/" << head << "/" << record;
                ASSERT_EQ(buffer, sector.data) << cylinder << "/" << head << "/" << record;
            }
        }
    }
    libdsk.close(&drive);
}

#else

std::string libdskMissing() {
    return "libdsk.h was not found when the tests were built (scripts/install-deps.sh installs libdsk4-dev)";
}

// Never reached: every test that reads with libdsk first asks whether it is there.
void expectLibdskReads(const std::string&, DiskModel) { FAIL() << libdskMissing(); }

#endif

TEST(ImdLibdsk, readsTheDemoDiskAsWritten) {
    NEEDS_TOOL(libdskMissing());
    TemporaryFolder folder;
    const std::string path = folder.file("demo.imd");
    const D88Image demo(demoDisk, readFileBytes(demoDisk));
    const std::vector<std::uint8_t> imd = encodeImd(demo.disk(), imdHeaderLine(0) + "demo disk\r\n");
    writeFileBytes(path, imd);
    expectLibdskReads(path, demo.disk());

    const auto types = recordTypes(imd);
    ASSERT_EQ(types.size(), 4004u);
    EXPECT_EQ(types.at({1, 0, 1}), 1);
    EXPECT_EQ(types.at({1, 0, 2}), 3);
    EXPECT_EQ(types.at({1, 0, 3}), 5);
    EXPECT_EQ(types.at({1, 0, 4}), 2);
    EXPECT_EQ(types.at({76, 1, 26}), 2);
}

TEST(ImdLibdsk, readsWhatTheDriveWroteIntoTheFile) {
    NEEDS_TOOL(libdskMissing());
    TemporaryFolder folder;
    const std::string path = folder.file("disk.imd");
    DiskModel disk = formattedN5200Disk(0x40);
    disk.sector(1, 0, 3)->status = 0xB0;
    disk.sector(2, 1, 4)->deleted = true;
    writeFileBytes(path, encodeImd(disk, imdHeaderLine(0)));

    ImageDiskBios bios;
    bios.insert(0, openDriveImage(path, OpenOptions{.keepBackup = false}));
    struct Write {
        std::uint8_t command;
        unsigned cylinder, head, record;
        bool uniform;
    };
    // Packed sectors unpacked, one kept packed, a deleted mark set and one
    // taken away, a data error written over, and the FM track.
    for (const Write& w : {Write{0x55, 1, 0, 1, false}, Write{0x59, 1, 0, 2, false}, Write{0x55, 1, 0, 3, false},
                           Write{0x55, 2, 1, 4, true}, Write{0x59, 40, 1, 26, true}, Write{0x15, 0, 0, 7, false},
                           Write{0x55, 76, 1, 26, false}}) {
        const bool fm = w.cylinder == 0 && w.head == 0;
        std::vector<std::uint8_t> data(fm ? 128 : 256, 0x40);
        if (!w.uniform) data = sectorPattern(w.cylinder, w.head, w.record, data.size());
        ASSERT_EQ(bios.call(sectorCall(w.command, w.cylinder, w.head, w.record, data)), 0x00);
        SectorRecord& sector = *disk.sector(w.cylinder, w.head, w.record);
        sector.data = data;
        sector.deleted = w.command == 0x59;
        sector.status = biosResult::ok;
    }
    expectLibdskReads(path, disk);

    const auto types = recordTypes(readFileBytes(path));
    ASSERT_EQ(types.size(), 4004u);
    EXPECT_EQ(types.at({1, 0, 1}), 1);
    EXPECT_EQ(types.at({1, 0, 2}), 3);
    EXPECT_EQ(types.at({1, 0, 3}), 1);
    EXPECT_EQ(types.at({2, 1, 4}), 2);
    EXPECT_EQ(types.at({40, 1, 26}), 4);
    EXPECT_EQ(types.at({0, 0, 7}), 1);
    EXPECT_EQ(types.at({76, 1, 26}), 1);
    EXPECT_EQ(types.at({1, 0, 4}), 2);
}

}  // namespace
