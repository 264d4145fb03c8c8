#pragma once

#include <array>
#include <cstdint>

#include "screen/screen_texts.h"

// The 27 columns of the title row between the tool's name and "ESC:終了".
using TitleNotice = std::array<char, titleNoticeColumns>;

// The viewer's one record of state, living for the whole run.
struct ViewerState {
    std::uint16_t drive = 0;               // floppy unit 0-3, shown as FDno
    std::uint16_t cylinder = 1;            // 0-76
    std::uint16_t head = 0;                // 0-1
    std::uint16_t sector = 1;              // 1-26
    std::uint16_t codeMode = 1;            // 0 EBCDIC, 1 N52JIS, 2 Shift-JIS, 3 JIS
    std::uint16_t modifyRequested = 0;     // run modify mode after the next display
    std::uint16_t copyRequested = 0;       // offer sector copy after every display
    std::uint16_t memoryState = 0;         // 0 memory empty, 1 a sector is stored
    std::uint16_t lastStatus = 0;          // status word of the last read or write
    std::uint16_t printerSetup = 0;        // every printout starts with set-up codes
    std::uint16_t askParametersFirst = 1;  // the first command wait opens FDno
    std::uint16_t requestCommand = 0x56;   // disk BIOS command byte of the next request
    TitleNotice titleNotice = defaultTitleNotice;  // Shift-JIS, set by the host at start
};

enum CodeMode : std::uint16_t { codeEbcdic = 0, codeN52Jis = 1, codeShiftJis = 2, codeJis = 3 };
