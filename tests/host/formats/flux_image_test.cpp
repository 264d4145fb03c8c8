/*
 * Checks how FluxImage turns captured flux back into sectors. Most tests build a disk model, have
 * EncodedFluxSource make flux from it with chosen speed errors, jitter or faults, and compare the
 * decoded disk with the model through differences. Others check the interval bounds that real SCP,
 * HFE and KryoFlux sources announce, the refusal of writes and the passing on of a source's error.
 * The last one sends the same BIOS calls to a flux image and to a D88 of the same disk and expects
 * equal answers.
 */
#include "host/formats/flux_image.h"

#include "doubles/counting_image_file.h"
#include "doubles/flux_encoder.h"
#include "host/flux_fixtures.h"
#include "host/formats/d88_image.h"
#include "host/formats/hfe_image.h"
#include "host/formats/kryoflux_image.h"
#include "host/formats/scp_image.h"
#include "host/images/drive_image.h"
#include "host/images/image_disk_bios.h"
#include "host/files/image_error.h"
#include "host/image_fixtures.h"
#include "host/images/open_image.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <string>

namespace {

constexpr std::uint8_t statusIdError = 0xA0;
constexpr std::uint8_t statusDataError = 0xB0;
constexpr std::uint8_t statusNotFound = 0xC0;
constexpr std::uint8_t statusNoDataMark = 0xF0;

// Repeats the pattern from its start until size is reached, cutting the last round short if
// needed: ten bytes fill 256 as 25 rounds and six bytes over. The pattern must not be empty, since
// the index is taken modulo its length.
std::vector<std::uint8_t> repeated(std::size_t size, std::vector<std::uint8_t> pattern) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = pattern[i % pattern.size()];
    return data;
}

// A disk of the given cylinders whose sectors hold random bytes, and on
// cylinder 0 the bytes of every mark and gap as data.
DiskModel markBytesDisk(unsigned cylinders, std::uint32_t seed = 5) {
    // Needs at least one cylinder, because the special sectors below are set on cylinder 0 without
    // a check.
    DiskModel disk(cylinders, n5200::heads);
    const DiskModel full = formattedN5200Disk(0x00);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(seed);
    for (unsigned cylinder = 0; cylinder < cylinders; ++cylinder)
        for (unsigned head = 0; head < n5200::heads; ++head) {
            TrackRecord& track = *disk.track(cylinder, head);
            // The formatted disk supplies the layout, meaning IDs, recording and sector sizes;
            // only the data is then replaced. The special patterns must come after this loop or
            // the random bytes would overwrite them.
            track = *full.track(cylinder, head);
            for (SectorRecord& sector : track.sectors)
                for (std::uint8_t& byte : sector.data) byte = static_cast<std::uint8_t>(random());
        }
    // FE, FB, F8 and FC are also the values of the FM address marks. As data they have ordinary
    // clock bits, which is all that tells them from real marks.
    disk.sector(0, 0, 3)->data = repeated(128, {0xFE, 0xFB, 0xF8, 0xFC});
    disk.sector(0, 0, 4)->data = repeated(128, {0xFF});
    disk.sector(0, 0, 5)->deleted = true;
    disk.sector(0, 1, 2)->data = repeated(256, {0xA1});
    disk.sector(0, 1, 3)->data = repeated(256, {0xFE, 0xFB, 0xF8, 0xC2});
    disk.sector(0, 1, 4)->data = repeated(256, {0x4E});
    disk.sector(0, 1, 5)->data = repeated(256, {0x00});
    // Has the shape of an MFM ID field: three A1 bytes, FE, then 0, 1, 7, 1 as cylinder, head,
    // record and size code. A decoder that took these bytes for marks would find a false sector 7.
    disk.sector(0, 1, 6)->data = repeated(256, {0xA1, 0xA1, 0xA1, 0xFE, 0x00, 0x01, 0x07, 0x01, 0xCD, 0x3C});
    if (cylinders > 1) {
        disk.sector(1, 0, 2)->deleted = true;
    }
    return disk;
}

