#include "host/formats/track_threads.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// A thread holds one track's work at a time (for a flux capture about
// 1.5 MB of three revolutions), so memory stays small however large the
// disk; this many threads at most keep it so on a machine of many cores.
constexpr unsigned mostThreads = 24;

}  // namespace

void forEachTrack(std::size_t tracks, const std::function<void(std::size_t track)>& work) {
    // The tracks are taken in order; after a failure no thread takes
    // another, so every track before it has been worked and the first
    // failure is the one thrown.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::exception_ptr> failures(tracks);
    auto take = [&] {
        while (!failed.load(std::memory_order_relaxed)) {
            const std::size_t track = next.fetch_add(1, std::memory_order_relaxed);
            if (track >= tracks) return;
            try {
                work(track);
            } catch (...) {
                failures[track] = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
            }
        }
    };

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto threadCount =
        static_cast<unsigned>(std::min<std::size_t>({cores, mostThreads, std::max<std::size_t>(1, tracks)}));
    // Each thread starts up to two more before it takes a track, so that
    // all are running after a few starts rather than after one start
    // following another, and one that the system keeps waiting holds up only
    // those it would start. Each waits for those it started.
    std::function<void(unsigned)> start = [&](unsigned number) {
        std::array<std::thread, 2> started;
        for (unsigned k = 0; k < started.size(); ++k) {
            const unsigned following = 2 * number + 1 + k;
            if (following >= threadCount) break;
            try {
                started[k] = std::thread(start, following);
            } catch (const std::system_error&) {
                break;  // no thread to spare: those running take its tracks
            }
        }
        take();
        for (std::thread& thread : started)
            if (thread.joinable()) thread.join();
    };
    start(0);
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}
