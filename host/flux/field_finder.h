#pragma once

#include "host/model/disk_model.h"
#include "host/flux/cell_stream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

enum class FieldKind : std::uint8_t { id, data, deletedData };

// An address mark a stream holds, where its field begins and where in the
// flux the mark ended, so that the field can be read again from the flux.
struct FoundMark {
    FieldKind kind = FieldKind::id;
    std::size_t field = 0;       // the stream's cell the field's contents start at
    std::size_t anchorCell = 0;  // the cell of the transition that ends the mark's pattern
    std::size_t interval = 0;    // the flux interval that ends at that transition
    double scale = 0;            // the clock's cells per tick there
};

// An ID field as one stream holds it, and the data mark that follows it
// within the reach of a data field, if one does.
struct FoundId {
    FoundMark mark;
    std::array<std::uint8_t, 4> id{};  // C H R N
    std::uint16_t recordedCrc = 0;
    bool crcGood = false;
    std::optional<std::size_t> dataMark;  // in FoundFields::dataMarks
};

struct FoundFields {
    std::vector<FoundId> ids;
    std::vector<FoundMark> dataMarks;  // every data mark, whether an ID came before it or not
};

inline constexpr std::size_t cellsPerByte = 16;
inline constexpr std::size_t idFieldBytes = 6;  // C H R N and the CRC

// How far past the end of an ID field its data mark may come: the gap,
// the syncs and room for a drive that wrote the gap long.
std::size_t dataMarkReach(Recording recording);

// The ID fields and data marks of a stream in the order they pass. An MFM
// mark is one sync or more and a mark byte; an FM mark its own pattern.
// What looks like an ID mark inside the data field of an ID read right is
// data (cells misread: a field read right holds no mark); an ID read wrong
// says nothing of where its data ends and hides nothing. A capture that
// repeats gives only the ID fields of its first time round, each with the
// data mark it needs from the second.
FoundFields findFields(const CellStream& cells, Recording recording);

// Where the last field begun in a repeating capture's first time round
// could end: its ID, the reach to its data mark and the data field of the
// size it names. The stream must hold the ID fields begun before the repeat.
std::size_t fieldsEnd(const CellStream& cells, Recording recording);
