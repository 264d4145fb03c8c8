#include "host/flux/cell_length.h"

#include "doubles/flux_encoder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct LengthCase {
    const char* what;
    unsigned cylinder, head;  // 0/0 FM, other tracks MFM
    double tickNanoseconds;
    double speedError;
    FluxNoise noise;
    // The capture's ticks read as this many times longer than they were
    // made: a disk written at a rate that much lower, or turned that much slower.
    double slower;
};

FluxNoise jittered(double perTransition, double perInterval) {
    FluxNoise noise;
    noise.jitter = perTransition;
    noise.intervalJitter = perInterval;
    noise.wobble = 0.02;
    return noise;
}

class CellLengths : public ::testing::TestWithParam<LengthCase> {};

}  // namespace

TEST_P(CellLengths, areFoundFromTheFluxWhateverTheSpeedRateOrTick) {
    const LengthCase& c = GetParam();
    const DiskModel disk = formattedN5200Disk(0x6D);
    FluxEncoding encoding;
    static_cast<FluxNoise&>(encoding) = c.noise;
    encoding.revolutions = 2;
    encoding.tickNanoseconds = c.tickNanoseconds;
    encoding.speedError = c.speedError;
    FluxTrackCapture capture = encodeFluxTrack(*disk.track(c.cylinder, c.head), c.cylinder, c.head, encoding);
    capture.tickNanoseconds *= c.slower;
    const Recording recording = n5200::isFmTrack(c.cylinder, c.head) ? Recording::Fm : Recording::Mfm;
    const double cellNanoseconds = recording == Recording::Fm ? 2000.0 : 1000.0;
    const double wantTicks = cellNanoseconds / (1.0 + c.speedError) / c.tickNanoseconds;
    const CellLength found = cellLengthOf(capture, recording);
    // The wobble moves the speed over the intervals counted.
    EXPECT_NEAR(found.ticks / wantTicks, 1.0, 0.02);
    EXPECT_GT(found.fit, recordingFit);
}

INSTANTIATE_TEST_SUITE_P(
    Captures, CellLengths,
    ::testing::Values(LengthCase{"fmClean", 0, 0, 25.0, 0.0, {}, 1.0},
                      LengthCase{"mfmFast", 1, 0, 25.0, 0.06, {}, 1.0},
                      LengthCase{"mfmSlowAndJittered", 1, 1, 25.0, -0.06, jittered(0.13, 0.0), 1.0},
                      LengthCase{"mfmKryoFluxTicksWandering", 2, 0, 41.619, 0.03, jittered(0.0, 0.1), 1.0},
                      LengthCase{"fmFastAndJittered", 0, 0, 41.619, 0.05, jittered(0.1, 0.0), 1.0},
                      // At half the rate, or half the speed, the index times
                      // say nothing of the cell.
                      LengthCase{"mfmAtHalfTheRate", 3, 1, 25.0, 0.0, {}, 2.0},
                      LengthCase{"fmAtAThirdMoreSpeed", 0, 0, 25.0, 0.0, jittered(0.05, 0.0), 0.75}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.what); });

TEST(CellLength, noiseFitsNeitherRecording) {
    DiskModel disk = formattedN5200Disk(0x00);
    disk.track(5, 0)->sectors.clear();
    FluxEncoding encoding;
    encoding.revolutions = 2;
    const FluxTrackCapture capture = encodeFluxTrack(*disk.track(5, 0), 5, 0, encoding);
    EXPECT_LT(cellLengthOf(capture, Recording::Mfm).fit, recordingFit);
    EXPECT_LT(cellLengthOf(capture, Recording::Fm).fit, recordingFit);
    EXPECT_EQ(cellLengthOf(FluxTrackCapture{}, Recording::Mfm).ticks, 0.0);
}

TEST(CellLength, theN5200CellFollowsTheRevolutionTimeOnlyNearItsSpeed) {
    const DiskModel disk = formattedN5200Disk(0x00);
    FluxEncoding encoding;
    encoding.revolutions = 2;
    encoding.speedError = 0.06;
    FluxTrackCapture capture = encodeFluxTrack(*disk.track(1, 0), 1, 0, encoding);
    EXPECT_NEAR(n5200CellTicks(capture, Recording::Mfm), 1000.0 / 1.06 / 25.0, 0.05);
    EXPECT_NEAR(n5200CellTicks(capture, Recording::Fm), 2000.0 / 1.06 / 25.0, 0.1);
    // Revolutions twice as long as the N5200's turn say nothing of its cell.
    capture.tickNanoseconds = 50.0;
    EXPECT_DOUBLE_EQ(n5200CellTicks(capture, Recording::Mfm), 1000.0 / 50.0);
}
