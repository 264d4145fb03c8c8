/*
 * Answers raw floppy commands from a DiskModel in memory, with the result bytes, status bits and
 * residue a controller and its driver would give. rawCommand logs the command, clears its outputs
 * and hands it on by operation; data and format commands first pass reachesTheDisk, which also
 * does their seek, and then work on the track under headCylinder. Settings such as the
 * write-protect tab, pending overruns and flaky sectors change the answers. After a command that
 * got no answer, further ones fail with EIO until resetController is called.
 */
#include "doubles/model_floppy_controller.h"

#include <algorithm>
#include <cerrno>
#include <utility>

ModelFloppyController::ModelFloppyController(DiskModel disk, unsigned unit) : model(std::move(disk)), unit(unit) {}

// The list must not be empty, as dataCommand takes the read count modulo its length. Counting
// starts with the first read of the sector and not with this call: after two earlier reads, the
// third entry comes next.
void ModelFloppyController::flaky(unsigned cylinder, unsigned head, unsigned record, std::vector<FlakyRead> tries) {
    flakySectors[{cylinder, head, record}] = std::move(tries);
}

void ModelFloppyController::weakTrack(unsigned cylinder, unsigned head) { weakTracks.insert({cylinder, head}); }

unsigned ModelFloppyController::reads(unsigned cylinder, unsigned head, unsigned record) const {
    const auto found = readCounts.find({cylinder, head, record});
    return found == readCounts.end() ? 0 : found->second;
}

int ModelFloppyController::rawCommand(FloppyCommand& command) {
    log.push_back({command.bytes, command.transfer, command.data.size(), command.rate, command.interrupt,
                   command.needDisk, command.needSeek, command.track});
    if (refuseWith != 0) return refuseWith;
    if (gaveUp) return EIO;
    command.reply.clear();
    command.residue = command.data.size();
    command.failed = command.hardFailure = command.diskChanged = command.resetNeeded = false;
    if (command.bytes.size() < 2) {
        command.reply = {fdc::icInvalid};
        return 0;
    }
    // The low two bits pick the unit and bit 2 the head: 0x05 is head 1 of unit 1.
    const std::uint8_t select = command.bytes[1] & 0x07;
    if ((select & 0x03) != unit) {
        // No drive answers on that unit.
        command.hardFailure = true;
        return 0;
    }

    switch (command.bytes[0] & fdc::operationMask) {
    case fdc::senseDriveStatus: {
        std::uint8_t st3 = select | fdc::st3TwoSided;
        // An empty drive sees light through the place of the tab.
        if (writeProtectTab || !diskInserted) st3 |= fdc::st3WriteProtected;
        if (readyLine) st3 |= fdc::st3Ready;
        if (headCylinder == 0) st3 |= fdc::st3TrackZero;
        if (driveFault) st3 |= fdc::st3Fault;
        command.reply = {st3};
        // An empty drive holds the disk-change line active.
        command.diskChanged = !diskInserted || diskChangeLatched;
        return 0;
    }
    case fdc::recalibrate:
        if (noInterrupt) {
            giveUp(command);
            return 0;
        }
        // Without track zero the head stays where it is, and the failure shows in the reply, not
        // in command.failed.
        if (trackZeroFound) {
            stepTo(0);
            command.reply = {static_cast<std::uint8_t>(fdc::st0SeekEnd | select), 0};
        } else {
            command.reply = {static_cast<std::uint8_t>(fdc::icAbnormal | fdc::st0SeekEnd | fdc::st0EquipmentCheck | select),
                             static_cast<std::uint8_t>(headCylinder)};
        }
        return 0;
    case fdc::seek:
        if (noInterrupt || command.bytes.size() < 3) {
            giveUp(command);
            return 0;
        }
        // A seek that stops short still ends normally; the caller can tell by the cylinder in the
        // reply, which is the old one.
        if (!seeksStopShort) stepTo(command.bytes[2]);
        command.reply = {static_cast<std::uint8_t>(fdc::st0SeekEnd | select), static_cast<std::uint8_t>(headCylinder)};
        return 0;
    case fdc::readData:
    case fdc::readDeletedData:
    case fdc::writeData:
    case fdc::writeDeletedData:
    case fdc::readTrack:
        dataCommand(command);
        return 0;
    case fdc::formatTrack:
        formatTrack(command);
        return 0;
    default:
        command.reply = {fdc::icInvalid};
        return 0;
    }
}

