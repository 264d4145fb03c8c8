/*
 * Loads a whole flux capture in the constructor and offers it as a read-only disk. The
 * constructing thread reads tracks from the source and queues them, worker threads decode each
 * into its own slot, and once the workers are joined the sectors are copied into the model in
 * cylinder and head order. One mutex guards the queue, the finished flag, the slots and the first
 * decode failure; one condition variable serves both those waiting for a job and the reader
 * waiting for room.
 */
#include "host/flux_image.h"

#include "host/image_error.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// Tracks are read from the file one at a time and decoded on a few
// threads; this many wait to be decoded at most, so that memory stays
// small however large the capture.
constexpr unsigned mostDecoders = 6;
// Captures in memory can reach 15: 8 queued, one in each of 6 decoders and one the reader holds
// while it waits.
constexpr std::size_t waitingTracks = 8;

struct Job {
    std::size_t slot;
    Recording likely;
    FluxTrackCapture capture;
};

}  // namespace

FluxImage::FluxImage(const std::string& path, std::unique_ptr<FluxSource> source)
    : path(path),
      formatName(source->formatName()),
      model(std::max(n5200::cylinders, source->cylinders()), n5200::heads) {
    const unsigned cylinders = std::min(source->cylinders(), model.cylinders());
    const unsigned heads = std::min(source->heads(), model.heads());
    // Sized before any thread starts, so the slots never move while workers fill them.
    decoded.resize(std::size_t{model.cylinders()} * model.heads());

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Job> jobs;
    bool finished = false;
    std::exception_ptr decodeFailure;
    auto decodeJobs = [&] {
        for (;;) {
            std::unique_lock<std::mutex> held(lock);
            changed.wait(held, [&] { return !jobs.empty() || finished; });
            // An empty queue gets past the wait only when finished is set, so jobs still queued at
            // that point are decoded first.
            if (jobs.empty()) return;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            held.unlock();
            // Wakes all, because a single wake could go to an idle worker and leave the reader
            // asleep beside a queue with room.
            changed.notify_all();
            std::unique_ptr<DecodedTrack> track;
            std::exception_ptr trouble;
            try {
                track = std::make_unique<DecodedTrack>(decodeFluxTrack(job.capture, job.likely));
            } catch (...) {
                // An exception leaving a thread would end the program, so it is carried to the
                // constructor instead.
                trouble = std::current_exception();
            }
            job.capture = {};
            held.lock();
            decoded[job.slot] = std::move(track);
            if (trouble && !decodeFailure) decodeFailure = trouble;
        }
    };

    // hardware_concurrency may return 0 when it cannot tell, which becomes 1; 16 becomes 6.
    const unsigned decoders = std::clamp(std::thread::hardware_concurrency(), 1u, mostDecoders);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < decoders; ++i) threads.emplace_back(decodeJobs);
    std::exception_ptr failure;
    try {
        for (unsigned cylinder = 0; cylinder < cylinders; ++cylinder) {
            for (unsigned head = 0; head < heads; ++head) {
                std::optional<FluxTrackCapture> capture = source->track(cylinder, head);
                if (!capture) continue;
                const Recording likely = n5200::isFmTrack(cylinder, head) ? Recording::Fm : Recording::Mfm;
                std::unique_lock<std::mutex> held(lock);
                changed.wait(held, [&] { return jobs.size() < waitingTracks; });
                jobs.push_back({std::size_t{cylinder} * model.heads() + head, likely, std::move(*capture)});
                held.unlock();
                changed.notify_all();
            }
        }
    } catch (...) {
        // Held back until the workers are joined, since destroying a joinable thread ends the
        // program. Dropping the queued jobs lets them stop sooner.
        failure = std::current_exception();
        std::lock_guard<std::mutex> held(lock);
        jobs.clear();
    }
    {
        std::lock_guard<std::mutex> held(lock);
        // Set under the lock, or a worker about to sleep could miss the wake that follows.
        finished = true;
    }
    changed.notify_all();
    for (std::thread& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);
    if (decodeFailure) std::rethrow_exception(decodeFailure);

    for (unsigned cylinder = 0; cylinder < model.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < model.heads(); ++head) {
            const DecodedTrack* track = decodedTrack(cylinder, head);
            if (track == nullptr) continue;
            std::vector<SectorRecord>& sectors = model.track(cylinder, head)->sectors;
            for (const DecodedSector& sector : track->sectors) sectors.push_back(sector.sector);
        }
    }
}

// Null means either a position outside the model or a track the source had no capture of.
const DecodedTrack* FluxImage::decodedTrack(unsigned cylinder, unsigned head) const {
    if (cylinder >= model.cylinders() || head >= model.heads()) return nullptr;
    return decoded[std::size_t{cylinder} * model.heads() + head].get();
}

std::string FluxImage::cannotStore(const SectorWrite&) const {
    return path + ": a flux image (" + formatName + ") is read-only; convert it to D88 or IMD to edit";
}

std::vector<std::uint8_t> FluxImage::encodeWith(const SectorWrite&) const {
    throw imageError(path, "a flux image (" + formatName + ") is read-only; convert it to D88 or IMD to edit");
}

// encodeWith always throws, so it never yields bytes to commit.
void FluxImage::commit(const SectorWrite&, std::vector<std::uint8_t>) {}
