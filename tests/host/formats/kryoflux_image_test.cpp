/*
 * Checks how a set of KryoFlux track files is found, read and turned into a disk. A path goes to
 * findKryoFluxSet, which gives a prefix and a file for each cylinder and head it found;
 * KryoFluxSource then opens a track's file when that track is asked for, and readKryoFluxSet
 * carries on to decoded sectors. The stream tests need no folder: they build bytes with the small
 * helpers below and hand them to parseKryoFluxStream, which returns intervals in clock ticks and
 * index pulses as places in that list. Refusals are compared as whole messages, so rewording one
 * in the reader means changing it here.
 */
#include "host/formats/kryoflux_image.h"

#include "doubles/flux_encoder.h"
#include "doubles/flux_files.h"
#include "doubles/scratch_files.h"

#include "host/flux_fixtures.h"
#include "host/files/image_error.h"
#include "host/image_fixtures.h"
#include "host/image_refusal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& bytes, std::initializer_list<std::uint8_t> more) { bytes.insert(bytes.end(), more); }

// Least significant byte first. The product binds tighter than the shift, so the value is shifted
// by 0, 8, 16 and 24 bits: 100 is stored as 64 00 00 00 in hex.
void appendU32(Bytes& bytes, std::uint32_t value) {
    for (unsigned shift = 0; shift < 4; ++shift) bytes.push_back(static_cast<std::uint8_t>(value >> 8 * shift));
}

// The header is 0x0D, the type and a 16-bit payload length, low byte first, so a payload must stay
// below 65536 bytes or its length is cut. A 12-byte payload gives 0C 00.
void outOfBand(Bytes& bytes, std::uint8_t type, const Bytes& payload) {
    append(bytes, {0x0D, type, static_cast<std::uint8_t>(payload.size()), static_cast<std::uint8_t>(payload.size() >> 8)});
    bytes.insert(bytes.end(), payload.begin(), payload.end());
}

// Twelve bytes, of which only the position matters to these tests. It counts bytes of the flux
// stream, leaving out the out-of-band blocks themselves.
Bytes indexBlock(std::uint32_t position) {
    Bytes payload;
    appendU32(payload, position);
    appendU32(payload, 0);
    appendU32(payload, 0);
    return payload;
}

// The one extra byte takes in the terminating zero, so the payload is one longer than the words.
Bytes text(const std::string& words) { return Bytes(words.c_str(), words.c_str() + words.size() + 1); }

// In Hz. It is the rate the fixture's streams state and also the one expected when a stream states
// none; one tick is 1e9 / 24027428.57, about 41.62 ns.
const double sampleClock = 24'027'428.5714286;

TEST(KryoFluxFixture, aFolderOrAnyOfItsTrackFilesFindsTheSet) {
    const std::string folder = fluxFixturePath("kryoflux");
    // The folder and one file inside it must lead to the same set, so everything below holds for
    // both.
    for (const std::string& given : {folder, folder + "/track01.1.raw"}) {
        SCOPED_TRACE(given);
        const std::optional<KryoFluxSet> set = findKryoFluxSet(given);
        ASSERT_TRUE(set.has_value());
        EXPECT_EQ(set->prefix, "track");
        // Three cylinders of two heads.
        ASSERT_EQ(set->files.size(), 6u);
        EXPECT_EQ(std::filesystem::path(set->files.at({2, 1})).filename(), "track02.1.raw");
        EXPECT_TRUE(std::filesystem::exists(set->files.at({0, 0})));
    }
}