// Where what the flux gave differs from the disk it was made of, sector by
// sector, status and mark included; empty when it is the same.
std::string differences(const DiskModel& decoded, const DiskModel& written) {
    std::string text;
    for (unsigned cylinder = 0; cylinder < written.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < written.heads(); ++head) {
            const std::string track = std::to_string(cylinder) + "/" + std::to_string(head);
            // The decoded disk must have a track for each cylinder and head of the written one, as
            // the pointer is used unchecked. Cylinders it has beyond those are not compared.
            const std::vector<SectorRecord>& got = decoded.track(cylinder, head)->sectors;
            std::vector<SectorRecord> want;
            // A sector with this status is one the drive never finds, so the decoded track is
            // expected to leave it out.
            for (const SectorRecord& sector : written.track(cylinder, head)->sectors)
                if (sector.status != statusNotFound) want.push_back(sector);
            if (got.size() != want.size())
                text += track + ": " + std::to_string(got.size()) + " sectors, not " + std::to_string(want.size()) + "\n";
            // Sectors are paired by position, not by record number. One missing in the middle
            // therefore also shows as ID differences in those after it, next to the line about the
            // count.
            for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
                const std::string name = track + "/" + std::to_string(want[i].record) + ": ";
                if (got[i].cylinder != want[i].cylinder || got[i].head != want[i].head ||
                    got[i].record != want[i].record || got[i].sizeCode != want[i].sizeCode)
                    text += name + "ID R" + std::to_string(got[i].record) + "\n";
                if (got[i].recording != want[i].recording) text += name + "recording\n";
                if (got[i].status != want[i].status)
                    text += name + "status " + std::to_string(got[i].status) + ", not " +
                            std::to_string(want[i].status) + "\n";
                if (got[i].deleted != want[i].deleted) text += name + "mark\n";
                if (got[i].data != want[i].data) text += name + "data\n";
            }
        }
    }
    return text;
}

// Gives an image that holds its own source. The adjustment has to run before the source is moved
// into the image, since the caller cannot reach it afterwards. The name disk.scp is what the error
// texts in the tests begin with.
std::unique_ptr<FluxImage> fluxImageOf(const DiskModel& disk, const FluxEncoding& encoding,
                                       const std::function<void(EncodedFluxSource&)>& adjust = {}) {
    auto source = std::make_unique<EncodedFluxSource>(disk, encoding);
    if (adjust) adjust(*source);
    return std::make_unique<FluxImage>("disk.scp", std::move(source));
}

// A decoded sector: the disk's sector and how it was decoded.
struct Decoded {
    const SectorRecord& sector;
    const DecodedSector& decoding;
};

// Relies on the disk's sectors and the decoded track's sectors being in the same order, so that
// one index serves both. The first sector with the record number wins, and a missing one throws,
// which fails the test. The track must have been captured, because its pointer is not checked.
Decoded decodedSector(const FluxImage& image, unsigned cylinder, unsigned head, unsigned record) {
    const std::vector<SectorRecord>& sectors = image.disk().track(cylinder, head)->sectors;
    const DecodedTrack& track = *image.decodedTrack(cylinder, head);
    for (std::size_t at = 0; at < sectors.size(); ++at)
        if (sectors[at].record == record) return {sectors[at], track.sectors.at(at)};
    throw std::out_of_range("no such sector");
}

}  // namespace

// The readers of many tracks at once hold their memory to what each source
// says a track can give before its flux is read: never less than it gives.
TEST(FluxSources, sayBeforeReadingAtMostTheIntervalsATrackGives) {
    const CountingImageFile scpFile("source.scp", fluxFixture("source.scp"));
    const CountingImageFile hfeFile("source.hfe", fluxFixture("source.hfe"));
    const CountingImageFile hfe3File("source-v3.hfe", fluxFixture("source-v3.hfe"));
    const ScpFluxSource scp(scpFile);
    const HfeFluxSource hfe(hfeFile);
    const HfeFluxSource hfe3(hfe3File);
    const std::optional<KryoFluxSet> set = findKryoFluxSet(fluxFixturePath("kryoflux"));
    // Must be an ASSERT, since the set is dereferenced on the next line.
    ASSERT_TRUE(set.has_value());
    const KryoFluxSource kryoflux(*set);
    for (const FluxSource* source : std::initializer_list<const FluxSource*>{&scp, &hfe, &hfe3, &kryoflux}) {
        SCOPED_TRACE(std::string(source->formatName()));
        unsigned tracks = 0;
        // Goes one cylinder past the last on purpose: there the source must give no capture and
        // announce 0 intervals.
        for (unsigned cylinder = 0; cylinder <= source->cylinders(); ++cylinder) {
            for (unsigned head = 0; head < 2; ++head) {
                const std::optional<FluxTrackCapture> capture = source->track(cylinder, head);
                const std::size_t atMost = source->intervalsAtMost(cylinder, head);
                if (!capture) {
                    EXPECT_EQ(atMost, 0u) << cylinder << "/" << head;
                    continue;
                }
                ++tracks;
                // For a track of 1,000 intervals the announced bound must lie between 1,000 and
                // 8,008.
                EXPECT_GE(atMost, capture->intervals.size()) << cylinder << "/" << head;
                // Close to it, or the budget would keep the threads waiting for nothing.
                EXPECT_LE(atMost, 8 * capture->intervals.size() + 8) << cylinder << "/" << head;
            }
        }
        // Guards against a source that skips tracks, for which the zero check above would pass
        // just as well.
        EXPECT_EQ(tracks, 2 * source->cylinders());
    }
}

