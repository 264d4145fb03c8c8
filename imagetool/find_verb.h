#pragma once

#include "view/sector_views.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

struct ToolCommand;

// The bytes a text has in each of the four codes the hex column shows, in
// code mode order (EBCDIC, N52JIS, SJIS, JIS): ASCII and half-width
// katakana as JIS8 (through EBCDIK for the first), kanji as the pair each
// code gives it. Empty for a code that cannot hold the text. Throws
// ToolError for a text with characters no code holds.
std::array<std::vector<std::uint8_t>, 4> textInFourCodes(std::string_view utf8);

// Where one sector's views hold the bytes of each code: for every offset
// (0 to length - 1) at which some code's bytes start, a bit per code mode.
struct SectorMatch {
    std::size_t offset = 0;
    unsigned codes = 0;  // bit m for code mode m
};
std::vector<SectorMatch> matchesIn(const SectorViews& views, std::size_t length,
                                   const std::array<std::vector<std::uint8_t>, 4>& wanted);

// Every sector of the N5200 disk, read as the viewer reads it, that holds
// TEXT or the --hex bytes: one line each of C/H/R, offset and codes.
// Exit status 0 when something was found, 1 when nothing was.
int runFind(const ToolCommand& command, std::ostream& out);
