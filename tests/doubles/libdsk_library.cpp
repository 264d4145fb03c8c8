/*
 * Loads libdsk at run time and uses it to read single sectors and to write whole disk models. The
 * helpers call through the function pointers of one shared LibdskLibrary without checking them, so
 * libdskMissing has to be asked first. Built without N52FD_HAVE_LIBDSK, libdskMissing alone
 * remains and reports the header as missing.
 */
#include "doubles/libdsk_library.h"

#include <dlfcn.h>

#ifdef N52FD_HAVE_LIBDSK

// Loaded on the first call; later calls get the same object, even if loading failed.
const LibdskLibrary& LibdskLibrary::get() {
    static const LibdskLibrary library;
    return library;
}

// Failure is kept as text in error and not thrown, so the object exists either way.
LibdskLibrary::LibdskLibrary() {
    handle = dlopen("libdsk.so.4", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : "dlopen failed";
        return;
    }
    // The pointer type comes from the member passed in, so the cast fits its declaration. Every
    // name is looked up even after a miss, and error keeps the last one missing.
    auto find = [this](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
        if (function == nullptr) error = std::string("libdsk.so.4 lacks ") + name;
    };
    find(open, "dsk_open");
    find(create, "dsk_creat");
    find(close, "dsk_close");
    find(xread, "dsk_xread");
    find(xwrite, "dsk_xwrite");
    find(pformat, "dsk_pformat");
    find(setComment, "dsk_set_comment");
}

bool LibdskLibrary::loaded() const { return error.empty(); }

// Fields not set here are zero. The 26 sectors are a default that libdskWriteDisk replaces with
// the track's own count.
DSK_GEOMETRY libdskTrackGeometry(unsigned cylinders, Recording recording, unsigned sizeCode) {
    DSK_GEOMETRY geometry{};
    geometry.dg_sidedness = SIDES_ALT;
    geometry.dg_cylinders = cylinders;
    geometry.dg_heads = 2;
    geometry.dg_sectors = 26;
    geometry.dg_secbase = 1;
    geometry.dg_secsize = std::size_t{128} << sizeCode;
    geometry.dg_datarate = RATE_HD;
    geometry.dg_fm = recording == Recording::Fm ? RECMODE_FM : RECMODE_MFM;
    geometry.dg_rwgap = recording == Recording::Fm ? 0x07 : 0x0E;
    geometry.dg_fmtgap = recording == Recording::Fm ? 0x1B : 0x36;
    geometry.dg_nomulti = 1;
    geometry.dg_noskip = 1;
    return geometry;
}

LibdskRead libdskReadSector(DSK_PDRIVER drive, unsigned cylinders, unsigned cylinder, unsigned head,
                            const SectorRecord& sector) {
    const LibdskLibrary& dsk = LibdskLibrary::get();
    const DSK_GEOMETRY geometry = libdskTrackGeometry(cylinders, sector.recording, sector.sizeCode);
    LibdskRead read;
    // Bytes the library does not fill stay 0xEE. The result code is passed on unjudged.
    read.data.assign(geometry.dg_secsize, 0xEE);
    int deleted = 0;
    // The first cylinder and head say where to read, the second pair what the sector's ID must
    // hold; they may differ.
    read.result = dsk.xread(drive, &geometry, read.data.data(), cylinder, head, sector.cylinder, sector.head,
                            sector.record, geometry.dg_secsize, &deleted);
    read.deleted = deleted != 0;
    return read;
}

// Returns an empty string on success, otherwise the first failure, which also ends the loops.
// Every track within the model's cylinders and heads must exist, as its pointer is used unchecked.
std::string libdskWriteDisk(const std::string& path, const char* format, const DiskModel& disk,
                            const char* comment) {
    const LibdskLibrary& dsk = LibdskLibrary::get();
    DSK_PDRIVER drive = nullptr;
    if (dsk_err_t result = dsk.create(&drive, path.c_str(), format, nullptr); result != DSK_ERR_OK)
        return "dsk_creat: " + std::to_string(result);
    if (comment != nullptr) dsk.setComment(drive, comment);
    std::string failure;
    for (unsigned cylinder = 0; cylinder < disk.cylinders() && failure.empty(); ++cylinder) {
        for (unsigned head = 0; head < disk.heads() && failure.empty(); ++head) {
            const std::vector<SectorRecord>& sectors = disk.track(cylinder, head)->sectors;
            if (sectors.empty()) continue;
            // Recording and size come from the first sector, while each ID keeps its own size.
            DSK_GEOMETRY geometry =
                libdskTrackGeometry(disk.cylinders(), sectors.front().recording, sectors.front().sizeCode);
            std::vector<DSK_FORMAT> ids;
            for (const SectorRecord& sector : sectors)
                ids.push_back({sector.cylinder, sector.head, sector.record, std::size_t{128} << sector.sizeCode});
            geometry.dg_sectors = static_cast<dsk_psect_t>(ids.size());
            // Formatting lays down the IDs, so it has to come before the sectors are written.
            if (dsk_err_t result = dsk.pformat(drive, &geometry, cylinder, head, ids.data(), 0xE5);
                result != DSK_ERR_OK) {
                failure = "dsk_pformat " + std::to_string(cylinder) + "/" + std::to_string(head) + ": " +
                          std::to_string(result);
                break;
            }
            for (const SectorRecord& sector : sectors) {
                if (dsk_err_t result = dsk.xwrite(drive, &geometry, sector.data.data(), cylinder, head,
                                                  sector.cylinder, sector.head, sector.record, sector.data.size(),
                                                  sector.deleted ? 1 : 0);
                    result != DSK_ERR_OK) {
                    failure = "dsk_xwrite " + std::to_string(cylinder) + "/" + std::to_string(head) + "/" +
                              std::to_string(sector.record) + ": " + std::to_string(result);
                    break;
                }
            }
        }
    }
    // Closes even after a failure, but a close error does not replace an earlier one.
    if (dsk_err_t result = dsk.close(&drive); result != DSK_ERR_OK && failure.empty())
        failure = "dsk_close: " + std::to_string(result);
    return failure;
}

// An empty string means libdsk can be used.
std::string libdskMissing() {
    const LibdskLibrary& dsk = LibdskLibrary::get();
    if (!dsk.loaded())
        return "libdsk.so.4 cannot be used: " + dsk.failure() + " (scripts/install-deps.sh installs libdsk4-dev)";
    return {};
}

#else

std::string libdskMissing() { return "libdsk.h is missing: scripts/install-deps.sh installs libdsk4-dev"; }

#endif
