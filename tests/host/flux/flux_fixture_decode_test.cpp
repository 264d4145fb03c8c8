// The flux fixtures read through each container and decoded: they must give
// the disk source.d88 holds, sector by sector; and faults made in their flux
// must give the status a drive would.

#include "host/formats/d88_image.h"
#include "host/formats/flux_image.h"
#include "host/formats/hfe_image.h"
#include "host/formats/kryoflux_image.h"
#include "host/formats/scp_image.h"

#include "doubles/counting_image_file.h"
#include "host/flux_fixtures.h"
#include "host/files/image_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

const DiskModel& sourceDisk() {
    static const D88Image image(fluxFixturePath("source.d88"), fluxFixture("source.d88"));
    return image.disk();
}

std::string where(unsigned cylinder, unsigned head, unsigned record) {
    return std::to_string(cylinder) + "/" + std::to_string(head) + "/" + std::to_string(record);
}

// Every sector of the cylinders the image holds as source.d88 has it, ID,
// recording, mark, status and bytes; every other track empty.
void expectSourceDisk(const ImageFormat& image, unsigned heldCylinders) {
    const DiskModel& want = sourceDisk();
    const DiskModel& got = image.disk();
    ASSERT_GE(got.cylinders(), n5200::cylinders);
    for (unsigned cylinder = 0; cylinder < got.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < n5200::heads; ++head) {
            const std::vector<SectorRecord>& sectors = got.track(cylinder, head)->sectors;
            if (cylinder >= heldCylinders) {
                EXPECT_TRUE(sectors.empty()) << cylinder << "/" << head << " is not in the file";
                continue;
            }
            const std::vector<SectorRecord>& expected = want.track(cylinder, head)->sectors;
            ASSERT_EQ(sectors.size(), expected.size()) << cylinder << "/" << head;
            for (std::size_t at = 0; at < sectors.size(); ++at) {
                const SectorRecord& a = sectors[at];
                const SectorRecord& b = expected[at];
                SCOPED_TRACE(where(cylinder, head, b.record));
                EXPECT_EQ(a.cylinder, b.cylinder);
                EXPECT_EQ(a.head, b.head);
                EXPECT_EQ(a.record, b.record);
                EXPECT_EQ(a.sizeCode, b.sizeCode);
                EXPECT_EQ(a.recording, b.recording);
                EXPECT_EQ(a.deleted, b.deleted);
                EXPECT_EQ(int{a.readResult()}, int{b.readResult()});
                EXPECT_EQ(a.data, b.data);
            }
        }
    }
}

const SectorRecord& sourceSector(unsigned cylinder, unsigned head, unsigned record) {
    for (const SectorRecord& sector : sourceDisk().track(cylinder, head)->sectors)
        if (sector.record == record) return sector;
    throw std::out_of_range("no sector " + where(cylinder, head, record) + " in source.d88");
}

TEST(FluxFixtureDecode, theSourceDiskHoldsDeletedMarksToCompareWith) {
    // The comparisons below are only as strong as the disk: it must hold
    // both recordings and deleted sectors.
    EXPECT_TRUE(sourceSector(0, 0, 5).deleted);
    EXPECT_EQ(sourceSector(0, 0, 5).readResult(), 0x10);
    EXPECT_EQ(sourceSector(0, 0, 4).readResult(), 0x00);
    EXPECT_TRUE(sourceSector(1, 0, 2).deleted);
    EXPECT_TRUE(sourceSector(2, 1, 26).deleted);
    EXPECT_EQ(sourceSector(0, 0, 1).recording, Recording::Fm);
    EXPECT_EQ(sourceSector(0, 1, 1).recording, Recording::Mfm);
}

TEST(FluxFixtureDecode, scpGivesTheSourceDisk) {
    const CountingImageFile file(fluxFixturePath("source.scp"), fluxFixture("source.scp"));
    const std::unique_ptr<ImageFormat> image = readScp(file);
    EXPECT_EQ(image->name(), "SCP");
    EXPECT_FALSE(image->takesWrites());
    expectSourceDisk(*image, 3);
    // Three revolutions, each sector read good in all of them.
    const auto& flux = dynamic_cast<const FluxImage&>(*image);
    const DecodedTrack* track = flux.decodedTrack(1, 1);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->revolutions, 3u);
    for (const DecodedSector& sector : track->sectors) EXPECT_EQ(sector.merged.goodCopies, 3u);
}

TEST(FluxFixtureDecode, hfeOfBothVersionsGivesTheSourceDisk) {
    for (const char* name : {"source.hfe", "source-v3.hfe"}) {
        SCOPED_TRACE(name);
        const CountingImageFile file(fluxFixturePath(name), fluxFixture(name));
        const std::unique_ptr<ImageFormat> image = readHfe(file);
        EXPECT_EQ(image->name(), "HFE");
        EXPECT_FALSE(image->takesWrites());
        expectSourceDisk(*image, 3);
    }
}

