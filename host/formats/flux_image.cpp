#include "host/formats/flux_image.h"

#include "host/files/image_error.h"
#include "host/formats/track_threads.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

// Each track is read from the file and decoded by the next free thread
// (host/formats/track_threads.h), so that reading and decoding spread
// over every core.

// The flux the threads hold at once, in intervals (64 MB). A thread reads
// its track only while what the others hold leaves room for it, or when
// they hold none, so that a capture of long tracks keeps its memory within
// this however many cores read it. Real captures, some 60,000 intervals a
// revolution, never wait on it.
constexpr std::size_t fluxInFlight = 4 * captureBounds::mostIntervals;

class FluxBudget {
public:
    void take(std::size_t intervals) {
        std::unique_lock<std::mutex> lock(guard);
        room.wait(lock, [&] { return held == 0 || held + intervals <= fluxInFlight; });
        held += intervals;
    }
    void give(std::size_t intervals) {
        {
            const std::lock_guard<std::mutex> lock(guard);
            held -= intervals;
        }
        room.notify_all();
    }

private:
    std::mutex guard;
    std::condition_variable room;
    std::size_t held = 0;
};

// A share of the budget, given back however the track's reading ends.
class HeldFlux {
public:
    HeldFlux(FluxBudget& budget, std::size_t intervals) : budget(budget), intervals(intervals) {
        budget.take(intervals);
    }
    ~HeldFlux() { budget.give(intervals); }
    HeldFlux(const HeldFlux&) = delete;
    HeldFlux& operator=(const HeldFlux&) = delete;

private:
    FluxBudget& budget;
    std::size_t intervals;
};

}  // namespace

FluxImage::FluxImage(const std::string& path, std::unique_ptr<FluxSource> source)
    : ReadOnlyImage(DiskModel(std::max(n5200::cylinders, source->cylinders()), n5200::heads)),
      path(path),
      formatName(source->formatName()) {
    const unsigned cylinders = std::min(source->cylinders(), model.cylinders());
    const unsigned heads = std::min(source->heads(), model.heads());
    decoded.resize(std::size_t{model.cylinders()} * model.heads());

    const std::size_t tracks = std::size_t{cylinders} * heads;
    FluxBudget budget;
    forEachTrack(tracks, [&](std::size_t entry) {
        const auto cylinder = static_cast<unsigned>(entry / heads);
        const auto head = static_cast<unsigned>(entry % heads);
        const HeldFlux held(budget, std::min(source->intervalsAtMost(cylinder, head), captureBounds::mostIntervals));
        const std::optional<FluxTrackCapture> capture = source->track(cylinder, head);
        if (!capture) return;
        const Recording likely = n5200::isFmTrack(cylinder, head) ? Recording::Fm : Recording::Mfm;
        // Each thread fills the disk's tracks it decoded.
        TrackRecord& track = *model.track(cylinder, head);
        decoded[std::size_t{cylinder} * model.heads() + head] =
            std::make_unique<DecodedTrack>(decodeFluxTrack(*capture, likely, track));
        track.readBlank = track.sectors.empty();
    });
}

const DecodedTrack* FluxImage::decodedTrack(unsigned cylinder, unsigned head) const {
    if (cylinder >= model.cylinders() || head >= model.heads()) return nullptr;
    return decoded[std::size_t{cylinder} * model.heads() + head].get();
}

std::string FluxImage::cannotStore(const SectorWrite&) const {
    return path + ": a flux image (" + formatName + ") is read-only; convert it to D88 or IMD to edit";
}

