#pragma once

#include "host/flux/cell_stream.h"
#include "host/flux/field_finder.h"

#include <cstddef>
#include <span>
#include <vector>

// Where a cell of a stream lies: the revolution it was read in, from 1
// (0 for flux captured before the first index pulse), and how far round
// from the index, 0 to 1.
struct Place {
    unsigned pass = 1;
    double angle = 0;
};

// The revolutions of a stream: between its index pulses, or, for a capture
// whose file kept none, as often as the same ID fields come round.
class RevolutionPlaces {
public:
    RevolutionPlaces(const CellStream& cells, bool repeats, std::span<const FoundId> ids);

    Place of(std::size_t cell) const;
    // Whole revolutions: between index pulses, or as many as the IDs show;
    // 1 for a capture that repeats or shows none.
    unsigned revolutions() const { return count; }
    // The capture had no index pulses, and the revolutions were found from the IDs.
    bool foundFromIds() const { return fromIds; }
    // The capture had no index pulses, and its IDs do not come round: it is read as one revolution.
    bool unknown() const { return noIndex && !fromIds; }

private:
    std::vector<std::size_t> index;  // the cell each revolution begins at
    std::size_t cellCount;
    unsigned count = 1;
    bool noIndex = false;
    bool fromIds = false;
};

// The angle between two places round a revolution, 0 to a half.
double angleApart(double a, double b);
