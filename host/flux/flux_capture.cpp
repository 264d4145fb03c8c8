#include "host/flux/flux_capture.h"

#include "host/text/printed_text.h"

#include <algorithm>
#include <cmath>

namespace {

// The ticks of intervals from..to, in nanoseconds. The sum of at most
// mostIntervals 32-bit intervals fits 64 bits.
double lengthOf(const FluxTrackCapture& capture, std::size_t from, std::size_t to) {
    std::uint64_t ticks = 0;
    for (std::size_t i = from; i < to; ++i) ticks += capture.intervals[i];
    return static_cast<double>(ticks) * capture.tickNanoseconds;
}

std::string tooLongRevolution(const char* what, double nanoseconds) {
    return printed("%s of %.0f ms, longer than a revolution at 150 rpm (%.0f ms)", what, nanoseconds / 1e6,
                   captureBounds::longestRevolutionNanoseconds / 1e6);
}

}  // namespace

std::string captureOutOfBounds(const FluxTrackCapture& capture) {
    using namespace captureBounds;
    const double tick = capture.tickNanoseconds;
    if (!(tick >= shortestTickNanoseconds))
        return printed("a tick of %g ns, shorter than a nanosecond", tick);
    if (!(tick <= longestTickNanoseconds))
        return printed("a tick of %.0f ns, longer than a cell of the slowest recording (%.0f ns)", tick,
                       longestTickNanoseconds);
    const std::size_t count = capture.intervals.size();
    if (count > mostIntervals)
        return printed("%zu flux transitions on one track, more than the %zu of %u noisy revolutions", count,
                       mostIntervals, mostRevolutions);
    const std::vector<std::size_t>& pulses = capture.indexAt;
    if (pulses.size() > mostRevolutions + 1)
        return printed("%zu index pulses on one track, more than the %u revolutions a capture takes", pulses.size(),
                       mostRevolutions);
    if (capture.repeats) {
        if (const double once = lengthOf(capture, 0, count); once > longestRevolutionNanoseconds)
            return tooLongRevolution("one revolution", once);
        return {};
    }
    // The flux before the first pulse and after the last is part of a
    // revolution at the most; between two pulses a revolution whole.
    std::size_t from = 0;
    double total = 0;
    for (std::size_t k = 0; k <= pulses.size(); ++k) {
        const std::size_t to = k < pulses.size() ? std::min(pulses[k], count) : count;
        if (to < from) continue;
        const double stretch = lengthOf(capture, from, to);
        total += stretch;
        // Without any pulse the flux is one stretch, bounded as a whole below.
        if (!pulses.empty() && stretch > longestRevolutionNanoseconds)
            return tooLongRevolution(k == 0 ? "the flux before the first index pulse"
                                     : k == pulses.size() ? "the flux after the last index pulse"
                                                          : "a revolution between index pulses",
                                     stretch);
        from = to;
    }
    if (total > longestTrackNanoseconds)
        return printed("%.1f s of flux on one track, longer than %u revolutions at 150 rpm", total / 1e9,
                       mostRevolutions + 1);
    return {};
}
