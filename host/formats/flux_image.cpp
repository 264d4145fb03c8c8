#include "host/formats/flux_image.h"

#include "host/files/image_error.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Each thread takes the next track, reads it from the file and decodes it,
// so that reading and decoding spread over every core. A thread holds one
// track's flux at a time (about 1.5 MB for three revolutions), so memory
// stays small however large the capture; this many threads at most keep it
// so on a machine of many cores.
constexpr unsigned mostThreads = 24;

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

    // The tracks are taken in order, cylinder by cylinder, head 0 first;
    // after a failure no thread takes another, so every track before it
    // has been read and the first failure is the one reported.
    const std::size_t tracks = std::size_t{cylinders} * heads;
    std::atomic<std::size_t> nextTrack{0};
    std::atomic<bool> failed{false};
    std::vector<std::exception_ptr> failures(tracks);
    FluxBudget budget;
    auto readTracks = [&] {
        while (!failed.load(std::memory_order_relaxed)) {
            const std::size_t track = nextTrack.fetch_add(1, std::memory_order_relaxed);
            if (track >= tracks) return;
            const auto cylinder = static_cast<unsigned>(track / heads);
            const auto head = static_cast<unsigned>(track % heads);
            try {
                const HeldFlux held(budget, std::min(source->intervalsAtMost(cylinder, head), captureBounds::mostIntervals));
                const std::optional<FluxTrackCapture> capture = source->track(cylinder, head);
                if (!capture) continue;
                const Recording likely = n5200::isFmTrack(cylinder, head) ? Recording::Fm : Recording::Mfm;
                // Each thread fills the disk's tracks it decoded.
                TrackRecord& track = *model.track(cylinder, head);
                decoded[std::size_t{cylinder} * model.heads() + head] =
                    std::make_unique<DecodedTrack>(decodeFluxTrack(*capture, likely, track));
                track.readBlank = track.sectors.empty();
            } catch (...) {
                failures[track] = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
            }
        }
    };

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto threadCount = static_cast<unsigned>(std::min<std::size_t>({cores, mostThreads, std::max<std::size_t>(1, tracks)}));
    // Each thread starts up to two more before it takes a track, so that
    // all are running after a few starts rather than after one start
    // following another, and one that the system keeps waiting holds up only
    // those it would start. Each waits for those it started.
    std::function<void(unsigned)> work = [&](unsigned number) {
        std::array<std::thread, 2> started;
        for (unsigned k = 0; k < started.size(); ++k) {
            const unsigned next = 2 * number + 1 + k;
            if (next >= threadCount) break;
            try {
                started[k] = std::thread(work, next);
            } catch (const std::system_error&) {
                break;  // no thread to spare: those running take its tracks
            }
        }
        readTracks();
        for (std::thread& thread : started)
            if (thread.joinable()) thread.join();
    };
    work(0);
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

const DecodedTrack* FluxImage::decodedTrack(unsigned cylinder, unsigned head) const {
    if (cylinder >= model.cylinders() || head >= model.heads()) return nullptr;
    return decoded[std::size_t{cylinder} * model.heads() + head].get();
}

std::string FluxImage::cannotStore(const SectorWrite&) const {
    return path + ": a flux image (" + formatName + ") is read-only; convert it to D88 or IMD to edit";
}

