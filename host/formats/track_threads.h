#pragma once

#include <cstddef>
#include <functional>

// Runs work(track) for every track from 0 to tracks - 1, in order, spread
// over the machine's cores, each track once, and returns when all are
// done. work must touch only what is its track's own. Once work throws, no
// thread takes another track; when all have stopped, the exception of the
// first track that threw is thrown again here.
void forEachTrack(std::size_t tracks, const std::function<void(std::size_t track)>& work);
