/*
 * Checks the limits a flux capture must keep, each by a capture built to lie at or beyond one of
 * them. A case holds a function that makes the capture and the exact message expected, empty when
 * nothing is wrong. Most captures start from one helper that lays out equal revolutions with their
 * index pulses, and a case then changes the tick, the ends or the repeat flag. Times in the
 * messages are sums of intervals multiplied by the tick, 25 ns unless a case sets another.
 */
#include "host/flux/flux_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace captureBounds;

// Revolutions of 166.7 ms at 25 ns ticks, cued at the index: intervals of
// 2.5 us, the pulses between them.
FluxTrackCapture turns(unsigned revolutions, std::uint32_t interval = 100, std::size_t perTurn = 66'667) {
    FluxTrackCapture capture;
    capture.intervals.assign(perTurn * revolutions, interval);
    // One pulse more than there are revolutions, since each revolution lies between two. The last
    // pulse equals the number of intervals, one past the last index: 2 turns of 66,667 give 0,
    // 66,667 and 133,334.
    for (unsigned k = 0; k <= revolutions; ++k) capture.indexAt.push_back(perTurn * k);
    return capture;
}

struct BoundCase {
    const char* what;
    // A function, not a finished capture, so that the large vectors exist only while their own
    // test runs; the largest has over four million intervals.
    std::function<FluxTrackCapture()> capture;
    const char* fault;  // empty within the bounds
};

class CaptureBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(CaptureBounds, nameTheFirstOneBroken) {
    EXPECT_EQ(captureOutOfBounds(GetParam().capture()), GetParam().fault);
}

// The limits themselves still pass: 16,000,000 ticks of 25 ns are exactly 400 ms and give no
// fault, while 16,400,000 are 410 ms and do. One revolution over the most makes 33 revolutions and
// so 34 pulses, the number in the message.
INSTANTIATE_TEST_SUITE_P(
    Captures, CaptureBounds,
    ::testing::Values(
        BoundCase{"noFlux", [] { return FluxTrackCapture{}; }, ""},
        BoundCase{"twelveRevolutions", [] { return turns(12); }, ""},
        BoundCase{"asManyRevolutionsAsACaptureTakes", [] { return turns(mostRevolutions, 100, 60'000); }, ""},
        BoundCase{"oneRevolutionMore", [] { return turns(mostRevolutions + 1, 100, 60'000); },
                  "34 index pulses on one track, more than the 32 revolutions a capture takes"},
        BoundCase{"tooManyTransitions",
                  [] {
                      FluxTrackCapture capture;
                      // Intervals of one tick keep the whole capture near 105 ms, and it has no
                      // pulses, so the count alone is out of bounds.
                      capture.intervals.assign(mostIntervals + 1, 1);
                      return capture;
                  },
                  "4194305 flux transitions on one track, more than the 4194304 of 32 noisy revolutions"},
        BoundCase{"tickOfAHalfCellOfSlowFm",
                  [] {
                      FluxTrackCapture capture = turns(1, 2, 1000);
                      capture.tickNanoseconds = longestTickNanoseconds;
                      return capture;
                  },
                  ""},
        BoundCase{"tickLongerThanAnyCell",
                  [] {
                      // Ten intervals of two ticks last 128 us even at 6400 ns, so no limit on
                      // time is reached and the tick is what gets named.
                      FluxTrackCapture capture = turns(1, 2, 10);
                      capture.tickNanoseconds = 6400;
                      return capture;
                  },
                  "a tick of 6400 ns, longer than a cell of the slowest recording (4000 ns)"},
        BoundCase{"tickOfNothing",
                  [] {
                      FluxTrackCapture capture = turns(1, 2, 10);
                      capture.tickNanoseconds = 0;
                      return capture;
                  },
                  "a tick of 0 ns, shorter than a nanosecond"},
        BoundCase{"revolutionAtTheSlowestSpeed", [] { return turns(3, 16'000'000, 1); }, ""},
        BoundCase{"revolutionSlowerThanAnyDrive", [] { return turns(3, 16'400'000, 1); },
                  "a revolution between index pulses of 410 ms, longer than a revolution at 150 rpm (400 ms)"},
        BoundCase{"leadInOfMoreThanARevolution",
                  [] {
                      FluxTrackCapture capture = turns(2);
                      capture.intervals.insert(capture.intervals.begin(), 20'000'000);
                      // Pulses are indices into the intervals, so the one put in front moves each
                      // of them up by one. Left as they were, the first pulse would stand before
                      // the long interval, which would then count as part of a revolution.
                      for (std::size_t& pulse : capture.indexAt) ++pulse;
                      return capture;
                  },
                  "the flux before the first index pulse of 500 ms, longer than a revolution at 150 rpm (400 ms)"},
        BoundCase{"tailOfMoreThanARevolution",
                  [] {
                      FluxTrackCapture capture = turns(2);
                      // The pulses stay, so this interval lies behind the last of them: 20,000,000
                      // ticks of 25 ns are 500 ms.
                      capture.intervals.push_back(20'000'000);
                      return capture;
                  },
                  "the flux after the last index pulse of 500 ms, longer than a revolution at 150 rpm (400 ms)"},
        BoundCase{"hoursWithoutAPulse",
                  [] {
                      FluxTrackCapture capture;
                      // The sum is about 4.3e12 ticks, far beyond 32 bits. With no pulses there is
                      // no revolution to measure, and the limit on the whole track, 33 times 400
                      // ms or 13.2 s, has to catch it.
                      capture.intervals.assign(1000, 0xFFFFFFFFu);
                      return capture;
                  },
                  "107374.2 s of flux on one track, longer than 33 revolutions at 150 rpm"},
        BoundCase{"aRepeatingTurnOfOneRevolution",
                  [] {
                      FluxTrackCapture capture = turns(1);
                      capture.repeats = true;
                      return capture;
                  },
                  ""},
        BoundCase{"aRepeatingTurnOfAMinute",
                  [] {
                      FluxTrackCapture capture;
                      capture.tickNanoseconds = 2000;
                      // 30,000 intervals of 1000 ticks of 2000 ns make 60 s. That is also beyond
                      // the limit on the whole track, but the message expected speaks of the one
                      // revolution.
                      capture.intervals.assign(30'000, 1000);
                      capture.indexAt = {0, 30'000};
                      capture.repeats = true;
                      return capture;
                  },
                  "one revolution of 60000 ms, longer than a revolution at 150 rpm (400 ms)"}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.what); });

}  // namespace