TEST(FluxFixtureDecode, fullHfeGivesTheWholeSourceDisk) {
    const CountingImageFile file(fluxFixturePath("full.hfe"), fluxFixture("full.hfe"));
    expectSourceDisk(*readHfe(file), n5200::cylinders);
}

TEST(FluxFixtureDecode, kryofluxFromTheFolderOrATrackFileGivesTheSourceDisk) {
    const std::unique_ptr<ImageFormat> fromFolder = readKryoFluxSet(fluxFixturePath("kryoflux"));
    EXPECT_EQ(fromFolder->name(), "KryoFlux");
    EXPECT_FALSE(fromFolder->takesWrites());
    expectSourceDisk(*fromFolder, 3);

    const std::string trackFile = fluxFixturePath("kryoflux/track02.0.raw");
    const CountingImageFile file(trackFile, fluxFixture("kryoflux/track02.0.raw"));
    expectSourceDisk(*readKryoFlux(file), 3);
}

TEST(FluxFixtureDecode, aStreamFileNotNamedForItsTrackIsRefused) {
    const CountingImageFile file("/tmp/capture.raw", fluxFixture("kryoflux/track00.0.raw"));
    try {
        readKryoFlux(file);
        FAIL() << "no error";
    } catch (const ImageError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "/tmp/capture.raw: a KryoFlux stream file is named for its track, like track00.0.raw; this one is not");
    }
}

// A track's flux as cells of the recording's half bit (2 us for FM, 1 us
// for MFM), a 1 where the flux changes. Faults are written into the cells
// and the flux made again from them; the fixture's flux is steady to a
// tick, so nothing else changes.
struct CellTrack {
    double cellTicks = 0;
    std::vector<std::uint8_t> cells;
    std::vector<std::size_t> indexCells;  // the cell each index pulse came after

    CellTrack(const FluxTrackCapture& capture, double cellNanoseconds) {
        cellTicks = cellNanoseconds / capture.tickNanoseconds;
        std::size_t pulse = 0;
        for (std::size_t at = 0; at <= capture.intervals.size(); ++at) {
            for (; pulse < capture.indexAt.size() && capture.indexAt[pulse] == at; ++pulse) indexCells.push_back(cells.size());
            if (at == capture.intervals.size()) break;
            const auto count = std::max<long>(1, std::lround(capture.intervals[at] / cellTicks));
            cells.insert(cells.end(), static_cast<std::size_t>(count - 1), 0);
            cells.push_back(1);
        }
    }

    FluxTrackCapture capture(double tickNanoseconds) const {
        FluxTrackCapture made;
        made.tickNanoseconds = tickNanoseconds;
        std::size_t pulse = 0;
        std::size_t since = 0;
        for (std::size_t at = 0; at < cells.size(); ++at) {
            for (; pulse < indexCells.size() && indexCells[pulse] == at; ++pulse) made.indexAt.push_back(made.intervals.size());
            ++since;
            if (cells[at] == 0) continue;
            made.intervals.push_back(static_cast<std::uint32_t>(std::lround(static_cast<double>(since) * cellTicks)));
            since = 0;
        }
        for (; pulse < indexCells.size(); ++pulse) made.indexAt.push_back(made.intervals.size());
        return made;
    }

    std::uint16_t word(std::size_t at) const {
        std::uint16_t value = 0;
        for (std::size_t cell = at; cell < at + 16; ++cell) value = static_cast<std::uint16_t>(value << 1 | cells[cell]);
        return value;
    }
    // The data bits of the byte whose 16 cells start at at, clock first.
    std::uint8_t byteAt(std::size_t at) const {
        std::uint8_t value = 0;
        for (std::size_t bit = 0; bit < 8; ++bit) value = static_cast<std::uint8_t>(value << 1 | cells[at + 2 * bit + 1]);
        return value;
    }
    unsigned revolutionOf(std::size_t at) const {
        unsigned revolution = 0;
        while (revolution < indexCells.size() && indexCells[revolution] <= at) ++revolution;
        return revolution;  // 1 for the first whole turn
    }
};

// Where a sector's fields lie in the cells, in one revolution: each mark's
// first cell (the FM mark byte, or the first of the three MFM syncs).
struct SectorPlace {
    std::size_t idMark = 0;
    std::size_t idBytes = 0;  // C H R N CRC CRC
    std::size_t dataMark = 0;
    std::size_t dataBytes = 0;
};