TEST(FluxImage, decodesAWholeDiskAsItWasWritten) {
    const DiskModel disk = markBytesDisk(n5200::cylinders);
    // One revolution, so that a sanitized build gets through it in time.
    FluxEncoding encoding;
    // Speed error and jitter are fractions: 3 per cent off speed, and 6 per cent of a cell.
    encoding.speedError = 0.03;
    encoding.jitter = 0.06;
    const auto image = fluxImageOf(disk, encoding);
    EXPECT_EQ(differences(image->disk(), disk), "");
    EXPECT_EQ(image->name(), "SCP");
    EXPECT_FALSE(image->takesWrites());
    const DecodedTrack* track = image->decodedTrack(0, 0);
    ASSERT_NE(track, nullptr);
    // Track 0 is the FM one and the last track MFM, so both recordings have to be recognised on
    // one disk.
    EXPECT_EQ(track->recording, Recording::Fm);
    EXPECT_EQ(track->revolutions, 1u);
    EXPECT_EQ(image->decodedTrack(76, 1)->recording, Recording::Mfm);
}

TEST(FluxImage, readsThroughTheNoiseOfARealDrive) {
    // Fast by several per cent, swinging twice a revolution, and a tenth of
    // a cell of jitter drawn afresh in each of three revolutions.
    struct Case {
        const char* what;
        double speedError, wobble, wobbleCycles, jitter;
    };
    const DiskModel disk = markBytesDisk(3, 9);
    // Four cases stress one disturbance each, so a failure points to its cause; the last combines
    // them at slightly lower strengths.
    for (const Case& c : {Case{"fast", 0.06, 0.0, 1, 0.05}, Case{"slow", -0.06, 0.0, 1, 0.05},
                          Case{"wobbling", 0.0, 0.04, 2, 0.05}, Case{"jitter", 0.0, 0.0, 1, 0.11},
                          Case{"everything", 0.05, 0.03, 3, 0.1}}) {
        SCOPED_TRACE(c.what);
        FluxEncoding encoding;
        encoding.revolutions = 3;
        encoding.speedError = c.speedError;
        encoding.wobble = c.wobble;
        encoding.wobbleCycles = c.wobbleCycles;
        encoding.jitter = c.jitter;
        // Keeps the jitter the same from run to run.
        encoding.seed = 77;
        EXPECT_EQ(differences(fluxImageOf(disk, encoding)->disk(), disk), "");
    }
}

struct FaultCase {
    const char* what;
    // Holds the kind, the record and the revolution it strikes, counted from 0; -1 strikes each
    // revolution.
    FluxFault fault;
    std::uint8_t wantStatus;
    unsigned wantGoodCopies;
};

class FluxImageFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FluxImageFault, givesTheStatusADriveWould) {
    const FaultCase& c = GetParam();
    DiskModel disk = markBytesDisk(2);
    FluxEncoding encoding;
    encoding.revolutions = 3;
    encoding.jitter = 0.04;
    FluxEncoding faulty = encoding;
    // Only the copy of the encoding used for cylinder 1 head 1 carries the fault, so the other
    // tracks have the same jitter but no damage.
    faulty.faults = {c.fault};
    const auto image =
        fluxImageOf(disk, encoding, [&](EncodedFluxSource& source) { source.setTrack(1, 1, faulty); });
    const Decoded decoded = decodedSector(*image, 1, 1, c.fault.record);
    const SectorRecord& sector = decoded.sector;
    EXPECT_EQ(sector.status, c.wantStatus);
    // Even a revolution with a damaged ID or no data mark must count as a copy of the sector.
    EXPECT_EQ(decoded.decoding.copies.size(), 3u);
    // With three revolutions, a fault in one leaves two good copies and status 0x00; a fault in
    // each leaves none, and the status has to name it.
    EXPECT_EQ(decoded.decoding.merged.goodCopies, c.wantGoodCopies);
    // Refers to the model's own sector, so the comparisons with it must come before the loop below
    // replaces that sector.
    const std::vector<std::uint8_t>& written = disk.sector(1, 1, c.fault.record)->data;
    // An ID error still gives the data as written. A missing data mark gives no bytes, while a
    // data error gives the full length with some of them wrong.
    switch (c.wantStatus) {
    case 0x00:
    case statusIdError: EXPECT_EQ(sector.data, written); break;
    case statusNoDataMark: EXPECT_TRUE(sector.data.empty()); break;
    default: EXPECT_EQ(sector.data.size(), written.size()); EXPECT_NE(sector.data, written);
    }
    // Every other sector is as written.
    for (SectorRecord& other : disk.track(1, 1)->sectors)
        if (other.record == c.fault.record) other = sector;
    EXPECT_EQ(differences(image->disk(), disk), "");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FluxImageFault,
    ::testing::Values(
        FaultCase{"badDataCrcInOneRevolution", {FluxFault::Kind::badDataCrc, 4, 1}, 0x00, 2},
        FaultCase{"badDataCrcInEveryRevolution", {FluxFault::Kind::badDataCrc, 4, -1}, statusDataError, 0},
        FaultCase{"dataMarkMissingInOneRevolution", {FluxFault::Kind::missingDataMark, 9, 0}, 0x00, 2},
        FaultCase{"dataMarkMissing", {FluxFault::Kind::missingDataMark, 9, -1}, statusNoDataMark, 0},
        FaultCase{"idDamagedInOneRevolution", {FluxFault::Kind::damagedId, 13, 2}, 0x00, 2},
        FaultCase{"idDamaged", {FluxFault::Kind::damagedId, 13, -1}, statusIdError, 0},
        FaultCase{"weakBits", {FluxFault::Kind::weakBits, 20, -1}, statusDataError, 0}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.what); });

TEST(FluxImage, readsFaultsWrittenOnTheDiskInEveryRevolution) {
    DiskModel disk = markBytesDisk(2);
    // These faults belong to the disk itself and so recur in each revolution; merging three of
    // them must not hide one.
    disk.sector(1, 0, 3)->status = statusDataError;
    disk.sector(1, 0, 4)->status = statusNoDataMark;
    // Nothing can be decoded without a data mark, so the expected sector has to be empty too.
    disk.sector(1, 0, 4)->data.clear();
    disk.sector(1, 0, 5)->status = statusIdError;
    disk.sector(1, 0, 6)->status = statusNotFound;
    disk.sector(1, 0, 7)->deleted = true;
    // A deleted mark and a data error together: the decoded sector must keep both.
    disk.sector(1, 0, 7)->status = statusDataError;
    disk.track(1, 1)->sectors.clear();
    FluxEncoding encoding;
    encoding.revolutions = 3;
    encoding.jitter = 0.05;
    const auto image = fluxImageOf(disk, encoding);
    EXPECT_EQ(differences(image->disk(), disk), "");
    // The track was captured but has no sectors, so it exists with no recording set. A track that
    // was never captured gives a null pointer instead.
    EXPECT_FALSE(image->decodedTrack(1, 1)->recording);
}

