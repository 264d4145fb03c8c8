#pragma once

#include <cstdint>

#include "view/sector_views.h"

// JIS X 0208 row byte of an N5200 kanji first byte (as n52View holds it).
std::uint16_t n52LeadToJisRow(std::uint16_t lead);

// JIS X 0208 code (row high, cell low) to Shift_JIS (lead high, trail low).
std::uint16_t jisToSjis(std::uint16_t jis);

// True when the byte can open an N5200 kanji pair in n52View.
bool isN52KanjiLead(std::uint8_t byte);

// Converts sectorBuffer into n52View, jisView and sjisView.
void buildViews(SectorViews& views);
