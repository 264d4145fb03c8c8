/*
 * Checks that ScpFluxSource turns SCP files into flux captures: lists of intervals in ticks, with
 * indexAt giving the positions in the list where index pulses fall. One group of tests reads a
 * recorded fixture and checks its timing against the speed and cell spacings of the disk. The
 * others lay out small files with scpFile, or damage good bytes, to pin down how tracks are
 * placed, how overflow words carry and which message a broken file gives. Files are handed over
 * through CountingImageFile, which also records the largest single read.
 */
#include "host/formats/scp_image.h"

#include "doubles/flux_files.h"
#include "doubles/counting_image_file.h"
#include "host/flux_fixtures.h"
#include "host/files/image_error.h"
#include "host/image_refusal.h"
#include "host/formats/little_endian.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Adds the intervals from index from up to but not including index to, so two neighbouring indexAt
// values give one revolution. The 64-bit initial value makes std::accumulate add in 64 bits; a
// plain 0 would add in int.
std::uint64_t sum(const std::vector<std::uint32_t>& intervals, std::size_t from, std::size_t to) {
    return std::accumulate(intervals.begin() + static_cast<std::ptrdiff_t>(from),
                           intervals.begin() + static_cast<std::ptrdiff_t>(to), std::uint64_t{0});
}

// Whether every interval lies within two ticks of one of the spacings.
bool onlySpacings(const std::vector<std::uint32_t>& intervals, std::vector<std::uint32_t> spacings) {
    for (const std::uint32_t interval : intervals) {
        bool near = false;
        // The 2 is added on either side rather than subtracted, since these are unsigned and a
        // spacing below 2 would wrap. Spacing 80 accepts 78 to 82.
        for (const std::uint32_t spacing : spacings) near = near || (interval + 2 >= spacing && interval <= spacing + 2);
        if (!near) return false;
    }
    return true;
}

TEST(ScpFixture, holdsThreeCuedRevolutionsOfSixTracksAt360Rpm) {
    const CountingImageFile file("source.scp", fluxFixture("source.scp"));
    ASSERT_GT(file.size(), 0u);
    const ScpFluxSource source(file);
    EXPECT_EQ(source.formatName(), "SCP");
    EXPECT_EQ(source.cylinders(), 3u);
    EXPECT_TRUE(source.indexCued());
    EXPECT_EQ(source.tickNanoseconds(), 25.0);
    EXPECT_EQ(source.application(), "Greaseweazle 1.22");
    for (unsigned cylinder = 0; cylinder < 3; ++cylinder) {
        for (unsigned head = 0; head < 2; ++head) {
            SCOPED_TRACE("cylinder " + std::to_string(cylinder) + " head " + std::to_string(head));
            const std::optional<FluxTrackCapture> track = source.track(cylinder, head);
            ASSERT_TRUE(track.has_value());
            EXPECT_EQ(track->tickNanoseconds, 25.0);
            EXPECT_FALSE(track->repeats);
            // 166.667 ms a turn at 360 rpm, in 25 ns ticks.
            const std::vector<std::uint32_t> times = source.indexTimes(cylinder, head);
            ASSERT_EQ(times, std::vector<std::uint32_t>(3, 6'666'667));
            // Three turns need four marks: revolution r runs from indexAt[r] to indexAt[r + 1],
            // and the last mark equals the number of intervals.
            ASSERT_EQ(track->indexAt.size(), 4u);
            EXPECT_EQ(track->indexAt.front(), 0u);
            EXPECT_EQ(track->indexAt.back(), track->intervals.size());
            // The first flux of a capture started at the index is the part
            // of an interval after it; every later turn is whole, to the
            // encoder's rounding of a tick.
            const std::uint64_t first = sum(track->intervals, track->indexAt[0], track->indexAt[1]);
            EXPECT_LE(first, 6'666'667u);
            // The slack of 160 ticks is one longest interval: 160 * 25 ns = 4 us.
            EXPECT_GE(first, 6'666'667u - 160);
            for (std::size_t revolution = 1; revolution < 3; ++revolution) {
                const std::uint64_t turn = sum(track->intervals, track->indexAt[revolution], track->indexAt[revolution + 1]);
                EXPECT_GE(turn, 6'666'666u);
                EXPECT_LE(turn, 6'666'667u);
            }
            // FM has transitions 2 and 4 us apart, MFM also 3.
            const std::vector<std::uint32_t> whole(track->intervals.begin() + 1, track->intervals.end());
            if (cylinder == 0 && head == 0) EXPECT_TRUE(onlySpacings(whole, {80, 160}));
            else EXPECT_TRUE(onlySpacings(whole, {80, 120, 160}));
        }
    }
    // Cylinder 3 is just past the last one. Head 2 needs a check of its own, as 0 * 2 + 2 would
    // otherwise land on entry 2, which is cylinder 1 head 0. Cylinder 200 would be entry 400, far
    // past the table's 168.
    EXPECT_FALSE(source.track(3, 0).has_value());
    EXPECT_FALSE(source.track(0, 2).has_value());
    EXPECT_FALSE(source.track(200, 0).has_value());
    // A track at a time: never the whole file in one read.
    EXPECT_LT(file.largestRead(), file.size() / 5);
}

