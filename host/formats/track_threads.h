#pragma once

#include <cstddef>
#include <functional>

// Runs work(track) for every track from 0 to tracks - 1, spread over the
// machine's cores, each track once, and returns when all are done. work
// must touch only what is its track's own. An exception work throws is
// thrown again here, once all have stopped; the first track's first.
void forEachTrack(std::size_t tracks, const std::function<void(std::size_t track)>& work);