bool ModelFloppyController::reachesTheDisk(FloppyCommand& command, std::size_t length) {
    if (command.bytes.size() != length) {
        command.reply = {fdc::icInvalid};
        return false;
    }
    // Without a disk the controller waits for an index hole that never
    // comes (with the driver's own disk check, its seek on the empty drive
    // gets no answer): the driver's time out either way.
    if (noInterrupt || !diskInserted) {
        giveUp(command);
        return false;
    }
    if (command.needSeek) stepTo(command.track);
    return true;
}

void ModelFloppyController::dataCommand(FloppyCommand& command) {
    if (!reachesTheDisk(command, 9)) return;

    const std::uint8_t code = command.bytes[0];
    const std::uint8_t operation = code & fdc::operationMask;
    const unsigned head = (command.bytes[1] >> 2) & 1;
    const std::uint8_t wantC = command.bytes[2], wantH = command.bytes[3], wantR = command.bytes[4],
                       wantN = command.bytes[5];
    const std::size_t size = std::size_t{128} << (wantN & 0x07);
    std::uint8_t status[3] = {static_cast<std::uint8_t>(command.bytes[1] & 0x07), 0, 0};
    // A control mark alone leaves the ending normal in ST0 but still sets command.failed.
    auto finish = [&](std::uint8_t lastR) {
        if (status[1] != 0 || (status[2] & ~fdc::st2ControlMark) != 0) status[0] |= fdc::icAbnormal;
        if (status[1] != 0 || status[2] != 0) command.failed = true;
        command.reply = {status[0], status[1], status[2], wantC, wantH, lastR, wantN};
    };

    if (!readyLine) {
        status[0] |= fdc::icAbnormal | fdc::st0NotReady;
        command.reply = {status[0], 0, 0, wantC, wantH, wantR, wantN};
        return;
    }
    const bool writing = operation == fdc::writeData || operation == fdc::writeDeletedData;
    if (writing && writeProtectTab) {
        status[1] |= fdc::st1NotWritable;
        return finish(wantR);
    }
    if (overruns > 0) {
        --overruns;
        status[1] |= fdc::st1Overrun;
        return finish(wantR);
    }

    TrackRecord* track = model.track(headCylinder, head);
    const Recording recording = (code & fdc::mfm) != 0 ? Recording::Mfm : Recording::Fm;
    // At another rate or in the other recording the controller finds no
    // ID at all, just as on a blank track.
    if (track == nullptr || command.rate != fdc::rate500 || !track->holds(recording)) {
        status[1] |= fdc::st1MissingAddressMark;
        return finish(wantR);
    }
    if (operation == fdc::readTrack) {
        readTrack(command, *track, status);
        return finish(static_cast<std::uint8_t>(command.bytes[6] + 1));
    }

    SectorRecord* found = nullptr;
    bool idError = false;
    for (SectorRecord& sector : track->sectors) {
        if (sector.recording != recording) continue;
        // An ID with a bad CRC cannot match, whatever it holds; if no sector is found, it adds a
        // data error to the missing data.
        if (sector.status == biosResult::idCrcError) {
            idError = true;
            continue;
        }
        if (sector.head != wantH || sector.record != wantR || sector.sizeCode != wantN) continue;
        // The cylinder is compared last, so that a sector with the right H, R and N but another C
        // sets the cylinder bits in ST2.
        if (sector.cylinder == wantC) {
            found = &sector;
            break;
        }
        status[2] |= sector.cylinder == 0xFF ? fdc::st2BadCylinder : fdc::st2WrongCylinder;
    }
    if (found == nullptr) {
        status[1] |= fdc::st1NoData;
        if (idError) status[1] |= fdc::st1DataError;
        return finish(wantR);
    }

    const std::size_t moved = std::min(command.data.size(), size);
    // One command moves one sector. A read into 2048 bytes from a 1024-byte sector moves 1024,
    // leaves 1024 as residue and marks the command failed.
    if (command.data.size() > size) status[1] |= fdc::st1EndOfCylinder;
    const std::uint8_t nextR = static_cast<std::uint8_t>(wantR + 1);

    if (writing) {
        found->data.assign(size, 0x00);
        // A short write keeps half, the rest staying 0, but the residue below is worked out from
        // moved. The command thus reports success, and reading back is what shows the loss.
        const std::size_t kept = shortWrites > 0 ? moved / 2 : moved;
        if (shortWrites > 0) --shortWrites;
        std::copy_n(command.data.begin(), kept, found->data.begin());
        found->deleted = operation == fdc::writeDeletedData;
        found->status = biosResult::ok;
        // The write itself still ends well; the changed bit and the CRC error show at the next
        // read.
        if (weakTracks.count({headCylinder, head}) != 0) {
            found->data[size / 2] ^= 0x01;
            found->status = biosResult::dataCrcError;
        }
        flakySectors.erase({headCylinder, head, wantR});
        command.residue = command.data.size() - moved;
        return finish(nextR);
    }

    if (found->status == biosResult::missingDataMark) {
        status[1] |= fdc::st1MissingAddressMark;
        status[2] |= fdc::st2MissingDataMark;
        return finish(wantR);
    }
    const bool deleted = found->deleted;
    const bool wantDeleted = operation == fdc::readDeletedData;
    if (deleted != wantDeleted) {
        // Set for either mismatch, a deleted sector read as normal or the reverse. With the skip
        // flag no data moves; otherwise it does, unless stopsBeforeDeletedData holds back a
        // deleted sector.
        status[2] |= fdc::st2ControlMark;
        if ((code & fdc::skipDeleted) != 0) {
            status[1] |= fdc::st1NoData;
            return finish(wantR);
        }
        if (deleted && stopsBeforeDeletedData) return finish(wantR);
    }

    std::vector<std::uint8_t> data = found->data;
    data.resize(size, 0x00);
    // Counted before the lookup below, hence its minus 1: with three tries, reads 1 to 4 take
    // entries 0, 1, 2 and 0.
    ++readCounts[{headCylinder, head, wantR}];
    bool crcError = found->status == biosResult::dataCrcError;
    if (auto flaky = flakySectors.find({headCylinder, head, wantR}); flaky != flakySectors.end()) {
        const FlakyRead& now = flaky->second[(readCounts[{headCylinder, head, wantR}] - 1) % flaky->second.size()];
        if (!now.good) {
            crcError = true;
            // data is a copy, so the sector itself stays whole for a later good try.
            data[now.wrongByte % size] ^= 0xFF;
        }
    }
    std::copy_n(data.begin(), moved, command.data.begin());
    command.residue = command.data.size() - moved;
    if (crcError) {
        status[1] |= fdc::st1DataError;
        status[2] |= fdc::st2DataErrorInData;
    }
    finish(nextR);
}

