#include "host/flux/revolution_places.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace {

// A revolution is far longer than this many cells (a few sectors' worth),
// so two readings of one ID closer than it are two IDs alike on the track.
constexpr std::size_t shortestRevolution = 4096;

// The cells one revolution takes, from the distances between successive
// readings of the same ID field read right; 0 when no ID comes round.
std::size_t revolutionFromIds(std::span<const FoundId> ids) {
    std::unordered_map<std::uint32_t, std::size_t> lastSeen;
    lastSeen.reserve(ids.size());
    std::vector<std::size_t> distances;
    for (const FoundId& id : ids) {
        if (!id.crcGood) continue;
        const std::uint32_t key = std::uint32_t{id.id[0]} << 24 | std::uint32_t{id.id[1]} << 16 |
                                  std::uint32_t{id.id[2]} << 8 | id.id[3];
        const auto [seen, fresh] = lastSeen.try_emplace(key, id.mark.field);
        if (fresh) continue;
        const std::size_t distance = id.mark.field - seen->second;
        seen->second = id.mark.field;
        if (distance >= shortestRevolution) distances.push_back(distance);
    }
    if (distances.size() < 2) return 0;
    std::nth_element(distances.begin(), distances.begin() + static_cast<std::ptrdiff_t>(distances.size() / 2),
                     distances.end());
    const double median = static_cast<double>(distances[distances.size() / 2]);
    // The mean of those near the median: an ID written twice on the track
    // gives distances of its own, which are left out.
    double sum = 0;
    std::size_t near = 0;
    for (const std::size_t distance : distances)
        if (std::abs(static_cast<double>(distance) - median) < median * 0.02) {
            sum += static_cast<double>(distance);
            ++near;
        }
    return static_cast<std::size_t>(std::llround(sum / static_cast<double>(near)));
}

}  // namespace

RevolutionPlaces::RevolutionPlaces(const CellStream& cells, bool repeats, std::span<const FoundId> ids)
    : index(cells.indexCells), cellCount(std::max<std::size_t>(1, cells.cellCount)) {
    if (repeats) return;
    if (index.size() >= 2) {
        count = static_cast<unsigned>(index.size() - 1);
        return;
    }
    if (!index.empty()) return;
    noIndex = true;
    const std::size_t revolution = revolutionFromIds(ids);
    if (revolution == 0) return;
    fromIds = true;
    // The revolutions are counted from the first cell: where the index
    // pulse fell is not known, and only the angles between fields matter.
    for (std::size_t at = 0; at <= cells.cellCount; at += revolution) index.push_back(at);
    count = static_cast<unsigned>(std::max<std::size_t>(
        1, static_cast<std::size_t>(std::llround(static_cast<double>(cells.cellCount) / static_cast<double>(revolution)))));
    // The flux from the first cell belongs to the first revolution, not to
    // one before it.
    index.front() = 0;
}

Place RevolutionPlaces::of(std::size_t cell) const {
    if (index.empty()) return {1, static_cast<double>(cell) / static_cast<double>(cellCount)};
    const auto after = std::upper_bound(index.begin(), index.end(), cell);
    const auto pass = static_cast<unsigned>(after - index.begin());
    const auto revolutionCells = [&](std::size_t k) {
        if (index.size() < 2) return static_cast<double>(cellCount);
        k = std::min(k, index.size() - 2);
        return static_cast<double>(index[k + 1] - index[k]);
    };
    double angle;
    if (pass == 0) {
        angle = 1.0 - static_cast<double>(index[0] - cell) / revolutionCells(0);
    } else {
        angle = static_cast<double>(cell - index[pass - 1]) / revolutionCells(pass - 1);
    }
    return {pass, angle - std::floor(angle)};
}

double angleApart(double a, double b) {
    const double apart = std::abs(a - b);
    return std::min(apart, 1.0 - apart);
}
