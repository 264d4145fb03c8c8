/*
 * Reads a whole disk through a drive, sector by sector, and writes the output image anew after
 * each track it has read from. For a track, takeEarlier first fills the readings from a resumed
 * image, readOnce then adds a copy per try over one or more rounds, and mergeSectorCopies makes
 * one record of the copies. The fresh track replaces the one in the disk model, which is then
 * encoded and saved. A Stop thrown during the rounds is caught within the track, so the part read
 * is still merged and saved before runRead reports it as a ToolError.
 */
#include "imagetool/read_verb.h"

#include "disk/disk_bios.h"
#include "host/text/printable_text.h"
#include "host/model/disk_model.h"
#include "host/files/file_system.h"
#include "host/drive/floppy_drive_bios.h"
#include "host/files/image_error.h"
#include "host/formats/image_format_table.h"
#include "host/formats/imd_image.h"
#include "host/drive/open_floppy_drive.h"
#include "host/text/printed_text.h"
#include "host/flux/sector_copies.h"
#include "imagetool/bios_result_name.h"
#include "imagetool/image_files.h"
#include "imagetool/tool_command_line.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <vector>

namespace {

// Set by Ctrl-C or a kill: the read stops after the sector under way.
volatile std::sig_atomic_t interrupted = 0;

// Does no more than set the flag, since little else is allowed inside a signal handler. runRead
// looks at the flag before each sector.
extern "C" void noteInterrupt(int) { interrupted = 1; }

// The handlers of SIGINT and SIGTERM for the length of a read.
class InterruptWatch {
public:
    InterruptWatch() {
        // Cleared before the handlers go in: a signal left from an earlier read must not stop this
        // one, and clearing afterwards could lose a new one.
        interrupted = 0;
        // The empty braces leave sa_flags at zero, without SA_RESTART, so a system call that
        // blocks may return early with EINTR when the signal comes.
        struct sigaction action {};
        action.sa_handler = noteInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInterrupt);
        sigaction(SIGTERM, &action, &oldTerminate);
    }
    // Runs on the way out through an exception too, so the earlier handlers come back however the
    // read ends.
    ~InterruptWatch() {
        sigaction(SIGINT, &oldInterrupt, nullptr);
        sigaction(SIGTERM, &oldTerminate, nullptr);
    }
    // A copy would put the old handlers back when it died, while the other watch was still in use.
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    struct sigaction oldInterrupt {};
    struct sigaction oldTerminate {};
};

// Thrown to end the reading, not to report an error at once: runRead catches it in the track loop
// and keeps it until the track is saved.
struct Stop {
    std::string reason;  // empty: interrupted
};

// One sector through the reads of a track.
struct SectorReading {
    // One entry per try that found at least the ID, plus at most one from the image resumed. Empty
    // means the sector was never found.
    std::vector<SectorCopy> copies;
    std::optional<SectorRecord> kept;  // good already, from the image resumed
    // Counts the tries of this run only; a copy from the resumed image does not add to it.
    unsigned tries = 0;
    std::uint8_t lastResult = biosResult::noData;

    // One copy with its ID, data and CRC all good is enough. A majority made from several bad
    // copies does not count here, so such a sector goes on being retried.
    bool good() const {
        if (kept) return true;
        for (const SectorCopy& copy : copies)
            if (copy.idCrcGood && copy.dataFound && copy.dataCrcGood) return true;
        return false;
    }
};

class DiskReader {
public:
    // Both arguments are held by reference, so the drive and the path must outlive the reader.
    DiskReader(FloppyDriveBios& drive, const std::string& path) : drive(drive), path(path) {}