// A seek to the cylinder the head is already on makes no step, so it leaves the disk-change line
// latched.
void ModelFloppyController::stepTo(unsigned cylinder) {
    // A step with a disk in clears the disk-change line.
    if (cylinder != headCylinder && diskInserted) diskChangeLatched = false;
    headCylinder = cylinder;
}

// A refused reset changes nothing. resets counts the calls that ended a time out, resetCalls those
// accepted at all.
int ModelFloppyController::resetController() {
    if (refuseWith != 0) return refuseWith;
    ++resetCalls;
    if (gaveUp) ++resets;
    gaveUp = false;
    return 0;
}

void ModelFloppyController::giveUp(FloppyCommand& command) {
    // No answer: the driver's time out. Its record shows the failure and
    // nothing else, and it runs nothing more until the controller is reset.
    command.failed = command.hardFailure = command.resetNeeded = true;
    gaveUp = true;
}

// Takes sectors in the order the track holds them, whatever their IDs, and leaves the reply to the
// caller's finish. Flaky tries play no part here, though each sector moved counts as a read.
void ModelFloppyController::readTrack(FloppyCommand& command, TrackRecord& track, std::uint8_t (&status)[3]) {
    const Recording recording = (command.bytes[0] & fdc::mfm) != 0 ? Recording::Mfm : Recording::Fm;
    const std::size_t size = std::size_t{128} << (command.bytes[5] & 0x07);
    const unsigned count = command.bytes[6];
    const unsigned head = (command.bytes[1] >> 2) & 1;
    bool matched = false;
    std::size_t moved = 0;
    unsigned seen = 0;
    // A cut read moves one sector and sets no error for the rest, so the residue alone tells: a
    // buffer for 26 sectors of 1024 bytes is left with 25600. A read of one sector is not cut but
    // uses up a turn.
    const bool cutShort = shortReadTracks > 0 && count > 1;
    if (shortReadTracks > 0) --shortReadTracks;
    for (const SectorRecord& sector : track.sectors) {
        if (seen == count || (cutShort && seen == 1)) break;
        if (sector.recording != recording) continue;
        ++seen;
        if (sector.status == biosResult::missingDataMark) {
            status[1] |= fdc::st1MissingAddressMark;
            status[2] |= fdc::st2MissingDataMark;
            break;
        }
        // A bad ID sets the error but its data still moves; it does not count as the wanted R.
        if (sector.status == biosResult::idCrcError) status[1] |= fdc::st1DataError;
        else if (sector.record == command.bytes[4]) matched = true;
        if (sector.status == biosResult::dataCrcError) {
            status[1] |= fdc::st1DataError;
            status[2] |= fdc::st2DataErrorInData;
        }
        std::vector<std::uint8_t> data = sector.data;
        data.resize(size, 0x00);
        const std::size_t room = std::min(size, command.data.size() - moved);
        std::copy_n(data.begin(), room, command.data.begin() + static_cast<std::ptrdiff_t>(moved));
        moved += room;
        ++readCounts[{headCylinder, head, sector.record}];
    }
    if (!matched && !cutShort) status[1] |= fdc::st1NoData;
    command.residue = command.data.size() - moved;
}

