#pragma once

#include <array>
#include <cstdint>

// Every sector buffer has room for 258 bytes; 256 hold a sector and the two
// behind it stay zero.
using SectorBytes = std::array<std::uint8_t, 258>;

// The raw sector and its three converted views.
struct SectorViews {
    SectorBytes sectorBuffer{};  // as read from the disk: EBCDIK and N5200 kanji pairs
    SectorBytes n52View{};       // every byte through ebcdikToJis8; also the working copy
    SectorBytes sjisView{};      // as n52View, kanji pairs as Shift_JIS
    SectorBytes jisView{};       // as n52View, kanji pairs as JIS X 0208
};

// The buffer the hex column shows for a code mode; the raw sector for 0 and
// for anything out of range.
const SectorBytes& hexColumnBuffer(const SectorViews& views, int codeMode);
