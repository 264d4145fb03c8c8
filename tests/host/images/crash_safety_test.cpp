#include "host/formats/d88_image.h"
#include "doubles/bios_calls.h"
#include "host/images/drive_image.h"
#include "host/images/image_disk_bios.h"
#include "host/files/image_error.h"
#include "host/image_fixtures.h"
#include "host/images/open_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The child writes the 52 sectors of cylinder 1 round and round, write n
// going to sector (n - 1) % 52: head 0 records 1-26, then head 1.
constexpr unsigned writtenSectors = 52;

struct Place {
    unsigned head;
    unsigned record;
};

Place placeOf(std::uint32_t write) {
    const unsigned index = (write - 1) % writtenSectors;
    return {index / 26, index % 26 + 1};
}

// Write n's 256 bytes: n itself in the first four, then bytes that follow
// from n, so a sector holding parts of two writes shows.
std::vector<std::uint8_t> bytesOfWrite(std::uint32_t write) {
    std::vector<std::uint8_t> data(256);
    for (std::size_t i = 0; i < 4; ++i) data[i] = static_cast<std::uint8_t>(write >> 8 * i);
    for (std::size_t i = 4; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(write * 31 + i * 7 + (i >> 3));
    return data;
}

std::uint32_t writeNumberIn(const std::vector<std::uint8_t>& data) {
    std::uint32_t write = 0;
    for (std::size_t i = 0; i < 4; ++i) write |= static_cast<std::uint32_t>(data[i]) << 8 * i;
    return write;
}

const std::vector<std::uint8_t>& dataOf(const DiskModel& disk, unsigned cylinder, unsigned head, unsigned record) {
    for (const SectorRecord& sector : disk.track(cylinder, head)->sectors)
        if (sector.record == record) return sector.data;
    throw std::out_of_range("no such sector");
}

// The child's whole life: the image opened as n52fd opens it, then one
// sector write after another through the disk BIOS until it is killed. A
// byte on progress tells the parent of every write done.
[[noreturn]] void writeUntilKilled(const std::string& path, int progress) {
    try {
        ImageDiskBios bios;
        bios.insert(0, openDriveImage(path, OpenOptions{}));
        for (std::uint32_t write = 1; write < 1'000'000; ++write) {
            const Place place = placeOf(write);
            std::vector<std::uint8_t> data = bytesOfWrite(write);
            if (bios.call(sectorCall(0x55, 1, place.head, place.record, data)) != 0x00) _exit(3);
            if (::write(progress, "w", 1) != 1) _exit(4);
        }
        _exit(0);
    } catch (...) {
        _exit(2);
    }
}

class CrashSafety : public ::testing::Test {
protected:
    // The folder as a round starts: the image alone, as it was made.
    void freshImage() {
        for (const std::string& name : folder.names()) std::filesystem::remove(folder.file(name));
        writeFileBytes(path, original);
    }

    // One sector written by a run of its own, to the image as it stands.
    void writeOnce() {
        ImageDiskBios bios;
        bios.insert(0, openDriveImage(path, OpenOptions{}));
        std::vector<std::uint8_t> data = bytesOfWrite(1);
        BiosCall call;
        call.command = 0x55;
        call.unit = 0x90;
        call.length = 256;
        call.sizeCode = 1;
        call.cylinder = 1;
        call.sector = 1;
        call.buffer = data.data();
        EXPECT_EQ(bios.call(call), 0x00) << bios.lastHostError();
    }

    // What the image holds after a kill: it opens, keeps its size, and is
    // the image after some number of whole writes, which is returned.
    std::uint32_t expectWholeWrites() {
        const std::vector<std::uint8_t> file = readFileBytes(path);
        EXPECT_EQ(file.size(), original.size()) << "the image was cut short";

        std::unique_ptr<DriveImage> image;
        try {
            image = openDriveImage(path, OpenOptions{});
        } catch (const ImageError& error) {
            ADD_FAILURE() << "the image no longer opens: " << error.what();
            return 0;
        }
        const DiskModel& disk = image->disk();

        // Each written sector holds its first contents or exactly one write meant for it.
        std::vector<std::uint32_t> found(writtenSectors, 0);
        std::uint32_t last = 0;
        for (unsigned index = 0; index < writtenSectors; ++index) {
            const Place place{index / 26, index % 26 + 1};
            const std::vector<std::uint8_t>& data = dataOf(disk, 1, place.head, place.record);
            if (data == dataOf(before, 1, place.head, place.record)) continue;
            const std::uint32_t write = writeNumberIn(data);
            EXPECT_TRUE(write >= 1 && (write - 1) % writtenSectors == index && data == bytesOfWrite(write))
                << "head " << place.head << " sector " << place.record << " holds a mix of writes";
            found[index] = write;
            last = std::max(last, write);
        }
        // And together they are the disk after writes 1 to last, nothing of a later one.
        for (unsigned index = 0; index < writtenSectors; ++index) {
            const std::uint32_t expected = last > index ? last - (last - 1 - index) % writtenSectors : 0;
            EXPECT_EQ(found[index], expected) << "sector index " << index << " after " << last << " writes";
        }
        // Nothing else on the disk changed.
        for (unsigned head = 0; head < 2; ++head)
            for (unsigned record = 1; record <= 26; ++record)
                EXPECT_EQ(dataOf(disk, 0, head, record), dataOf(before, 0, head, record));

        // The image as it was before the run, once the first write has kept it.
        if (std::filesystem::exists(path + ".orig")) {
            EXPECT_TRUE(readFileBytes(path + ".orig") == original);
        }
        return last;
    }

    TemporaryFolder folder;
    std::string path = folder.file("disk.d88");
    DiskModel before = smallN5200Disk(2);
    std::vector<std::uint8_t> original = encodeD88(before);
};

}  // namespace