TEST(KryoFluxFixture, eachFileHoldsOneTurnBetweenTwoPulsesAtTheBoardsClock) {
    const std::optional<KryoFluxSet> set = findKryoFluxSet(fluxFixturePath("kryoflux"));
    ASSERT_TRUE(set.has_value());
    const KryoFluxSource source(*set);
    EXPECT_EQ(source.formatName(), "KryoFlux");
    EXPECT_EQ(source.cylinders(), 3u);
    for (unsigned cylinder = 0; cylinder < 3; ++cylinder) {
        for (unsigned head = 0; head < 2; ++head) {
            SCOPED_TRACE("cylinder " + std::to_string(cylinder) + " head " + std::to_string(head));
            const std::optional<FluxTrackCapture> track = source.track(cylinder, head);
            ASSERT_TRUE(track.has_value());
            EXPECT_FALSE(track->repeats);
            // The board's text gives sck=24027428.5714286.
            EXPECT_NEAR(track->tickNanoseconds, 1e9 / sampleClock, 1e-9);
            ASSERT_EQ(track->indexAt.size(), 2u);
            // indexAt holds places in intervals, not times: the sum runs from the flux after the
            // first pulse up to, but not including, the flux after the second. The 0.0 start value
            // makes it a sum of doubles, which the product with the tick length then turns into
            // nanoseconds.
            const double turn = std::accumulate(track->intervals.begin() + static_cast<std::ptrdiff_t>(track->indexAt[0]),
                                                track->intervals.begin() + static_cast<std::ptrdiff_t>(track->indexAt[1]),
                                                0.0) * track->tickNanoseconds;
            // One turn at 360 rpm is 60 / 360 s, or 166.6667 ms; the tolerance is 5 us.
            EXPECT_NEAR(turn, 166.6667e6, 5e3);
            // 2 and 4 us are 48 and 96 ticks of the sample clock; MFM also 72.
            // The capture is cut at both ends, within an interval.
            for (std::size_t at = 1; at + 2 < track->indexAt[1]; ++at) {
                const std::uint32_t interval = track->intervals[at];
                // 2 us is 48.05 ticks and 4 us is 96.11, so whole-tick intervals now and then come
                // out one longer. 3 us is 72.08, hence 72 or 73 below.
                const bool fm = interval == 48 || interval == 49 || interval == 96 || interval == 97;
                const bool mfm = fm || interval == 72 || interval == 73;
                // Cylinder 0 head 0 is the FM track, where an interval of 72 would be wrong; the
                // other tracks may hold all three lengths.
                ASSERT_TRUE(cylinder == 0 && head == 0 ? fm : mfm) << interval << " at " << at;
            }
        }
    }
    // Cylinders count from 0, so 3 is the first one past the set. It yields no track rather than
    // an error.
    EXPECT_FALSE(source.track(3, 0).has_value());
}

TEST(KryoFluxFixture, isIdentifiedByItsOpeningBlocks) {
    const Bytes track = fluxFixture("kryoflux/track00.0.raw");
    ASSERT_GE(track.size(), probeBytes);
    // Only the opening bytes are handed over, with the size of the whole file beside them, as a
    // caller that has not read the whole file would do.
    EXPECT_EQ(identifyKryoFlux({track.data(), probeBytes}, track.size()), 80);
    for (const char* other : {"source.scp", "source.hfe", "source.d88", "source.imd"}) {
        const Bytes bytes = fluxFixture(other);
        ASSERT_GE(bytes.size(), probeBytes);
        EXPECT_EQ(identifyKryoFlux({bytes.data(), probeBytes}, bytes.size()), 0) << other;
    }
    // A stream opening with stream information and then a damaged block.
    Bytes stream;
    // Stream information of eight bytes: position 0, since no flux has come yet, and a second
    // number left at zero.
    Bytes info;
    appendU32(info, 0);
    appendU32(info, 0);
    outOfBand(stream, 0x01, info);
    append(stream, {0x20, 0x30});
    // One good block followed by plain flux scores lower than the real track's 80, but still
    // counts as KryoFlux.
    EXPECT_EQ(identifyKryoFlux(stream, stream.size()), 60);
    // Type 9 is not a known block, and one such block takes the score from 60 to nothing.
    outOfBand(stream, 0x09, {});
    EXPECT_EQ(identifyKryoFlux(stream, stream.size()), 0);
}

