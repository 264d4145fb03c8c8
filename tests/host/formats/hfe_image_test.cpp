/*
 * Checks how HFE floppy images become flux intervals, with fixture files of versions 1 and 3 and
 * with tiny files built in memory. The bytes go into a CountingImageFile, an HfeFluxSource is
 * opened on it, and track() gives a capture whose intervals, tick length and index positions are
 * compared. The fixture tests take whole disks and also limit how much is read at once; the cell
 * and opcode tests have intervals worked out by hand. The malformed cases damage a good small file
 * and expect one exact refusal text.
 */
#include "host/formats/hfe_image.h"

#include "doubles/flux_files.h"
#include "doubles/counting_image_file.h"
#include "host/flux_fixtures.h"
#include "host/files/image_error.h"
#include "host/image_refusal.h"

#include "host/text/printed_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The type of the start value is the type std::accumulate adds in, so the 64-bit zero keeps the
// sum from wrapping at 32 bits.
std::uint64_t total(const std::vector<std::uint32_t>& intervals) {
    return std::accumulate(intervals.begin(), intervals.end(), std::uint64_t{0});
}

// Index positions count intervals, not ticks: 0 is the start of the turn and intervals.size() is
// one past its last interval, so the whole list is exactly one revolution. With three intervals
// the pair is {0, 3}.
void expectOneRepeatingRevolution(const FluxTrackCapture& track) {
    EXPECT_TRUE(track.repeats);
    EXPECT_EQ(track.indexAt, (std::vector<std::size_t>{0, track.intervals.size()}));
}