TEST_F(CrashSafety, aKilledWriterLeavesTheOldOrTheNewImageOfEverySector) {
    std::mt19937 random(20240611);
    // How many writes to let through before the kill, and where in the next
    // one it lands, as a share of how long the writes took so far.
    std::uniform_int_distribution<int> writesBefore(0, 8);
    std::uniform_real_distribution<double> intoTheWrite(0.0, 1.2);
    // Bounded by count; the deadline only keeps a machine whose syncs crawl
    // under other load from taking minutes (60 rounds take about a second idle).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);

    int rounds = 0;
    int roundsWithWrites = 0;
    int roundsCutInsideAWrite = 0;
    std::uint32_t mostWrites = 0;
    // A write as this machine does it; taken from the rounds as they go.
    double writeMicroseconds = 2000;
    while (rounds < 60 && std::chrono::steady_clock::now() < deadline) {
        freshImage();
        int progress[2];
        ASSERT_EQ(pipe(progress), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(progress[0]);
            writeUntilKilled(path, progress[1]);
        }
        ::close(progress[1]);

        const int before = writesBefore(random);
        auto last = std::chrono::steady_clock::now();
        for (int done = 0; done < before; ++done) {
            char byte;
            if (::read(progress[0], &byte, 1) != 1) break;
            const auto now = std::chrono::steady_clock::now();
            if (done > 0) {
                const double took = std::chrono::duration<double, std::micro>(now - last).count();
                writeMicroseconds = 0.8 * writeMicroseconds + 0.2 * took;
            }
            last = now;
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(static_cast<long>(intoTheWrite(random) * writeMicroseconds)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ::close(progress[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer ended by itself with status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        ++rounds;

        SCOPED_TRACE("round " + std::to_string(rounds));
        // A temporary file beside the image: the kill came between its making and the rename.
        for (const std::string& name : folder.names())
            if (name.find(".n52fd-") != std::string::npos) ++roundsCutInsideAWrite;
        const std::uint32_t writes = expectWholeWrites();
        if (HasFailure()) return;
        if (writes > 0) ++roundsWithWrites;
        mostWrites = std::max(mostWrites, writes);
        // Opening the image to read it cleared nothing; the next run that
        // writes it clears what the killed writer left.
        const std::size_t left = folder.names().size();
        writeOnce();
        for (const std::string& name : folder.names())
            EXPECT_EQ(name.find(".n52fd-"), std::string::npos) << name << " (of " << left << " names before)";
    }
    std::printf("%d kills: %d after some writes (up to %u), %d inside a write; a write took %.0f us\n", rounds,
                roundsWithWrites, mostWrites, roundsCutInsideAWrite, writeMicroseconds);
    // Kills that all came before the first write, or all between writes, would have shown nothing.
    EXPECT_GE(rounds, 10);
    EXPECT_GT(roundsWithWrites, rounds / 2);
    EXPECT_GT(roundsCutInsideAWrite, 0);
}