TEST(KryoFluxSets, takeOnePrefixAndOnlyTrackFiles) {
    TemporaryFolder folder;
    // The last three track-like names must be passed over: head 2, a cylinder of one digit, and an
    // ending in capitals.
    for (const char* name : {"a00.0.raw", "a00.1.raw", "a01.0.raw", "b00.0.raw", "notes.txt", "a00.2.raw", "a0.0.raw",
                             "a02.0.RAW"})
        writeFileBytes(folder.file(name), Bytes{0x0D, 0x0D, 0x0D, 0x0D});
    // Its name fits the pattern, but it is a folder, so it must not become cylinder 5 of the set.
    std::filesystem::create_directory(folder.file("a05.0.raw"));

    // Given a folder with several prefixes, the one with the most track files wins: three for a
    // against one for b.
    const std::optional<KryoFluxSet> most = findKryoFluxSet(folder.path());
    ASSERT_TRUE(most.has_value());
    EXPECT_EQ(most->prefix, "a");
    std::vector<std::pair<unsigned, unsigned>> tracks;
    for (const auto& [track, path] : most->files) tracks.push_back(track);
    EXPECT_EQ(tracks, (std::vector<std::pair<unsigned, unsigned>>{{0, 0}, {0, 1}, {1, 0}}));

    // A named file settles the prefix itself, even though a has more files in the same folder.
    const std::optional<KryoFluxSet> given = findKryoFluxSet(folder.file("b00.0.raw"));
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ(given->prefix, "b");
    EXPECT_EQ(given->files.size(), 1u);
    EXPECT_EQ(KryoFluxSource(*given).cylinders(), 1u);

    EXPECT_FALSE(findKryoFluxSet(folder.file("notes.txt")).has_value());
    TemporaryFolder empty;
    EXPECT_FALSE(findKryoFluxSet(empty.path()).has_value());
}

// The set is listed once; each track file is opened when its track is
// read, and may be something else by then: an error naming it, never a
// wait on a FIFO nobody writes.
TEST(KryoFluxSets, aTrackFileChangedSinceTheSetWasFoundIsAnErrorNamingIt) {
    struct Swap {
        const char* what;
        void (*make)(const std::string& path);
        const char* message;
    };
    // The test removes the track file before calling make, so "gone" has nothing left to do.
    const Swap swaps[] = {
        {"gone", [](const std::string&) {}, "cannot open: No such file or directory"},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }, "not a regular file"},
    };
    for (const Swap& swap : swaps) {
        SCOPED_TRACE(swap.what);
        TemporaryFolder folder;
        const std::string path = folder.file("track00.0.raw");
        writeFileBytes(path, Bytes{0x0D, 0x0D, 0x0D, 0x0D});
        const std::optional<KryoFluxSet> set = findKryoFluxSet(folder.path());
        ASSERT_TRUE(set.has_value());
        const KryoFluxSource source(*set);
        // The order matters: the set and the source must exist before the file goes, and the name
        // must be free before make puts a FIFO or a folder there.
        std::filesystem::remove(path);
        swap.make(path);
        EXPECT_EQ(imageErrorOf([&] { source.track(0, 0); }), path + ": " + swap.message);
    }
}

TEST(KryoFluxSets, aTrackFileOfACylinderNoDriveReachesIsRefused) {
    TemporaryFolder folder;
    writeFileBytes(folder.file("track00.0.raw"), Bytes{0x0D, 0x0D, 0x0D, 0x0D});
    writeFileBytes(folder.file("track90.1.raw"), Bytes{0x0D, 0x0D, 0x0D, 0x0D});
    const std::optional<KryoFluxSet> set = findKryoFluxSet(folder.path());
    ASSERT_TRUE(set.has_value());
    // Finding the set succeeds; the refusal comes from constructing the source, before any track
    // is asked for.
    EXPECT_EQ(imageErrorOf([&] { KryoFluxSource source(*set); }),
              folder.file("track90.1.raw") + ": malformed KryoFlux set: a track file of cylinder 90, past the 86 a "
                                             "drive reaches");
}