TEST(FluxImage, readsASectorWrittenAcrossTheIndexWhole) {
    const DiskModel disk = markBytesDisk(2);
    struct Case {
        const char* what;
        unsigned revolutions;
        bool repeats;
        double leadIn;
        unsigned wantCopies;
    };
    // Three revolutions cut at the index hold two places where the head of sector 26 meets its
    // tail, hence two copies. With a lead-in two revolutions are enough for two, and a single one
    // played round joins its own end to its start.
    for (const Case& c : {Case{"index-cued revolutions", 3, false, 0.0, 2}, Case{"captured from anywhere", 2, false, 0.3, 2},
                          Case{"one revolution played round", 1, true, 0.0, 1}}) {
        SCOPED_TRACE(c.what);
        FluxEncoding encoding;
        encoding.revolutions = c.revolutions;
        encoding.repeats = c.repeats;
        encoding.leadIn = c.leadIn;
        encoding.acrossIndex = 26;
        const auto image = fluxImageOf(disk, encoding);
        EXPECT_EQ(differences(image->disk(), disk), "");
        // Its head ends a revolution and its tail starts the next: the last
        // revolution's head has no tail.
        const Decoded sector = decodedSector(*image, 1, 0, 26);
        EXPECT_EQ(sector.decoding.copies.size(), c.wantCopies);
        // The sector keeps its place at the end of the track although its tail lies past the
        // index.
        EXPECT_EQ(image->disk().track(1, 0)->sectors.back().record, 26);
    }
}

TEST(FluxImage, findsTheRecordingFromTheFlux) {
    DiskModel disk = markBytesDisk(2);
    // Cylinder 0 head 0 written in MFM, cylinder 1 head 1 in FM.
    for (SectorRecord& sector : disk.track(0, 0)->sectors) {
        // Recording, size code and data length change together: N=1 means 256 bytes, so the 128
        // existing ones are kept and padded with E5.
        sector.recording = Recording::Mfm;
        sector.sizeCode = 1;
        sector.data.resize(256, 0xE5);
    }
    for (SectorRecord& sector : disk.track(1, 1)->sectors) {
        sector.recording = Recording::Fm;
        // The other way round, N=0 means 128 bytes and the second half of the data is cut off.
        sector.sizeCode = 0;
        sector.data.resize(128);
    }
    const auto image = fluxImageOf(disk, FluxEncoding{});
    EXPECT_EQ(differences(image->disk(), disk), "");
    EXPECT_EQ(image->decodedTrack(0, 0)->recording, Recording::Mfm);
    EXPECT_EQ(image->decodedTrack(1, 1)->recording, Recording::Fm);
}

TEST(FluxImage, isReadOnlyAndSaysSo) {
    const auto image = fluxImageOf(markBytesDisk(1), FluxEncoding{},
                                   [](EncodedFluxSource& source) { source.leaveOut(0, 1); });
    // For a track the source left out there is no decoding, but the disk still has an empty track,
    // so readers of the disk need no null check.
    EXPECT_EQ(image->decodedTrack(0, 1), nullptr);
    EXPECT_TRUE(image->disk().track(0, 1)->sectors.empty());
    const std::uint8_t data[256] = {};
    SectorWrite write;
    write.cylinder = 0;
    write.head = 0;
    write.data = data;
    EXPECT_EQ(image->cannotStore(write),
              "disk.scp: a flux image (SCP) is read-only; convert it to D88 or IMD to edit");
    EXPECT_FALSE(image->takesWrites());
    // The drive asks cannotStore first; an encoding is never even tried.
    EXPECT_THROW(image->encodeWith(write), std::logic_error);
}

TEST(FluxImage, passesOnTheFaultOfAMalformedTrack) {
    class BrokenSource : public EncodedFluxSource {
    public:
        using EncodedFluxSource::EncodedFluxSource;
        std::optional<FluxTrackCapture> track(unsigned cylinder, unsigned head) const override {
            // The fault sits on cylinder 5 head 1, which is track 5 * 2 + 1 = 11, well inside the
            // eight cylinders. Good tracks therefore surround it when it is thrown.
            if (cylinder == 5 && head == 1) throw imageError("disk.scp", "track 11 runs past the end of the file");
            return EncodedFluxSource::track(cylinder, head);
        }
    };
    const DiskModel disk = markBytesDisk(8);
    try {
        // The constructor itself reads the tracks, so the error must come out of it and no image
        // exists afterwards.
        FluxImage image("disk.scp", std::make_unique<BrokenSource>(disk, FluxEncoding{}));
        ADD_FAILURE() << "the image opened";
    } catch (const ImageError& error) {
        // The text must arrive unchanged, with the file name in front just once.
        EXPECT_STREQ(error.what(), "disk.scp: track 11 runs past the end of the file");
    }
}

