// Any bytes as an image file, opened as n52fd opens it: the format is told
// from the contents, a file of no format or a malformed one gives
// ImageError. An image that opens answers every sector of the N5200 disk
// the way the viewer asks for it, takes a sector write, and opens again
// afterwards with that sector as written.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

#include "disk/disk_bios.h"
#include "fuzz/image_round_trip.h"
#include "host/images/drive_image.h"
#include "host/images/image_disk_bios.h"
#include "host/files/image_error.h"
#include "host/images/open_image.h"

namespace {

std::string folderPath;
std::string imagePath;

void writeFile(const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(imagePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fuzzCheck::broken("cannot write the scratch image");
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(fd, data + done, size - done);
        if (written <= 0) fuzzCheck::broken("cannot write the scratch image");
        done += static_cast<std::size_t>(written);
    }
    ::close(fd);
}

// One request as the viewer makes it: FM with 128-byte sectors on cylinder
// 0 head 0, MFM with 256-byte sectors everywhere else. The buffer is the
// viewer's 256 bytes, no more, so a transfer past it shows.
std::uint8_t request(ImageDiskBios& bios, std::uint8_t operation, unsigned cylinder, unsigned head, unsigned sector,
                     std::uint8_t* buffer) {
    BiosCall call;
    const bool fm = cylinder == 0 && head == 0;
    call.command = static_cast<std::uint8_t>(operation | (fm ? 0x10 : 0x50));
    call.unit = 0x90;
    call.length = fm ? 128 : 256;
    call.sizeCode = fm ? 0 : 1;
    call.cylinder = static_cast<std::uint8_t>(cylinder);
    call.head = static_cast<std::uint8_t>(head);
    call.sector = static_cast<std::uint8_t>(sector);
    call.buffer = buffer;
    return bios.call(call);
}

bool isRead(std::uint8_t result) { return result == biosResult::ok || result == biosResult::controlMark; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/n52fd-fuzz-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) fuzzCheck::broken("cannot make a scratch folder");
    folderPath = folder;
    imagePath = folder + "/image";
    std::atexit([] {
        ::unlink(imagePath.c_str());
        ::rmdir(folderPath.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeFile(data, size);
    ImageDiskBios bios;
    try {
        bios.insert(0, openDriveImage(imagePath, OpenOptions{.keepBackup = false}));
    } catch (const ImageError&) {
        return 0;
    }

    const auto buffer = std::make_unique<std::uint8_t[]>(256);
    unsigned found[3] = {0, 0, 0};
    bool anyRead = false;
    for (unsigned cylinder = 0; cylinder < 77; ++cylinder) {
        for (unsigned head = 0; head < 2; ++head) {
            for (unsigned sector = 1; sector <= 26; ++sector) {
                const std::uint8_t result = request(bios, biosOperation::readData, cylinder, head, sector, buffer.get());
                request(bios, biosOperation::readDiagnostic, cylinder, head, sector, buffer.get());
                if (isRead(result) && !anyRead) {
                    anyRead = true;
                    found[0] = cylinder;
                    found[1] = head;
                    found[2] = sector;
                }
            }
        }
    }
    if (!anyRead) return 0;

    // The first sector that reads, written with bytes of the input's choosing.
    const unsigned cylinder = found[0];
    const unsigned head = found[1];
    const unsigned sector = found[2];
    const std::uint8_t fill = size > 0 ? data[size - 1] : 0;
    const auto written = std::make_unique<std::uint8_t[]>(256);
    for (unsigned i = 0; i < 256; ++i) written[i] = static_cast<std::uint8_t>(fill + i);
    const std::uint8_t operation = (fill & 1) != 0 ? biosOperation::writeDeletedData : biosOperation::writeData;
    const std::uint8_t result = request(bios, operation, cylinder, head, sector, written.get());
    if (result == biosResult::notWritable) return 0;
    // A raw image cannot hold the deleted mark and says so.
    if (result == biosResult::equipmentCheck && operation == biosOperation::writeDeletedData &&
        !bios.lastHostError().empty())
        return 0;
    if (result != biosResult::ok) fuzzCheck::broken("a write to a sector that reads was refused");

    const unsigned length = cylinder == 0 && head == 0 ? 128 : 256;
    auto expectWritten = [&](ImageDiskBios& disk) {
        const std::uint8_t read = request(disk, biosOperation::readData, cylinder, head, sector, buffer.get());
        const std::uint8_t mark = operation == biosOperation::writeDeletedData ? biosResult::controlMark : 0x00;
        if (read != mark) fuzzCheck::broken("the written sector does not read back with its mark");
        // The sector the controller finds first; one shorter than the request gave only what it holds.
        const Recording recording = length == 128 ? Recording::Fm : Recording::Mfm;
        std::size_t held = 0;
        for (const SectorRecord& record : disk.image(0)->disk().track(cylinder, head)->sectors) {
            if (record.recording == recording && record.cylinder == cylinder && record.head == head &&
                record.record == sector && record.sizeCode == (length == 128 ? 0 : 1)) {
                held = std::min<std::size_t>(length, record.data.size());
                break;
            }
        }
        if (std::memcmp(buffer.get(), written.get(), held) != 0)
            fuzzCheck::broken("the written sector does not read back as written");
    };
    expectWritten(bios);

    // Let go of the file, and open what the write left.
    bios.insert(0, nullptr);
    try {
        bios.insert(0, openDriveImage(imagePath, OpenOptions{.keepBackup = false}));
    } catch (const ImageError&) {
        fuzzCheck::broken("the image no longer opens after a sector write");
    }
    expectWritten(bios);
    return 0;
}