TEST(KryoFluxStream, placesEachPulseBeforeTheFluxItCameIn) {
    Bytes stream;
    // Pulses may be told before their flux comes.
    outOfBand(stream, 0x02, indexBlock(5));
    outOfBand(stream, 0x04, text("name=board, version=3.00, sck=12000000, ick=1500000"));
    append(stream, {0x20});              // Flux1 at 0
    // Position 1 is the Nop2 that follows. It carries no flux, so the pulse lands before the next
    // one, the 256 at place 1.
    outOfBand(stream, 0x02, indexBlock(1));
    append(stream, {0x09, 0x00});        // Nop2 at 1, opening the next block
    append(stream, {0x01, 0x00});        // Flux2 at 3: 256
    // The stated position must match the flux bytes so far: 1 for Flux1, 2 for Nop2 and 2 for
    // Flux2 make 5. Out-of-band blocks add nothing.
    Bytes info;
    appendU32(info, 5);
    appendU32(info, 100);
    outOfBand(stream, 0x01, info);
    // The overflow adds 65536 ticks to the flux after it and makes no interval of its own. The
    // pulse at 5 falls on the overflow byte, so it goes before the whole interval, at place 2.
    append(stream, {0x0B, 0x10});        // Ovl16 at 5 and Flux1 at 6: 65536 + 16
    append(stream, {0x0C, 0x12, 0x34});  // Flux3 at 7
    append(stream, {0x08});              // Nop1 at 10
    append(stream, {0xFF});              // Flux1 at 11
    outOfBand(stream, 0x02, indexBlock(12));
    Bytes end;
    appendU32(end, 12);
    appendU32(end, 0);
    outOfBand(stream, 0x03, end);
    append(stream, {0x0D, 0x0D, 0x0D, 0x0D});
    // Read on its own this is a cut-off block, so the parse would fail if it went past the end.
    append(stream, {0x0D, 0x00, 0x05});  // past the end-of-file block: not read

    const FluxTrackCapture capture = parseKryoFluxStream(stream, "track00.0.raw");
    EXPECT_EQ(capture.intervals, (std::vector<std::uint32_t>{0x20, 256, 65536 + 16, 0x1234, 0xFF}));
    // In order of position, though the pulse at 5 was told first. Position 12 is the end of the
    // flux, so its place is 5, the number of intervals.
    EXPECT_EQ(capture.indexAt, (std::vector<std::size_t>{1, 2, 5}));
    EXPECT_NEAR(capture.tickNanoseconds, 1e9 / 12e6, 1e-9);
}

TEST(KryoFluxStream, placesPulsesWithinLongRunsOfOneByteFlux) {
    // Runs of one-byte blocks are read eight at a time: a pulse inside a run
    // must still come before its own flux.
    Bytes stream;
    std::vector<std::uint32_t> want;
    for (unsigned at = 0; at < 40; ++at) {
        stream.push_back(static_cast<std::uint8_t>(0x20 + at));
        want.push_back(0x20 + at);
    }
    // The two-byte block breaks the run: from here on a flux's position is one more than its
    // place, so position 42 is place 41 and position 71 is place 70.
    append(stream, {0x02, 0x00});  // Flux2 at 40
    want.push_back(0x200);
    for (unsigned at = 0; at < 30; ++at) {
        stream.push_back(static_cast<std::uint8_t>(0x80 + at));
        want.push_back(0x80 + at);
    }
    // Here the pulses are told after all the flux, so each must be placed looking back. 17 and 18
    // are neighbours inside a run; 39 to 42 straddle the two-byte block.
    for (const std::uint32_t position : {3u, 17u, 18u, 39u, 40u, 41u, 42u, 50u, 71u, 72u})
        outOfBand(stream, 0x02, indexBlock(position));
    const FluxTrackCapture capture = parseKryoFluxStream(stream, "track00.0.raw");
    EXPECT_EQ(capture.intervals, want);
    // Positions 40 and 41 are the two bytes of the Flux2 block, flux 40;
    // 72 is one past the last flux.
    EXPECT_EQ(capture.indexAt, (std::vector<std::size_t>{3, 17, 18, 39, 40, 40, 41, 49, 70, 71}));
}