// The drive answers every request on a flux image as on the D88 of the
// disk it holds: results, bytes moved, READ DIAGNOSTIC included.
TEST(FluxImage, answersTheBiosLikeTheSameDiskAsD88) {
    DiskModel disk = markBytesDisk(3);
    disk.sector(1, 0, 3)->status = statusDataError;
    disk.sector(1, 0, 4)->status = statusNoDataMark;
    disk.sector(1, 0, 4)->data.clear();
    disk.sector(1, 0, 5)->status = statusIdError;
    disk.sector(1, 0, 6)->status = statusNotFound;
    disk.sector(1, 1, 8)->deleted = true;
    disk.sector(1, 1, 8)->status = statusDataError;
    disk.track(2, 1)->sectors.clear();
    // A D88 of what a drive read holds no sector it never found.
    DiskModel asRead = disk;
    std::vector<SectorRecord>& read = asRead.track(1, 0)->sectors;
    // Index 5 is record 6, the sector marked as not found above, given that the sectors are stored
    // in record order.
    read.erase(read.begin() + 5);

    TemporaryFolder folder;
    const std::string d88Path = folder.file("disk.d88");
    writeFileBytes(d88Path, encodeD88(asRead));
    const std::string fluxPath = folder.file("disk.scp");
    // DriveImage needs an open file, but the flux comes from the encoder, so one byte is enough to
    // stand in for the contents.
    writeFileBytes(fluxPath, std::vector<std::uint8_t>{0x53});
    FluxEncoding encoding;
    encoding.revolutions = 2;
    encoding.jitter = 0.05;

    ImageDiskBios fromD88, fromFlux;
    fromD88.insert(0, openDriveImage(d88Path, OpenOptions{}));
    fromFlux.insert(0, std::make_unique<DriveImage>(DurableFile::open(fluxPath, realFileSystem()),
                                                    fluxImageOf(disk, encoding), true, false));
    // Runs past the edges on purpose: cylinder 3 is beyond the disk, and records 0 and 27 lie on
    // either side of 1 to 26.
    for (unsigned cylinder = 0; cylinder < 4; ++cylinder)
        for (unsigned head = 0; head < 2; ++head)
            for (unsigned record = 0; record <= 27; ++record)
                for (const std::uint8_t command : {0x16, 0x56, 0x12, 0x52}) {
                    SCOPED_TRACE(std::to_string(cylinder) + "/" + std::to_string(head) + "/" +
                                 std::to_string(record) + " command " + std::to_string(command));
                    std::array<std::uint8_t, 256> d88Buffer, fluxBuffer;
                    // Filled afresh for each call, so bytes that were not moved stay 0xEE and the
                    // comparison covers how much was moved as well as what.
                    d88Buffer.fill(0xEE);
                    fluxBuffer.fill(0xEE);
                    BiosCall call;
                    call.command = command;
                    call.cylinder = static_cast<std::uint8_t>(cylinder);
                    call.head = static_cast<std::uint8_t>(head);
                    call.sector = static_cast<std::uint8_t>(record);
                    // Size code and length must agree with the command: 1 and 256 for MFM, 0 and
                    // 128 for FM. After an FM request the upper half of the buffer should still be
                    // 0xEE.
                    call.sizeCode = (command & 0x40) != 0 ? 1 : 0;
                    call.length = (command & 0x40) != 0 ? 256 : 128;
                    call.buffer = d88Buffer.data();
                    const std::uint8_t d88Result = fromD88.call(call);
                    call.buffer = fluxBuffer.data();
                    const std::uint8_t fluxResult = fromFlux.call(call);
                    EXPECT_EQ(fluxResult, d88Result);
                    // A D88 keeps zeros where no data field was found; like
                    // IMD and the drive, the flux image moves nothing.
                    if (cylinder == 1 && head == 0 && record == 4) d88Buffer.fill(0xEE);
                    EXPECT_EQ(fluxBuffer, d88Buffer);
                }
    // A write finds the drive protected.
    std::array<std::uint8_t, 256> buffer{};
    BiosCall write;
    write.command = 0x55;
    write.cylinder = 1;
    write.sector = 1;
    write.sizeCode = 1;
    write.length = 256;
    write.buffer = buffer.data();
    EXPECT_EQ(fromFlux.call(write), biosResult::notWritable);
    // The same call succeeds on the D88, which shows that the refusal comes from the flux image
    // and not from a badly formed request.
    EXPECT_EQ(fromD88.call(write), 0x00);
}