TEST(HfeFixture, version1HoldsOneTurnOfCellsForEachSide) {
    const CountingImageFile file("source.hfe", fluxFixture("source.hfe"));
    ASSERT_GT(file.size(), 0u);
    const HfeFluxSource source(file);
    EXPECT_EQ(source.formatName(), "HFE");
    EXPECT_EQ(source.version(), 1u);
    EXPECT_EQ(source.cylinders(), 3u);
    EXPECT_EQ(source.heads(), 2u);
    EXPECT_EQ(source.bitrateKbps(), 500u);
    for (unsigned cylinder = 0; cylinder < 3; ++cylinder) {
        for (unsigned head = 0; head < 2; ++head) {
            SCOPED_TRACE("cylinder " + std::to_string(cylinder) + " head " + std::to_string(head));
            const std::optional<FluxTrackCapture> track = source.track(cylinder, head);
            ASSERT_TRUE(track.has_value());
            expectOneRepeatingRevolution(*track);
            // Cells of 1 us; a side is 20,832 bytes of them, 166.656 ms.
            EXPECT_EQ(track->tickNanoseconds, 1000.0);
            EXPECT_EQ(total(track->intervals), 166'656u);
            // FM at 250 kbps is written as two cells per FM cell: its
            // transitions are 2 and 4 cells apart, MFM's also 3.
            for (const std::uint32_t interval : track->intervals) {
                if (cylinder == 0 && head == 0) ASSERT_TRUE(interval == 2 || interval == 4) << interval;
                else ASSERT_TRUE(interval >= 2 && interval <= 4) << interval;
            }
        }
    }
    // Cylinder 3 and head 2 are the first past this disk of 3 cylinders and 2 heads; asking for
    // them gives an empty optional, not an exception.
    EXPECT_FALSE(source.track(3, 0).has_value());
    EXPECT_FALSE(source.track(0, 2).has_value());
    // Both sides of a cylinder take 2 * 20,832 = 41,664 bytes, so the limit leaves room for one
    // cylinder at a time and fails if the source reads this three-cylinder file in one piece.
    EXPECT_LT(file.largestRead(), 42'000u);
}

TEST(HfeFixture, version3HoldsTheSameFluxWithItsCellWidthsDithered) {
    const CountingImageFile one("source.hfe", fluxFixture("source.hfe"));
    const CountingImageFile three("source-v3.hfe", fluxFixture("source-v3.hfe"));
    ASSERT_GT(one.size(), 0u);
    ASSERT_GT(three.size(), 0u);
    const HfeFluxSource version1(one);
    const HfeFluxSource version3(three);
    EXPECT_EQ(version3.version(), 3u);
    EXPECT_EQ(version3.cylinders(), 3u);
    for (unsigned cylinder = 0; cylinder < 3; ++cylinder) {
        for (unsigned head = 0; head < 2; ++head) {
            SCOPED_TRACE("cylinder " + std::to_string(cylinder) + " head " + std::to_string(head));
            const std::optional<FluxTrackCapture> cells = version1.track(cylinder, head);
            const std::optional<FluxTrackCapture> timed = version3.track(cylinder, head);
            ASSERT_TRUE(cells && timed);
            expectOneRepeatingRevolution(*timed);
            // Version 3 is timed in 1/36 us, so a tick is about 27.8 ns and a plain 1 us cell is
            // 36 ticks. The dithering is why the checks below have tolerances: a turn may be off
            // by 1 us, and an interval of 4 cells may be 144 ticks give or take 4.4.
            EXPECT_NEAR(timed->tickNanoseconds, 1000.0 / 36, 1e-9);
            // The cell widths vary so that a turn takes 166.670 ms.
            EXPECT_NEAR(static_cast<double>(total(timed->intervals)) * timed->tickNanoseconds, 166.670e6, 1e3);
            // Transition for transition the same as version 1, each interval
            // within 3% of its cells.
            ASSERT_EQ(timed->intervals.size(), cells->intervals.size());
            for (std::size_t at = 0; at < cells->intervals.size(); ++at)
                ASSERT_NEAR(timed->intervals[at], 36.0 * cells->intervals[at], 1.1 * cells->intervals[at]) << at;
        }
    }
}

TEST(HfeFixture, fullDiskHoldsEveryTrack) {
    const CountingImageFile file("full.hfe", fluxFixture("full.hfe"));
    ASSERT_GT(file.size(), 0u);
    const HfeFluxSource source(file);
    EXPECT_EQ(source.cylinders(), 77u);
    for (unsigned cylinder = 0; cylinder < 77; ++cylinder) {
        for (unsigned head = 0; head < 2; ++head) {
            const std::optional<FluxTrackCapture> track = source.track(cylinder, head);
            ASSERT_TRUE(track.has_value()) << cylinder << "/" << head;
            ASSERT_EQ(total(track->intervals), 166'656u) << cylinder << "/" << head;
        }
    }
    EXPECT_LT(file.largestRead(), 42'000u);
}

// identifyHfe gets the first probeBytes of a file and the whole size, so the start of the file has
// to be enough to answer 100 for either version and 0 for an SCP file. The size assertions keep
// the span from running past a fixture that is empty or short.
TEST(HfeFixture, isIdentifiedByItsSignature) {
    for (const char* name : {"source.hfe", "source-v3.hfe"}) {
        const Bytes bytes = fluxFixture(name);
        ASSERT_GE(bytes.size(), probeBytes);
        EXPECT_EQ(identifyHfe({bytes.data(), probeBytes}, bytes.size()), 100) << name;
    }
    const Bytes scp = fluxFixture("source.scp");
    ASSERT_GE(scp.size(), probeBytes);
    EXPECT_EQ(identifyHfe({scp.data(), probeBytes}, scp.size()), 0);
}

// One cylinder of one side, the cells given as the file holds them.
Bytes oneSide(unsigned version, Bytes cells) {
    HfeLayout layout;
    layout.version = version;
    // With one side declared, the second element of the cylinder stays empty; onlyTrack relies on
    // this and expects head 1 to give no track.
    layout.sides = 1;
    layout.cylinders = {{cells, {}}};
    return hfeFile(layout);
}

// The capture is returned by value, so it stays valid after the image and the source are gone.
// value() throws when there is no track at 0/0, which fails the test there.
FluxTrackCapture onlyTrack(const Bytes& file) {
    const CountingImageFile image("cells.hfe", file);
    const HfeFluxSource source(image);
    EXPECT_EQ(source.heads(), 1u);
    EXPECT_FALSE(source.track(0, 1).has_value());
    return source.track(0, 0).value();
}

TEST(HfeCells, theIntervalAcrossTheIndexJoinsTheEndOfTheTrackToItsStart) {
    // Cells least significant bit first: transitions at cells 2, 5 and 13
    // of 16; the last one comes round to the first 5 cells later.
    const FluxTrackCapture track = onlyTrack(oneSide(1, {0x24, 0x20}));
    // 0x24 has bits 2 and 5 set, and 0x20 has bit 5, which is cell 8 + 5 = 13. The first interval
    // wraps: 3 cells from 13 to the end plus 2 from the start make 5. Then come 5 - 2 = 3 and 13 -
    // 5 = 8, and 5 + 3 + 8 is the 16 cells of the turn.
    EXPECT_EQ(track.intervals, (std::vector<std::uint32_t>{5, 3, 8}));
    expectOneRepeatingRevolution(track);
    EXPECT_EQ(track.tickNanoseconds, 1000.0);
}

TEST(HfeCells, aTrackWithoutTransitionsHasNoIntervals) {
    // With no transition there is nothing to measure between, so the 16 cells yield no interval
    // and both index positions are 0.
    const FluxTrackCapture track = onlyTrack(oneSide(1, {0x00, 0x00}));
    EXPECT_TRUE(track.intervals.empty());
    EXPECT_EQ(track.indexAt, (std::vector<std::size_t>{0, 0}));
}

// Version 3 bytes as the file holds them: opcodes bit-reversed.
constexpr std::uint8_t nop = 0x0F;
// Reversing the bits gives the opcodes 0xF0 to 0xF4: 0x0F is 0xF0, 0x8F is 0xF1, 0x4F is 0xF2,
// 0xCF is 0xF3 and 0x2F is 0xF4. As stored they all end in the nibble F, so a byte meant as plain
// cells in a version 3 test must not end in F.
constexpr std::uint8_t setIndex = 0x8F;
constexpr std::uint8_t setBitrate = 0x4F;
constexpr std::uint8_t skipBits = 0xCF;
constexpr std::uint8_t weak = 0x2F;

// The label also becomes part of the generated test's name, so it may hold letters, digits and
// underscores but no spaces.
struct OpcodeCase {
    const char* what;
    Bytes cells;
    std::vector<std::uint32_t> intervals;  // in 1/36 us
};

class HfeOpcodes : public ::testing::TestWithParam<OpcodeCase> {};

// In the plain case 0x11, 0x01 has transitions at cells 0, 4 and 8 of 16, so the wrap is 16 - 8 =
// 8 cells, followed by 4 and 4, each times 36 ticks. Opcodes and their operands add no cells. In
// setBitrate the first eight cells last 37 ticks and the last eight 36, so the wrap stays at 8 *
// 36 while the other two are 4 * 37.
TEST_P(HfeOpcodes, timeTheCells) {
    const FluxTrackCapture track = onlyTrack(oneSide(3, GetParam().cells));
    EXPECT_EQ(track.intervals, GetParam().intervals);
    expectOneRepeatingRevolution(track);
}

// setIndex has 24 cells with transitions at 0, 4, 8 and 20 and its pulse before cell 8. The turn
// therefore lists 4 to 8, 8 to 20, 20 round to 0, and 0 to 4: 4, 12, 4 and 4 cells. skipBits has 8
// + 4 = 12 cells with transitions at 0 and 8, so the wrap is 4 cells and the other interval 8.
INSTANTIATE_TEST_SUITE_P(
    Version3, HfeOpcodes,
    ::testing::Values(
        // 500 kbit/s: cells of 1 us, 36 ticks.
        OpcodeCase{"plainCells", {0x11, 0x01}, {8 * 36, 4 * 36, 4 * 36}},
        OpcodeCase{"nopTakesNoTime", {0x11, nop, 0x01}, {8 * 36, 4 * 36, 4 * 36}},
        // 0x24 reversed is 0x24: 36 ticks; 0xA4 reversed is 0x25: 37.
        OpcodeCase{"setBitrate", {setBitrate, 0xA4, 0x11, setBitrate, 0x24, 0x01}, {8 * 36, 4 * 37, 4 * 37}},
        // The pulse in the middle of the track, at the transition of cell 8:
        // the turn starts with the interval that ends there.
        OpcodeCase{"setIndex", {0x11, setIndex, 0x01, 0x10}, {4 * 36, 12 * 36, 4 * 36, 4 * 36}},
        // Skip 4 (0x20 reversed is 0x04): of the next byte only its last
        // four cells, bits 4-7 as stored; the 1s of bits 1-3 are not read.
        OpcodeCase{"skipBits", {0x01, skipBits, 0x20, 0x1E}, {4 * 36, 8 * 36}}),
    [](const ::testing::TestParamInfo<OpcodeCase>& info) { return std::string(info.param.what); });

TEST(HfeWeakCells, readTheSameEachTimeButNotAsAPattern) {
    const Bytes file = oneSide(3, {0x01, weak, weak, weak, weak, 0x01});
    const FluxTrackCapture first = onlyTrack(file);
    // onlyTrack opens the file anew each time, so the weak cells must come out alike from two
    // separate sources, not just from one that remembers them.
    EXPECT_EQ(first.intervals, onlyTrack(file).intervals);
    // Six bytes are 48 cells, with fixed transitions at cells 0 and 40; weak cells take as much
    // time as plain ones.
    EXPECT_EQ(total(first.intervals), 48u * 36);
    // Between the two fixed transitions 32 weak cells give some of their own.
    EXPECT_GT(first.intervals.size(), 4u);
    // The upper bound rules out a transition in nearly every weak cell, which would be a pattern
    // too.
    EXPECT_LT(first.intervals.size(), 30u);
}

// damage edits a good file in place; message is the end of the refusal, after the file name and
// the fixed words the test puts in front.
struct MalformedCase {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* message;
};

class HfeMalformed : public ::testing::TestWithParam<MalformedCase> {};

// Two cylinders of two sides, version 3, 4 bytes a side.
Bytes smallHfe() {
    // The stored bytes end in the nibbles 1, 2, 4 and 8, so none of them is an opcode until a case
    // puts one there. Each side fits in 256 bytes, so a cylinder takes one block of 512, head 0 at
    // its start and head 1 at offset 256.
    HfeLayout layout;
    layout.version = 3;
    layout.cylinders = {{Bytes{0x11, 0x11, 0x11, 0x11}, Bytes{0x22, 0x22, 0x22, 0x22}},
                        {Bytes{0x44, 0x44, 0x44, 0x44}, Bytes{0x88, 0x88, 0x88, 0x88}}};
    return hfeFile(layout);
}

TEST_P(HfeMalformed, isRefusedWithOneLineNamingTheFile) {
    Bytes bytes = smallHfe();
    GetParam().damage(bytes);
    const CountingImageFile file("damaged.hfe", bytes);
    // Opening the source and reading the tracks both happen inside the call, so a refusal at
    // either point is caught. Going through every track is what reaches damage in the second
    // cylinder's cells.
    const std::string refusal = imageErrorOf([&] {
        const HfeFluxSource source(file);
        for (unsigned cylinder = 0; cylinder < source.cylinders(); ++cylinder)
            for (unsigned head = 0; head < source.heads(); ++head) source.track(cylinder, head);
    });
    EXPECT_EQ(refusal, std::string("damaged.hfe: malformed HFE image: ") + GetParam().message);
}

// A side of 32 KB at the slowest bit rate is a second of cells, more than
// any drive's revolution: refused, while the same side at 250 kbit/s is
// half a second and at 500 kbit/s a revolution at 240 rpm.
TEST(HfeBounds, aTrackLongerThanARevolutionIsRefused) {
    // 32,767 bytes are 262,136 cells. At 125 kbit/s a cell is 4 us and the turn 1,049 ms; at 250
    // it is 2 us and 524 ms; at 500 it is 1 us and 262 ms, under the 400 ms limit. The track list
    // holds the bytes of both sides in one 16-bit count, here 65,534, so the sides cannot be made
    // a byte longer.
    for (const unsigned kbps : {125u, 250u, 500u}) {
        SCOPED_TRACE(kbps);
        HfeLayout layout;
        layout.bitrateKbps = kbps;
        layout.cylinders = {{Bytes(32767, 0x22), Bytes(32767, 0x22)}};
        const CountingImageFile file("long.hfe", hfeFile(layout));
        // The source is made outside imageErrorOf, so opening has to succeed even at 125 kbit/s,
        // whose 4,000 ns cell is just at the limit, and the refusal has to come from track().
        const HfeFluxSource source(file);
        const std::string refusal = imageErrorOf([&] { source.track(0, 1); });
        if (kbps == 500) EXPECT_EQ(refusal, "no error");
        else
            EXPECT_EQ(refusal, printed("long.hfe: malformed HFE image: the track of cylinder 0 head 1: one revolution "
                                       "of %u ms, longer than a revolution at 150 rpm (400 ms)",
                                       kbps == 125 ? 1049u : 524u));
    }
}

// The first cylinder's data starts at block 2, the second's at block 3.
constexpr std::size_t secondCylinder = 3 * 512;

// The track list lies at 512 with 4 bytes a cylinder. Cutting the file to 1536 + 256 + 3 bytes
// leaves head 1 of cylinder 1 one byte short. Offsets count blocks of 512, so 9 gives 0x1200 and
// 0x40 gives 0x8000. Operands are bit-reversed too: 0x10 is a skip of 8. A setBitrate in the last
// of a side's four bytes has no operand left.
INSTANTIATE_TEST_SUITE_P(
    Damage, HfeMalformed,
    ::testing::Values(
        MalformedCase{"signature", [](Bytes& b) { b[7] = '4'; }, "no HFE signature"},
        MalformedCase{"truncatedHeader", [](Bytes& b) { b.resize(12); }, "the file ends inside its header"},
        MalformedCase{"noTracks", [](Bytes& b) { b[9] = 0; }, "the header gives no tracks"},
        MalformedCase{"threeSides", [](Bytes& b) { b[0x0A] = 3; }, "the header gives 3 sides"},
        MalformedCase{"noBitrate", [](Bytes& b) { b[0x0C] = b[0x0D] = 0; }, "the header gives a bit rate of 0"},
        MalformedCase{"listInsideHeader", [](Bytes& b) { b[0x12] = 0; }, "the track list would lie inside the header"},
        MalformedCase{"listPastTheEnd", [](Bytes& b) { b[0x12] = 9; }, "the track list at 0x1200 runs past the end of the file"},
        MalformedCase{"trackPastTheEnd", [](Bytes& b) { b.resize(secondCylinder + 256 + 3); },
                      "the track of cylinder 1 at 0x600 runs past the end of the file"},
        MalformedCase{"trackOffsetPastTheEnd", [](Bytes& b) { b[512 + 4] = 0x40; },
                      "the track of cylinder 1 at 0x8000 runs past the end of the file"},
        MalformedCase{"trackInsideHeader", [](Bytes& b) { b[512] = 0; },
                      "the track of cylinder 0 would lie inside the header"},
        MalformedCase{"unknownOpcode", [](Bytes& b) { b[secondCylinder + 256 + 1] = 0xFF; },
                      "opcode 0xFF unknown at byte 1 in the track of cylinder 1 head 1"},
        MalformedCase{"opcodeCutOff", [](Bytes& b) { b[secondCylinder + 3] = setBitrate; },
                      "an opcode cut off at the end in the track of cylinder 1 head 0"},
        MalformedCase{"cellWidthZero", [](Bytes& b) { b[2 * 512 + 1] = setBitrate; b[2 * 512 + 2] = 0; },
                      "a cell width of 0 in the track of cylinder 0 head 0"},
        MalformedCase{"skipOfEight", [](Bytes& b) { b[2 * 512] = skipBits; b[2 * 512 + 1] = 0x10; },
                      "a skip of 8 cells in the track of cylinder 0 head 0"},
        MalformedCase{"slowerThanAnyRecording", [](Bytes& b) { b[0x0C] = 124; b[0x0D] = 0; },
                      "a bit rate of 124 kbit/s: cells of 4032 ns, longer than a cell of the slowest recording (4000 ns)"},
        MalformedCase{"moreCylindersThanADriveReaches", [](Bytes& b) { b[9] = 87; },
                      "the header gives 87 tracks, past the 86 cylinders a drive reaches"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.what); });

}  // namespace