TEST(ScpFixture, isIdentifiedByItsHeader) {
    const Bytes bytes = fluxFixture("source.scp");
    ASSERT_GE(bytes.size(), probeBytes);
    EXPECT_EQ(identifyScp({bytes.data(), probeBytes}, bytes.size()), 100);
    const Bytes hfe = fluxFixture("source.hfe");
    ASSERT_GE(hfe.size(), probeBytes);
    EXPECT_EQ(identifyScp({hfe.data(), probeBytes}, hfe.size()), 0);
    // Three bytes score 0 even when they come from a file that scores 100 in full.
    EXPECT_EQ(identifyScp({bytes.data(), 3}, 3), 0);
}

// A small file laid out by hand: what the parser makes of its cells.
TEST(ScpCells, overflowWordsAddToTheNextTransitionAcrossRevolutions) {
    ScpLayout layout;
    ScpTrack track;
    track.entry = 3;  // cylinder 1 head 1
    // A zero word is no transition but adds 65,536 to the next one. So 0x0000, 0x0010 gives
    // 65,552, and the zero that ends the first revolution carries over to make the second one's
    // 0x0005 into 65,541. That interval counts in the revolution where it ends, which puts the
    // marks at 0, 2 and 4.
    track.revolutions = {{0x0000, 0x0010, 0x1234, 0x0000}, {0x0005, 0xFFFF}};
    track.indexTicks = {65536 + 16 + 0x1234 + 65536, 5 + 0xFFFF};
    layout.tracks = {track};
    const CountingImageFile file("small.scp", scpFile(layout));
    const ScpFluxSource source(file);
    EXPECT_EQ(source.cylinders(), 2u);
    // Only entry 3 is filled, yet cylinders() counts up to the highest cylinder held; a track
    // missing below it gives no capture rather than an error.
    EXPECT_FALSE(source.track(0, 0).has_value());
    const std::optional<FluxTrackCapture> capture = source.track(1, 1);
    ASSERT_TRUE(capture.has_value());
    EXPECT_EQ(capture->intervals, (std::vector<std::uint32_t>{65536 + 0x10, 0x1234, 65536 + 5, 0xFFFF}));
    EXPECT_EQ(capture->indexAt, (std::vector<std::size_t>{0, 2, 4}));
}

// One header variant and the captures it must give. An entry is a position in the track table, and
// found lists the cylinder and head at which each of those entries must turn up.
struct LayoutCase {
    const char* what;
    std::uint8_t flags;
    std::uint8_t headsField;
    // A tick is 25 ns * (resolution + 1): 0 gives 25 ns, 1 gives 50 ns.
    std::uint8_t resolution;
    std::vector<unsigned> entries;                 // tracks in the table
    std::vector<std::pair<unsigned, unsigned>> found;  // where they are read
    double tick;
    std::vector<std::size_t> indexAt;              // of each track's capture
};

class ScpLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ScpLayouts, placeTracksIndexPulsesAndTicks) {
    const LayoutCase& test = GetParam();
    ScpLayout layout;
    layout.flags = test.flags;
    layout.headsField = test.headsField;
    layout.resolution = test.resolution;
    for (const unsigned entry : test.entries) {
        ScpTrack track;
        track.entry = entry;
        // Two turns of 300 ticks, three intervals in all. A cued capture has marks at 0, 2 and 3;
        // without cueing there is no mark at the start, which leaves 2 and 3.
        track.revolutions = {{100, 200}, {300}};
        track.indexTicks = {300, 300};
        layout.tracks.push_back(track);
    }
    const CountingImageFile file("layout.scp", scpFile(layout));
    const ScpFluxSource source(file);
    unsigned held = 0;
    // Asks for all 84 * 2 = 168 places, so a track that turns up somewhere it should not be raises
    // the count and fails, even if the expected ones are right.
    for (unsigned cylinder = 0; cylinder < 84; ++cylinder)
        for (unsigned head = 0; head < 2; ++head) held += source.track(cylinder, head).has_value() ? 1 : 0;
    EXPECT_EQ(held, test.found.size());
    for (const auto& [cylinder, head] : test.found) {
        const std::optional<FluxTrackCapture> capture = source.track(cylinder, head);
        ASSERT_TRUE(capture.has_value()) << cylinder << "/" << head;
        EXPECT_EQ(capture->tickNanoseconds, test.tick);
        EXPECT_EQ(capture->intervals, (std::vector<std::uint32_t>{100, 200, 300}));
        EXPECT_EQ(capture->indexAt, test.indexAt);
    }
}