    // One try at a sector; a copy when the drive found it.
    void readOnce(unsigned cylinder, unsigned head, unsigned record, SectorReading& reading) {
        // The kind of track decides the buffer size and the command. The code for the other
        // recording is the FM one plus 0x40: 0x16 becomes 0x56 here, and 0x12 becomes 0x52 below.
        const bool fm = n5200::isFmTrack(cylinder, head);
        std::vector<std::uint8_t> buffer(n5200::sectorBytes(cylinder, head));
        BiosCall call;
        call.command = fm ? 0x16 : 0x56;
        call.cylinder = static_cast<std::uint8_t>(cylinder);
        call.head = static_cast<std::uint8_t>(head);
        call.sector = static_cast<std::uint8_t>(record);
        call.sizeCode = n5200::sizeCode(cylinder, head);
        call.length = static_cast<std::uint16_t>(buffer.size());
        // The call holds a bare pointer into buffer, so buffer may be moved into the copy only
        // after the last drive.call that uses it.
        call.buffer = buffer.data();
        const std::uint8_t result = drive.call(call);
        ++reading.tries;
        reading.lastResult = result;
        // No disk concerns every sector, so this ends the whole read instead of counting as one
        // more failed try.
        if (result == biosResult::notReady)
            throw Stop{printableText(path) + ": the drive is not ready (no disk in it?)"};

        SectorCopy copy;
        copy.pass = reading.tries;
        switch (result) {
        case biosResult::ok:
        case biosResult::controlMark:
            copy.deleted = result == biosResult::controlMark;
            copy.data = std::move(buffer);
            break;
        case biosResult::dataCrcError:
            // The bytes are kept despite the bad CRC, because the merge can compare them with the
            // copies of other tries.
            copy.dataCrcGood = false;
            copy.data = std::move(buffer);
            break;
        case biosResult::idCrcError: {
            // What lies behind the ID comes only by the diagnostic read.
            copy.idCrcGood = false;
            copy.dataCrcGood = false;
            // Only the command changes; the address, the length and the buffer are those of the
            // first call.
            call.command = fm ? 0x12 : 0x52;
            const std::uint8_t diagnostic = drive.call(call);
            // A diagnostic read that brought nothing leaves the data unknown,
            // not the buffer's zeros.
            if (diagnostic == biosResult::ok || diagnostic == biosResult::controlMark ||
                diagnostic == biosResult::dataCrcError || diagnostic == biosResult::idCrcError)
                copy.data = std::move(buffer);
            else
                copy.dataFound = false;
            break;
        }
        case biosResult::missingDataMark:
            // The ID was there without data behind it. The copy is still recorded, so the sector
            // stays in the image with its fault instead of being left out.
            copy.dataFound = false;
            copy.dataCrcGood = false;
            break;
        default:
            // No copy is added, so only tries and lastResult tell of this try.
            return;  // not found this time
        }
        reading.copies.push_back(std::move(copy));
    }

    void initialize() {
        BiosCall call;
        call.command = biosOperation::initialize;
        drive.call(call);
    }

private:
    FloppyDriveBios& drive;
    const std::string& path;
};

// Only a sector with the address, size and recording that the N5200 layout has at this place can
// be taken over. One that differs is passed over, and the drive is asked for that sector again.
bool hasUsualShape(const SectorRecord& sector, unsigned cylinder, unsigned head, unsigned record) {
    return sector.cylinder == cylinder && sector.head == head && sector.record == record &&
           sector.sizeCode == n5200::sizeCode(cylinder, head) &&
           sector.recording == (n5200::isFmTrack(cylinder, head) ? Recording::Fm : Recording::Mfm) &&
           sector.data.size() == n5200::sectorBytes(cylinder, head);
}

// What an earlier read left of a sector: good, or a copy to merge with the new ones.
void takeEarlier(const TrackRecord& track, unsigned cylinder, unsigned head, unsigned record,
                 SectorReading& reading) {
    // The first record of the usual shape decides; a second one with the same address is not
    // looked at.
    for (const SectorRecord& sector : track.sectors) {
        if (!hasUsualShape(sector, cylinder, head, record)) continue;
        if (sector.status == biosResult::ok) {
            // The whole record is copied, so a deleted mark on a good sector is kept along with
            // its data.
            reading.kept = sector;
            return;
        }
        SectorCopy copy;
        // Turns the one status back into flags. A data CRC error, for example, gives a good ID and
        // data found, with only dataCrcGood false.
        copy.idCrcGood = sector.status != biosResult::idCrcError;
        copy.dataFound = sector.status != biosResult::missingDataMark;
        copy.dataCrcGood = false;
        copy.deleted = sector.deleted;
        if (copy.dataFound) copy.data = sector.data;
        // With this copy in the list the sector stays in the image even when no new try finds it.
        reading.copies.push_back(std::move(copy));
        return;
    }
}

