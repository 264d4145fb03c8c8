#include "host/formats/track_threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Beyond this many threads a disk's 154 tracks gain nothing more.
constexpr unsigned mostThreads = 24;

}  // namespace

void forEachTrack(std::size_t tracks, const std::function<void(std::size_t track)>& work) {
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
    const auto helpers = static_cast<unsigned>(std::min<std::size_t>({cores, mostThreads, std::max<std::size_t>(tracks, 1)})) - 1;
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (unsigned k = 0; k < helpers; ++k) {
        try {
            threads.emplace_back(take);
        } catch (const std::system_error&) {
            break;  // no thread to spare: those running take its tracks
        }
    }
    take();
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}