TEST(KryoFluxStream, withoutTheBoardsTextTakesItsUsualClock) {
    const FluxTrackCapture capture = parseKryoFluxStream(Bytes{0x30, 0x31}, "track00.0.raw");
    EXPECT_EQ(capture.intervals, (std::vector<std::uint32_t>{0x30, 0x31}));
    EXPECT_TRUE(capture.indexAt.empty());
    EXPECT_NEAR(capture.tickNanoseconds, 1e9 / sampleClock, 1e-6);
}

// The field what also names the generated test, so it must be unique and hold only letters, digits
// and underscores. The stream is a function so that its bytes are built only when its test runs.
struct MalformedCase {
    const char* what;
    std::function<Bytes()> stream;
    const char* message;
};

class KryoFluxMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(KryoFluxMalformed, isRefusedWithOneLineNamingTheFile) {
    EXPECT_EQ(imageErrorOf([&] { parseKryoFluxStream(GetParam().stream(), "track07.1.raw"); }),
              std::string("track07.1.raw: malformed KryoFlux stream: ") + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, KryoFluxMalformed,
    ::testing::Values(
        MalformedCase{"flux2CutOff", [] { return Bytes{0x20, 0x03}; }, "a flux block cut off at byte 1"},
        MalformedCase{"flux3CutOff", [] { return Bytes{0x20, 0x0C, 0x01}; }, "a flux block cut off at byte 1"},
        MalformedCase{"outOfBandHeaderCutOff", [] { return Bytes{0x20, 0x0D, 0x02, 0x0C}; },
                      "an OOB block cut off at byte 1"},
        MalformedCase{"outOfBandPayloadCutOff", [] { return Bytes{0x0D, 0x02, 0x0C, 0x00, 1, 2, 3}; },
                      "an OOB block cut off at byte 0"},
        MalformedCase{"invalidBlock", [] { return Bytes{0x20, 0x0D, 0x00, 0x00, 0x00}; }, "an invalid OOB block at byte 1"},
        MalformedCase{"unknownBlock", [] { return Bytes{0x0D, 0x07, 0x00, 0x00}; },
                      "an OOB block of unknown type 7 at byte 0"},
        MalformedCase{"shortIndex", [] { Bytes b; outOfBand(b, 0x02, Bytes(8, 0)); return b; },
                      "an index block of 8 bytes at byte 0"},
        MalformedCase{"shortStreamEnd", [] { Bytes b; outOfBand(b, 0x03, Bytes(4, 0)); return b; },
                      "a stream-end block of 4 bytes at byte 0"},
        MalformedCase{"lostBytes",
                      [] {
                          Bytes b{0x20, 0x21};
                          Bytes info;
                          // Two flux bytes came before but the block claims 3, as when a byte was
                          // lost on the way. The error gives byte 2, where the block itself
                          // starts.
                          appendU32(info, 3);
                          appendU32(info, 0);
                          outOfBand(b, 0x01, info);
                          return b;
                      },
                      "stream position 3 where 2 bytes of flux came before at byte 2"},
        MalformedCase{"absurdClock", [] { Bytes b; outOfBand(b, 0x04, text("sck=5, ick=1")); return b; },
                      "a sample clock of 5.000000 Hz at byte 0"},
        MalformedCase{"moreTransitionsThanATrackHolds",
                      [] { return Bytes(captureBounds::mostIntervals + 1, 0x30); },
                      "4194305 flux transitions, more than the 4194304 a track's capture may hold"},
        MalformedCase{"moreRevolutionsThanACaptureTakes",
                      [] {
                          Bytes b;
                          // 33 pulses bound 32 revolutions, so the 34th is the first too many. One
                          // flux after each pulse keeps every position inside the stream.
                          for (std::uint32_t pulse = 0; pulse < 34; ++pulse) {
                              outOfBand(b, 0x02, indexBlock(pulse));
                              b.push_back(0x30);
                          }
                          return b;
                      },
                      "34 index pulses, more than the 32 revolutions a capture takes"},
        MalformedCase{"hoursOfOverflowAtTheSlowestClock",
                      [] {
                          Bytes b;
                          outOfBand(b, 0x04, text("sck=1000000"));
                          // 300 overflows of 65536 ticks and a last 48 make 19,660,848 ticks, or
                          // 19.7 s at 1 MHz. The bound is 33 turns of 0.4 s, 13.2 s. There is only
                          // one interval, so a limit on their number would not catch this.
                          b.insert(b.end(), 300, 0x0B);
                          b.push_back(0x30);
                          return b;
                      },
                      "19.7 s of flux on one track, longer than 33 revolutions at 150 rpm"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.what); });

}  // namespace

