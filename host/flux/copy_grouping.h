#pragma once

#include "host/flux/cell_stream.h"
#include "host/flux/field_finder.h"
#include "host/flux/revolution_places.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The fields one clock found in a capture's flux, and where they lie.
struct StreamFields {
    const CellStream* cells = nullptr;
    FoundFields fields;
    RevolutionPlaces places;
};

// One sector's fields as one clock read them in one revolution: its ID
// field, its data mark, or both.
struct FieldsCopy {
    unsigned stream = 0;  // in the streams grouped
    unsigned pass = 0;
    const FoundId* id = nullptr;      // null where only the data mark was read
    const FoundMark* data = nullptr;  // null where no data mark followed the ID
};

// The copies of one sector, and the ID they show.
struct SectorFields {
    std::array<std::uint8_t, 4> id{};  // C H R N: as read right, or as most of its bad readings have it
    bool idRead = false;               // some copy's ID CRC was good
    double angle = 0;                  // of its ID field, round from the index
    std::vector<FieldsCopy> copies;    // by revolution, then stream
};

// Two fields this close round the track (a share of a revolution) in two
// revolutions are the same field: the clock counts cells, and cells from
// the index do not move from one revolution to the next.
inline constexpr double sameFieldAngle = 0.003;

// The sectors the streams' fields make, in the order they pass the head.
// IDs read right are grouped by their bytes (an ID written twice on a
// track is two sectors, by the order they come in a revolution); an ID
// read wrong, and a data mark read without its ID, join the sector whose
// ID lies where they do, in another revolution or stream. An ID read
// wrong where no sector's ID lies is kept apart with those read wrong at
// its place, idRead false, for the decoder to judge. Linear in the fields
// but for a sort of the sectors by angle.
std::vector<SectorFields> groupCopies(std::span<const StreamFields> streams);
