#include "host/drive/controller_result.h"

#include "disk/disk_bios.h"

#include <cerrno>

std::uint8_t controllerResult(const FloppyCommand& command, std::size_t replyBytes, bool changeLineBefore) {
    // The driver gives up on a drive whose disk-change line stays active
    // through a seek: there is no disk in it.
    if (command.hardFailure && (command.diskChanged || changeLineBefore)) return biosResult::notReady;
    if (command.hardFailure || command.reply.size() < replyBytes) return biosResult::timeOut;

    const std::uint8_t st0 = command.reply[0];
    const std::uint8_t st1 = replyBytes > 2 ? command.reply[1] : 0;
    const std::uint8_t st2 = replyBytes > 2 ? command.reply[2] : 0;
    const std::uint8_t ic = st0 & fdc::st0Interrupt;

    if ((st0 & fdc::st0NotReady) != 0 || ic == fdc::icReadyChanged) return biosResult::notReady;
    if (ic == fdc::icInvalid) return biosResult::otherError;
    if ((st0 & fdc::st0EquipmentCheck) != 0) return biosResult::equipmentCheck;
    if ((st1 & fdc::st1NotWritable) != 0) return biosResult::notWritable;
    if ((st1 & fdc::st1DataError) != 0)
        return (st2 & fdc::st2DataErrorInData) != 0 ? biosResult::dataCrcError : biosResult::idCrcError;
    if ((st1 & fdc::st1Overrun) != 0) return biosResult::overrun;
    if ((st2 & fdc::st2MissingDataMark) != 0) return biosResult::missingDataMark;
    if ((st1 & fdc::st1MissingAddressMark) != 0) return biosResult::missingIdMark;
    if ((st2 & fdc::st2BadCylinder) != 0) return biosResult::badCylinder;
    if ((st1 & fdc::st1NoData) != 0 || (st2 & fdc::st2WrongCylinder) != 0) return biosResult::noData;
    // The controller stops at the last sector of the command; that is the
    // normal end, unless bytes were left to move.
    if ((st1 & fdc::st1EndOfCylinder) != 0 && command.residue > 0) return biosResult::endOfCylinder;
    if ((st2 & fdc::st2ControlMark) != 0) return biosResult::controlMark;
    if (ic == fdc::icAbnormal && (st1 & fdc::st1EndOfCylinder) == 0) return biosResult::otherError;
    return biosResult::ok;
}

std::uint8_t refusedCommandResult(int error) {
    switch (error) {
    case ENXIO:
    case ENODEV: return biosResult::notReady;
    case EIO:
    case EINTR:
    case ETIMEDOUT: return biosResult::timeOut;  // the driver reset the controller after no answer
    default: return biosResult::otherError;
    }
}
