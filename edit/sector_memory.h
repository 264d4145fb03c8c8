#pragma once

#include <array>
#include <cstdint>

struct EditSession;

// The one-sector memory, held in the N52JIS code (a copy of n52View).
struct SectorMemory {
    std::array<std::uint8_t, 256> memoryBuffer{};
};

// The Y key: store n52View as it stands and end a pending copy.
void storeSector(EditSession& session);

// Offered after every display while a copy is pending. Returns 1 when a
// failed write ended the program, 0 otherwise.
int copySector(EditSession& session);