SectorRecord recordOf(const MergedSector& merged, unsigned cylinder, unsigned head, unsigned record) {
    SectorRecord sector = n5200Sector(cylinder, head, record, 0x00);
    sector.deleted = merged.deleted;
    sector.status = merged.status;
    // The smaller of the two sizes is copied, so neither vector is overrun. Where the merge
    // brought fewer bytes or none, the rest stays as n5200Sector made it.
    std::copy_n(merged.data.begin(), std::min(merged.data.size(), sector.data.size()), sector.data.begin());
    return sector;
}

// A read finds marks and faults: only a format that holds them takes it.
const ImageFormatEntry& outputFormat(const ToolCommand& command, const std::string& path) {
    // formatNamed can be dereferenced unchecked because parseToolCommand stores only names it has
    // looked up. The ToolCommand of another caller must keep to that.
    const ImageFormatEntry& format = command.format.empty() ? writableFormatForName(path, ", or give --format")
                                                            : *formatNamed(command.format);
    if (!format.holds.crcFaults)
        throw ToolError(printableText(path) + ": a " + std::string(format.name) +
                        " image cannot hold the faults and marks a read finds; use .d88 or .imd");
    return format;
}

}  // namespace

std::unique_ptr<FloppyDriveBios> openDriveForReading(const std::string& path) { return openFloppyDrive(path, true); }