std::vector<std::pair<unsigned, SectorPlace>> sectorPlaces(const CellTrack& track, Recording recording, unsigned record) {
    std::vector<std::pair<unsigned, SectorPlace>> places;
    const std::size_t markCells = recording == Recording::Fm ? 16 : 64;
    auto markAt = [&](std::size_t at) -> int {
        if (recording == Recording::Fm) {
            const std::uint16_t word = track.word(at);
            return word == 0xF57E ? 0xFE : (word == 0xF56F || word == 0xF56A) ? 0xFB : 0;
        }
        if (track.word(at) != 0x4489 || track.word(at + 16) != 0x4489 || track.word(at + 32) != 0x4489) return 0;
        const std::uint8_t mark = track.byteAt(at + 48);
        return mark == 0xFE ? 0xFE : (mark == 0xFB || mark == 0xF8) ? 0xFB : 0;
    };
    std::optional<SectorPlace> open;
    for (std::size_t at = 0; at + markCells + 16 * 8 < track.cells.size(); ++at) {
        const int mark = markAt(at);
        if (mark == 0xFE) {
            SectorPlace place;
            place.idMark = at;
            place.idBytes = at + markCells;
            open = track.byteAt(place.idBytes + 2 * 16) == record ? std::optional<SectorPlace>(place) : std::nullopt;
            at += markCells - 1;
        } else if (mark == 0xFB && open) {
            open->dataMark = at;
            open->dataBytes = at + markCells;
            places.emplace_back(track.revolutionOf(at), *open);
            open.reset();
            at += markCells - 1;
        }
    }
    return places;
}

// Moves the first flux change at or after at, a byte's first cell, one
// cell later, where that leaves the changes around it apart: the bits there
// read differently. In FM a clock change moves into its empty data cell.
void shiftTransition(CellTrack& track, std::size_t at, Recording recording) {
    const bool fm = recording == Recording::Fm;
    for (; at + 3 < track.cells.size(); at += fm ? 2 : 1) {
        if (track.cells[at] == 1 && track.cells[at + 1] == 0 && (fm || track.cells[at + 2] == 0)) {
            track.cells[at] = 0;
            track.cells[at + 1] = 1;
            return;
        }
    }
}

// Writes 00 bytes over the cells from..to: clock changes only.
void zeroBytes(CellTrack& track, std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to; ++at) track.cells[at] = (at - from) % 2 == 0 ? 1 : 0;
}

// The fixture's source with one track's flux changed.
class ChangedSource : public FluxSource {
public:
    ChangedSource(std::unique_ptr<FluxSource> source, unsigned cylinder, unsigned head,
                  std::function<FluxTrackCapture(const FluxTrackCapture&)> change)
        : base(std::move(source)), changedCylinder(cylinder), changedHead(head), change(std::move(change)) {}

    std::string_view formatName() const override { return base->formatName(); }
    unsigned cylinders() const override { return base->cylinders(); }
    unsigned heads() const override { return base->heads(); }
    std::optional<FluxTrackCapture> track(unsigned cylinder, unsigned head) const override {
        std::optional<FluxTrackCapture> capture = base->track(cylinder, head);
        if (capture && cylinder == changedCylinder && head == changedHead) return change(*capture);
        return capture;
    }

private:
    std::unique_ptr<FluxSource> base;
    unsigned changedCylinder;
    unsigned changedHead;
    std::function<FluxTrackCapture(const FluxTrackCapture&)> change;
};

enum class Fault {
    dataInOneRevolution,         // one copy of three bad
    dataInAllRevolutions,        // the same bits wrong in every copy
    twoBitsInAllRevolutions,     // two bits wrong, the same in every copy
    dataInEachRevolutionApart,   // every copy bad, each at another byte
    noDataMark,
    idCrc,
    noIdMark,
};

struct FaultCase {
    const char* what;
    unsigned cylinder, head, record;
    Fault fault;
    std::uint8_t status;
    bool dataAsSource;  // the bytes read are the sector's true bytes
};

class FluxFixtureFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FluxFixtureFault, givesTheStatusTheRulesSay) {
    const FaultCase& test = GetParam();
    const Recording recording = n5200::isFmTrack(test.cylinder, test.head) ? Recording::Fm : Recording::Mfm;
    const CountingImageFile file(fluxFixturePath("source.scp"), fluxFixture("source.scp"));
    unsigned placesFound = 0;
    auto change = [&](const FluxTrackCapture& capture) {
        CellTrack cells(capture, recording == Recording::Fm ? 2000.0 : 1000.0);
        const auto places = sectorPlaces(cells, recording, test.record);
        placesFound = static_cast<unsigned>(places.size());
        for (const auto& [revolution, place] : places) {
            switch (test.fault) {
            case Fault::dataInOneRevolution:
                if (revolution == 2) shiftTransition(cells, place.dataBytes + 16 * 40, recording);
                break;
            case Fault::dataInAllRevolutions:
                shiftTransition(cells, place.dataBytes + 16 * 40, recording);
                break;
            case Fault::twoBitsInAllRevolutions:
                shiftTransition(cells, place.dataBytes + 16 * 40, recording);
                shiftTransition(cells, place.dataBytes + 16 * 90, recording);
                break;
            case Fault::dataInEachRevolutionApart:
                shiftTransition(cells, place.dataBytes + 16 * (10 + 30 * revolution), recording);
                break;
            case Fault::noDataMark:
                zeroBytes(cells, place.dataMark, place.dataBytes);
                break;
            case Fault::idCrc:
                shiftTransition(cells, place.idBytes + 16 * 4, recording);
                break;
            case Fault::noIdMark:
                zeroBytes(cells, place.idMark, place.idBytes);
                break;
            }
        }
        return cells.capture(capture.tickNanoseconds);
    };
    const FluxImage image(file.path(), std::make_unique<ChangedSource>(std::make_unique<ScpFluxSource>(file),
                                                                      test.cylinder, test.head, change));
    // The sector is found in each of the three revolutions before it is changed.
    EXPECT_EQ(placesFound, 3u);

    const DiskModel& want = sourceDisk();
    const std::vector<SectorRecord>& sectors = image.disk().track(test.cylinder, test.head)->sectors;
    const std::vector<SectorRecord>& expected = want.track(test.cylinder, test.head)->sectors;
    bool seen = false;
    for (const SectorRecord& sector : sectors) {
        const SectorRecord* truth = nullptr;
        for (const SectorRecord& candidate : expected)
            if (candidate.record == sector.record) truth = &candidate;
        ASSERT_NE(truth, nullptr) << "a sector R=" << int{sector.record} << " the disk does not have";
        if (sector.record != test.record) {
            // Every other sector as it was.
            EXPECT_EQ(int{sector.readResult()}, int{truth->readResult()}) << where(test.cylinder, test.head, sector.record);
            EXPECT_EQ(sector.data, truth->data) << where(test.cylinder, test.head, sector.record);
            continue;
        }
        seen = true;
        EXPECT_EQ(int{sector.readResult()}, int{test.status});
        if (test.dataAsSource) {
            EXPECT_EQ(sector.data, truth->data);
        }
        // A data CRC error hands back the bytes read, wrong as they are.
        if (test.status == 0xB0) {
            EXPECT_NE(sector.data, truth->data);
        }
    }
    // A sector never found leaves the track one short; every other fault keeps it.
    if (test.status == 0xC0) {
        EXPECT_TRUE(!seen || sectors.size() == expected.size());
        EXPECT_LE(sectors.size(), expected.size());
    } else {
        EXPECT_TRUE(seen);
        EXPECT_EQ(sectors.size(), expected.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    ChangedFlux, FluxFixtureFault,
    ::testing::Values(
        FaultCase{"mfmOneBadRevolutionOfThree", 1, 1, 7, Fault::dataInOneRevolution, 0x00, true},
        FaultCase{"fmOneBadRevolutionOfThree", 0, 0, 9, Fault::dataInOneRevolution, 0x00, true},
        FaultCase{"deletedOneBadRevolutionOfThree", 1, 0, 2, Fault::dataInOneRevolution, 0x10, true},
        FaultCase{"mfmBadInEveryRevolution", 1, 1, 7, Fault::dataInAllRevolutions, 0xB0, false},
        // In FM the transition moved leaves its clock cell empty beside the
        // bit it spoils: the CRC's syndrome names that bit, and it is put right.
        FaultCase{"fmOneBitBadInEveryRevolutionIsRepaired", 0, 0, 9, Fault::dataInAllRevolutions, 0x00, true},
        FaultCase{"fmBadInEveryRevolution", 0, 0, 9, Fault::twoBitsInAllRevolutions, 0xB0, false},
        // Each copy wrong at another byte: their byte-wise majority is right.
        FaultCase{"mfmMajorityOfBadCopies", 2, 0, 13, Fault::dataInEachRevolutionApart, 0x00, true},
        FaultCase{"mfmNoDataMark", 1, 1, 20, Fault::noDataMark, 0xF0, false},
        FaultCase{"fmNoDataMark", 0, 0, 20, Fault::noDataMark, 0xF0, false},
        FaultCase{"mfmDamagedIdCrc", 2, 1, 3, Fault::idCrc, 0xA0, false},
        FaultCase{"mfmNoIdMark", 2, 1, 3, Fault::noIdMark, 0xC0, false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.what); });

}  // namespace