// A board that saw no index pulse writes streams without index blocks,
// ending "no index": the revolutions are found from the ID fields coming
// round, and a sector read right in one of them is good.
TEST(KryoFluxStream, withoutIndexBlocksItsRevolutionsAreFoundFromTheIds) {
    DiskModel disk = formattedN5200Disk(0x00);
    // Gives each sector of the track its own fill, 60 for sector 12, so data taken from a
    // neighbour would show. The largest, 26 * 5 = 130, still fits a byte.
    for (SectorRecord& sector : disk.track(1, 0)->sectors) sector.data.assign(256, static_cast<std::uint8_t>(sector.record * 5));
    TemporaryFolder folder;
    for (unsigned cylinder = 0; cylinder < 2; ++cylinder)
        for (unsigned head = 0; head < 2; ++head) {
            FluxEncoding encoding;
            encoding.revolutions = 3;
            encoding.jitter = 0.05;
            // Two of the three turns carry sector 12 with a bad data CRC, which leaves one good
            // copy to be found.
            if (cylinder == 1 && head == 0)
                encoding.faults = {{FluxFault::Kind::badDataCrc, 12, 0}, {FluxFault::Kind::badDataCrc, 12, 2}};
            FluxTrackCapture capture = encodeFluxTrack(*disk.track(cylinder, head), cylinder, head, encoding);
            // Drops the pulses before the stream is written, so the reader has only the flux to
            // find the turns by.
            capture.indexAt.clear();
            const std::vector<std::uint8_t> stream = kryofluxStream(capture);
            writeFileBytes(folder.file("track0" + std::to_string(cylinder) + "." + std::to_string(head) + ".raw"), stream);
        }
    const std::unique_ptr<ImageFormat> image = readKryoFluxSet(folder.path());
    const SectorRecord* twelve = nullptr;
    // Looked up by its ID and not by place, as the order of the decoded sectors is not what is
    // tested.
    for (const SectorRecord& sector : image->disk().track(1, 0)->sectors)
        if (sector.record == 12) twelve = &sector;
    ASSERT_NE(twelve, nullptr);
    EXPECT_EQ(twelve->status, biosResult::ok);
    EXPECT_EQ(twelve->data, disk.sector(1, 0, 12)->data);
    // 26 and not 78: the copies from the three turns must be merged into one sector each.
    EXPECT_EQ(image->disk().track(1, 0)->sectors.size(), 26u);
    const DecodedTrack* track = image->decodedTrack(1, 0);
    ASSERT_NE(track, nullptr);
    EXPECT_TRUE(track->noIndex);
    EXPECT_TRUE(track->revolutionsFromIds);
    EXPECT_EQ(track->revolutions, 3u);
}