// With both sides, entry 4 is cylinder 4 / 2 = 2, head 0. The two one-sided cases differ in
// spacing: with every other entry used, entry 2 is cylinder 1, while in consecutive entries it is
// cylinder 2.
INSTANTIATE_TEST_SUITE_P(
    Headers, ScpLayouts,
    ::testing::Values(
        LayoutCase{"both sides", 0x03, 0, 0, {0, 1, 4}, {{0, 0}, {0, 1}, {2, 0}}, 25.0, {0, 2, 3}},
        // Without cueing the capture starts anywhere: a pulse ends each turn.
        LayoutCase{"not index-cued", 0x02, 0, 0, {0}, {{0, 0}}, 25.0, {2, 3}},
        LayoutCase{"ticks of 50 ns", 0x01, 0, 1, {2}, {{1, 0}}, 50.0, {0, 2, 3}},
        LayoutCase{"side 0 only, every other entry", 0x01, 1, 0, {0, 2}, {{0, 0}, {1, 0}}, 25.0, {0, 2, 3}},
        // Old writers of one side packed the tracks into consecutive entries.
        LayoutCase{"side 1 only, packed", 0x01, 2, 0, {0, 1, 2}, {{0, 1}, {1, 1}, {2, 1}}, 25.0, {0, 2, 3}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) {
        // GoogleTest takes only letters, digits and underscores in these names, and they must be
        // unique within the suite, so two descriptions must not differ in punctuation alone. The
        // cast is needed because isalnum is undefined for negative char values.
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(ScpTable, endsWhereAnEarlyTrackHeaderStarts) {
    // A writer with a short table puts the first track header inside the
    // usual table's room; its bytes are not table entries.
    ScpLayout layout;
    ScpTrack track;
    track.entry = 0;
    track.revolutions = {{0x0100, 0x0200}};
    track.indexTicks = {0x300};
    layout.tracks = {track};
    const Bytes full = scpFile(layout);
    // Keeps the 16-byte header and four table entries, then joins on everything from the first
    // track header at 0x2B0. Only entry 0 has to be changed to 0x20, because a track's flux
    // offsets count from its own header and move with it.
    Bytes shortTable(full.begin(), full.begin() + 0x20);
    shortTable.insert(shortTable.end(), full.begin() + 0x2B0, full.end());
    putU32(shortTable, 0x10, 0x20);
    const CountingImageFile file("short.scp", shortTable);
    const ScpFluxSource source(file);
    EXPECT_EQ(source.cylinders(), 1u);
    const std::optional<FluxTrackCapture> capture = source.track(0, 0);
    ASSERT_TRUE(capture.has_value());
    EXPECT_EQ(capture->intervals, (std::vector<std::uint32_t>{0x100, 0x200}));
}

TEST(ScpTable, skipsEmptyRevolutionsAtTheEnd) {
    ScpLayout layout;
    ScpTrack full;
    full.entry = 0;
    full.revolutions = {{10}, {20}, {30}};
    full.indexTicks = {10, 20, 30};
    ScpTrack shorter;
    shorter.entry = 1;
    // This track has one real turn and then one with no flux and no time. The capture must end
    // after the first, with marks 0 and 1 and a single index time, although the other track in the
    // file has three.
    shorter.revolutions = {{40}, {}};
    shorter.indexTicks = {40, 0};
    layout.tracks = {full, shorter};
    const CountingImageFile file("empty-revolution.scp", scpFile(layout));
    const ScpFluxSource source(file);
    EXPECT_EQ(source.indexTimes(0, 1), std::vector<std::uint32_t>{40});
    EXPECT_EQ(source.track(0, 1)->indexAt, (std::vector<std::size_t>{0, 1}));
}

// A two-track file of two revolutions; cases damage it.
Bytes smallScp() {
    ScpLayout layout;
    for (unsigned entry = 0; entry < 2; ++entry) {
        ScpTrack track;
        track.entry = entry;
        // The index times below are the sums of these intervals, 360 and 160. The five words take
        // 10 bytes, a size that secondTrack relies on, so a change here moves every offset in the
        // damage cases.
        track.revolutions = {{80, 160, 120}, {80, 80}};
        track.indexTicks = {360, 160};
        layout.tracks.push_back(track);
    }
    return scpFile(layout);
}

// The 16-byte header and 168 table entries of 4 bytes: 16 + 672 = 688 = 0x2B0.
constexpr std::size_t firstTrack = 0x2B0;
// Skips the first track: 4 bytes of signature and track number, two 12-byte revolution records and
// 10 bytes of flux. That gives 0x2B0 + 38 = 0x2D6, the offset the trackSignature message quotes.
constexpr std::size_t secondTrack = firstTrack + 4 + 24 + 10;

struct MalformedCase {
    // Used unchanged as the test's name, so it may hold only letters, digits and underscores.
    const char* what;
    std::function<void(Bytes&)> damage;
    // The text after the common prefix, compared in full and not as a substring.
    const char* message;
};

class ScpMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(ScpMalformed, isRefusedWithOneLineNamingTheFile) {
    Bytes bytes = smallScp();
    GetParam().damage(bytes);
    const CountingImageFile file("damaged.scp", bytes);
    // Opening the source and reading its tracks are both inside the lambda, so the refusal may
    // come from either step. The file object is made outside, where an error of its own would not
    // pass for a refusal.
    const std::string refusal = imageErrorOf([&] {
        const ScpFluxSource source(file);
        for (unsigned cylinder = 0; cylinder < source.cylinders(); ++cylinder)
            for (unsigned head = 0; head < 2; ++head) source.track(cylinder, head);
    });
    EXPECT_EQ(refusal, std::string("damaged.scp: malformed SCP image: ") + GetParam().message);
}

// Each case changes as little as it can in smallScp. A revolution record holds index time, length
// and flux offset, 4 bytes each, so firstTrack + 4 + 8 is the first revolution's offset. Numbers
// in the messages follow from the damage: resolution 160 gives 161 * 25 = 4,025 ns, and 20,000,000
// ticks of 25 ns last 500 ms.
INSTANTIATE_TEST_SUITE_P(
    Damage, ScpMalformed,
    ::testing::Values(
        MalformedCase{"signature", [](Bytes& b) { b[1] = 'X'; }, "no SCP signature"},
        MalformedCase{"empty", [](Bytes& b) { b.clear(); }, "no SCP signature"},
        MalformedCase{"truncatedHeader", [](Bytes& b) { b.resize(10); }, "the file ends inside its header"},
        MalformedCase{"truncatedTable", [](Bytes& b) { b.resize(0x14); }, "the file ends inside the track table"},
        MalformedCase{"noRevolutions", [](Bytes& b) { b[5] = 0; }, "the header gives no revolutions per track"},
        MalformedCase{"cellWidth", [](Bytes& b) { b[9] = 12; }, "cells of 12 bits"},
        MalformedCase{"headsField", [](Bytes& b) { b[0x0A] = 3; }, "heads field 3"},
        MalformedCase{"lastTrack", [](Bytes& b) { b[7] = 200; }, "last track 200 past the track table"},
        MalformedCase{"trackOffsetPastTheEnd", [](Bytes& b) { putU32(b, 0x14, static_cast<std::uint32_t>(b.size())); },
                      "the header of cylinder 0 head 1 at 0x2FC runs past the end of the file"},
        MalformedCase{"trackOffsetInsideTable", [](Bytes& b) { putU32(b, 0x14, 0x14); },
                      "the header of cylinder 0 head 1 would lie inside the track table"},
        MalformedCase{"trackSignature", [](Bytes& b) { b[secondTrack] = 'X'; },
                      "no TRK signature at 0x2D6, the header of cylinder 0 head 1"},
        MalformedCase{"trackNumber", [](Bytes& b) { b[secondTrack + 3] = 7; },
                      "the track table's entry 1 points at the header of track 7"},
        MalformedCase{"revolutionPastTheEnd", [](Bytes& b) { putU32(b, secondTrack + 4 + 12 + 4, 1000); },
                      "revolution 2 of cylinder 0 head 1 runs past the end of the file"},
        MalformedCase{"revolutionInsideItsHeader", [](Bytes& b) { putU32(b, firstTrack + 4 + 8, 4); },
                      "revolution 1 of cylinder 0 head 0 starts inside its track header"},
        MalformedCase{"fluxCutOff", [](Bytes& b) { b.resize(b.size() - 1); },
                      "revolution 2 of cylinder 0 head 1 runs past the end of the file"},
        MalformedCase{"ticksLongerThanAnyCell", [](Bytes& b) { b[0x0B] = 160; },
                      "resolution 160: ticks of 4025 ns, longer than a cell of the slowest recording (4000 ns)"},
        MalformedCase{"moreRevolutionsThanACaptureTakes", [](Bytes& b) { b[5] = 33; },
                      "33 revolutions a track, more than the 32 a capture takes"},
        MalformedCase{"revolutionSlowerThanAnyDrive", [](Bytes& b) { putU32(b, firstTrack + 4, 20'000'000); },
                      "revolution 1 of cylinder 0 head 0 lasts 500 ms by its index time, longer than a revolution "
                      "at 150 rpm (400 ms)"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.what); });

TEST(ScpFooter, namesTheApplicationOrNothing) {
    Bytes bytes = fluxFixture("source.scp");
    // The subtraction of 48 further down is unsigned and would wrap on a shorter file.
    ASSERT_GT(bytes.size(), 48u);
    {
        // Bit 0x20 of byte 8 says whether the file has a footer. With it clear the name stays
        // empty, although the footer's bytes are still there.
        bytes[8] = static_cast<std::uint8_t>(bytes[8] & ~0x20);
        const CountingImageFile file("no-footer.scp", bytes);
        EXPECT_EQ(ScpFluxSource(file).application(), "");
    }
    {
        // A string offset past the end of the file is no reason to refuse the flux.
        bytes[8] = static_cast<std::uint8_t>(bytes[8] | 0x20);
        // The footer is the last 48 bytes, and the word at 0x10 in it is the offset of the
        // application's name. The file's size is the first offset that lies outside it.
        putU32(bytes, bytes.size() - 48 + 0x10, static_cast<std::uint32_t>(bytes.size()));
        const CountingImageFile file("bad-footer.scp", bytes);
        const ScpFluxSource source(file);
        EXPECT_EQ(source.application(), "");
        // The last track of the fixture still reads, so the bad footer costs only the name.
        EXPECT_TRUE(source.track(2, 1).has_value());
    }
}

}  // namespace
