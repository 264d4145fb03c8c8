/*
 * Turns a disk BIOS result byte into the words the tool prints, keeping the code in hex after each
 * fault so that text and number can be matched.
 */
#include "imagetool/bios_result_name.h"

#include "disk/disk_bios.h"
#include "host/text/printed_text.h"

std::string resultName(std::uint8_t result) {
    switch (result) {
    case biosResult::ok: return "good";
    case biosResult::controlMark: return "good, deleted mark";
    case biosResult::endOfCylinder: return "end of cylinder (30)";
    case biosResult::equipmentCheck: return "equipment check (40)";
    case biosResult::overrun: return "overrun (50)";
    case biosResult::notReady: return "not ready (60)";
    case biosResult::notWritable: return "not writable (70)";
    case biosResult::otherError: return "undefined error (80)";
    case biosResult::timeOut: return "time out (90)";
    case biosResult::idCrcError: return "ID CRC error (A0)";
    case biosResult::dataCrcError: return "data CRC error (B0)";
    case biosResult::noData: return "not found (C0)";
    case biosResult::badCylinder: return "bad cylinder (D0)";
    case biosResult::missingIdMark: return "no ID address mark (E0)";
    case biosResult::missingDataMark: return "no data address mark (F0)";
    // The whole byte is matched, so a value with no case of its own lands here and still shows its
    // two hex digits.
    default: return printed("result %02X", result);
    }
}