void ModelFloppyController::formatTrack(FloppyCommand& command) {
    if (!reachesTheDisk(command, 6)) return;
    const unsigned head = (command.bytes[1] >> 2) & 1;
    const std::uint8_t sizeCode = command.bytes[2];
    const unsigned count = command.bytes[3];
    std::uint8_t status[3] = {static_cast<std::uint8_t>(command.bytes[1] & 0x07), 0, 0};
    // The result's C, H, R, N are those of the last ID of the list.
    std::uint8_t lastId[4] = {0, 0, 0, sizeCode};
    if (count > 0 && command.data.size() >= std::size_t{count} * 4)
        std::copy_n(command.data.begin() + static_cast<std::ptrdiff_t>((count - 1) * 4), 4, lastId);
    auto finish = [&] {
        if (status[1] != 0) {
            status[0] |= fdc::icAbnormal;
            command.failed = true;
        }
        command.reply = {status[0], status[1], status[2], lastId[0], lastId[1], lastId[2], lastId[3]};
    };
    if (!readyLine) {
        status[0] |= fdc::icAbnormal | fdc::st0NotReady;
        return finish();
    }
    if (writeProtectTab) {
        status[1] |= fdc::st1NotWritable;
        return finish();
    }
    TrackRecord* track = model.track(headCylinder, head);
    if (track == nullptr) {
        status[1] |= fdc::st1MissingAddressMark;
        return finish();
    }
    // At another rate the track is written where nothing reads it back.
    track->sectors.clear();
    // The old sectors are gone by now, and the command ends without error.
    if (command.rate != fdc::rate500) return finish();
    // The list runs out: the controller waits for bytes that never come.
    if (command.data.size() < std::size_t{count} * 4) {
        // The track is left blank, as it was cleared before the list was checked.
        status[1] |= fdc::st1Overrun;
        return finish();
    }
    const Recording recording = (command.bytes[0] & fdc::mfm) != 0 ? Recording::Mfm : Recording::Fm;
    for (unsigned i = 0; i < count; ++i) {
        SectorRecord sector;
        sector.cylinder = command.data[i * 4];
        sector.head = command.data[i * 4 + 1];
        sector.record = command.data[i * 4 + 2];
        // N in the ID comes from the list, the length of the data from the command, so the two may
        // differ: with N 3 in the command each sector gets 1024 bytes.
        sector.sizeCode = command.data[i * 4 + 3];
        sector.recording = recording;
        sector.data.assign(std::size_t{128} << (sizeCode & 0x07), command.bytes[5]);
        track->sectors.push_back(std::move(sector));
    }
    // R is one byte, so 256 values cover the track. Weak tracks and read counts are kept.
    for (unsigned record = 0; record < 256; ++record) flakySectors.erase({headCylinder, head, record});
    command.residue = command.data.size() - std::size_t{count} * 4;
    finish();
}