int runRead(const ToolCommand& command, std::ostream& out, FileSystem& fileSystem, const DriveOpener& openDrive) {
    const std::string& devicePath = command.operands[0];
    const std::string& outPath = command.operands[1];
    const ImageFormatEntry& format = outputFormat(command, outPath);
    if (command.resume && command.force) throw ToolError("--resume and --force do not go together");

    DiskModel disk(n5200::cylinders, n5200::heads);
    std::string imdHeader = newImdHeaderLine() + "read by n52fd-image from " + devicePath + "\r\n";
    if (command.resume) {
        // F_OK asks only whether the file exists; whether it is an image is left to loadImage.
        if (fileSystem.access(outPath.c_str(), F_OK) != 0)
            throw ToolError(printableText(outPath) + ": nothing to resume: no such file");
        LoadedImage earlier = loadImage(outPath);
        // The entries are compared by address, so outputFormat has to return a reference to the
        // table's own entry and not a copy.
        if (earlier.entry != &format)
            throw ToolError(printableText(outPath) + ": is " + std::string(earlier.entry->name) + ", not " +
                            std::string(format.name) + "; resume it in its own format");
        // kept is only a view; assigning it to the string copies the text before earlier goes out
        // of scope.
        if (const std::string_view kept = earlier.format->headerText(); !kept.empty()) imdHeader = kept;
        const DiskModel& read = earlier.format->disk();
        // The loops end at the smaller of the two disks. Tracks the earlier image lacks stay as
        // the model made them and are read; tracks beyond the N5200 layout are dropped.
        for (unsigned cylinder = 0; cylinder < n5200::cylinders && cylinder < read.cylinders(); ++cylinder)
            for (unsigned head = 0; head < n5200::heads && head < read.heads(); ++head)
                *disk.track(cylinder, head) = *read.track(cylinder, head);
    } else if (!command.force && fileSystem.access(outPath.c_str(), F_OK) == 0) {
        throw ToolError(printableText(outPath) + ": exists; give --resume to go on with it, or --force to read the disk anew");
    }

    // Opened only after the output path has passed its checks, so a wrong command line fails
    // before the drive is touched.
    std::unique_ptr<FloppyDriveBios> drive = openDrive(devicePath);
    DiskReader reader(*drive, devicePath);
    // Until here a Ctrl-C acts as it did before the call; from here on it only sets the flag.
    InterruptWatch watch;
    bool replace = command.force || command.resume;
    auto save = [&] {
        writeOutputFile(outPath, encodeImage(format, disk, false, imdHeader), replace, fileSystem);
        // After the first save the file is this run's own, and the save after the next track has
        // to replace it.
        replace = true;
    };

    std::vector<std::string> notGood;
    unsigned sectorsGood = 0;
    std::optional<Stop> stopped;
    reader.initialize();
    // Both loops test stopped, so no further track is touched after a stop. Those tracks keep what
    // a resumed image held.
    for (unsigned cylinder = 0; cylinder < n5200::cylinders && !stopped; ++cylinder) {
        for (unsigned head = 0; head < n5200::heads && !stopped; ++head) {
            TrackRecord& track = *disk.track(cylinder, head);
            // Sector numbers start at 1, so there is one entry more than sectors and entry 0 stays
            // unused.
            std::vector<SectorReading> readings(n5200::sectorsPerTrack + 1);
            for (unsigned record = 1; record <= n5200::sectorsPerTrack; ++record)
                takeEarlier(track, cylinder, head, record, readings[record]);

            unsigned done = 0;  // sectors read through, in order
            bool anyRead = false;
            try {
                // Round 0 is the first reading and is not a retry: with retries at 3 a failing
                // sector gets up to four tries.
                for (unsigned round = 0; round <= command.retries; ++round) {
                    bool failing = false;
                    for (unsigned record = 1; record <= n5200::sectorsPerTrack; ++record)
                        failing = failing || !readings[record].good();
                    // On a resumed track whose sectors are all good this leaves in round 0, before
                    // the drive is asked for anything.
                    if (!failing) break;
                    // Each round of retries starts from track 0, so the head comes back to the track anew.
                    if (round > 0) reader.initialize();
                    for (unsigned record = 1; record <= n5200::sectorsPerTrack; ++record) {
                        // Tested between sectors, so a read under way ends normally. The empty
                        // Stop stands for the interruption.
                        if (interrupted) throw Stop{};
                        // Retries cost only the sectors that still fail: with three bad ones a
                        // later round makes three reads.
                        if (!readings[record].good()) {
                            reader.readOnce(cylinder, head, record, readings[record]);
                            anyRead = true;
                        }
                        // Comes after the read, so a throw at sector 5 leaves done at 4. Later
                        // rounds leave it alone, as every sector has then had its turn.
                        if (round == 0) done = record;
                    }
                    // A controller that answers nothing would take hours of time-outs to read through.
                    bool silent = true;
                    // One copy, one kept sector or any last result other than a time out is enough
                    // to go on.
                    for (unsigned record = 1; record <= n5200::sectorsPerTrack; ++record)
                        silent = silent && readings[record].copies.empty() && !readings[record].kept &&
                                 readings[record].lastResult == biosResult::timeOut;
                    if (silent)
                        throw Stop{printableText(devicePath) + ": the drive does not answer (a time out on every sector of " +
                                   trackName(cylinder, head) + ")"};
                }
                // Needed for the break in round 0, where done would otherwise still be 0 although
                // nothing is left to read.
                done = n5200::sectorsPerTrack;
            } catch (const Stop& stop) {
                stopped = stop;
            }
            // Nothing read and no stop means that every sector was kept as good. The track in the
            // model is unchanged, so there is nothing to save.
            if (!anyRead && !stopped) {
                out << trackName(cylinder, head) << ": kept from " << outPath << "\n";
                sectorsGood += n5200::sectorsPerTrack;
                continue;
            }

            // The track as read: the sectors in order, the missing ones left out as on the disk.
            TrackRecord fresh;
            unsigned good = 0;
            std::vector<std::string> trackFaults;
            unsigned found = 0;
            for (unsigned record = 1; record <= n5200::sectorsPerTrack; ++record) {
                SectorReading& reading = readings[record];
                if (reading.kept) {
                    fresh.sectors.push_back(*reading.kept);
                    ++good;
                    ++found;
                    continue;
                }
                // A sector not reached gets neither a record nor a fault line. If the resumed
                // image held a bad copy of it, it goes on to the merge, so that copy is not lost.
                if (record > done && reading.copies.empty()) continue;  // not reached
                if (reading.copies.empty()) {
                    trackFaults.push_back(printed("%s sector %u: %s, %u tries", trackName(cylinder, head).c_str(),
                                                  record, resultName(reading.lastResult).c_str(), reading.tries));
                    continue;
                }
                ++found;
                // Copies from the resumed image and from this run are merged together.
                const MergedSector merged = mergeSectorCopies(
                    reading.copies, n5200::isFmTrack(cylinder, head) ? Recording::Fm : Recording::Mfm);
                // Bad sectors go in as well, with their status, which is what lets a later resume
                // find and retry them.
                fresh.sectors.push_back(recordOf(merged, cylinder, head, record));
                if (merged.status == biosResult::ok) {
                    ++good;
                    continue;
                }
                std::string fault = printed("%s sector %u: %s, %u tries", trackName(cylinder, head).c_str(), record,
                                            resultName(merged.status).c_str(), reading.tries);
                if (merged.fromMajority) fault += printed(", the byte-wise majority of %u copies kept", merged.copies);
                trackFaults.push_back(fault);
            }
            // Read through and nothing found: the image holds the track, blank.
            fresh.readBlank = found == 0 && done == n5200::sectorsPerTrack;
            // Replaces the old track. takeEarlier copied what it needed, so nothing in readings
            // points into it.
            track = std::move(fresh);
            sectorsGood += good;
            if (found == 0 && done == n5200::sectorsPerTrack) {
                // A blank or unreadable track is one line, not twenty-six.
                trackFaults.assign(1, trackName(cylinder, head) + ": no sector found (" +
                                          resultName(readings[1].lastResult) + ")");
            }
            notGood.insert(notGood.end(), trackFaults.begin(), trackFaults.end());
            // Also reached after a stop, so the file has the partial track before the error is
            // thrown below.
            save();

            out << trackName(cylinder, head) << ": " << good << " of " << n5200::sectorsPerTrack << " good";
            if (done < n5200::sectorsPerTrack) out << " (stopped at sector " << done + 1 << ")";
            out << "\n";
            // Flushed so that the line shows as soon as its track is saved, even when the output
            // goes to a pipe.
            out.flush();
        }
    }

    // A reset the driver needed, or the last command it refused.
    if (!drive->lastHostError().empty()) out << "note: " << printableText(drive->lastHostError()) << "\n";
    if (stopped) {
        out << "not good so far: " << notGood.size() << (notGood.size() == 1 ? " sector\n" : " sectors\n");
        for (const std::string& line : notGood) out << "  " << line << "\n";
        const std::string why = stopped->reason.empty() ? std::string("interrupted") : stopped->reason;
        // A stopped read ends by this exception, never by a return value, though the file has been
        // written.
        throw ToolError(why + "; " + printableText(outPath) + " holds what was read so far; n52fd-image read --resume " +
                        printableText(devicePath) + " " + printableText(outPath) + " goes on");
    }
    const unsigned total = n5200::cylinders * n5200::heads * n5200::sectorsPerTrack;
    if (notGood.empty()) {
        out << devicePath << " -> " << outPath << ": all " << total << " sectors good\n";
        return 0;
    }
    out << devicePath << " -> " << outPath << ": " << sectorsGood << " of " << total << " sectors good; not good:\n";
    for (const std::string& line : notGood) out << "  " << line << "\n";
    // Bad sectors do not make the result nonzero: the disk was read through, and the faults are
    // listed here and recorded in the image.
    return 0;
}
