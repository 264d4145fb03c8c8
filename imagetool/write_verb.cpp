#include "imagetool/write_verb.h"

#include "disk/disk_bios.h"
#include "host/model/n5200_layout.h"
#include "host/text/printable_text.h"
#include "host/text/printed_text.h"
#include "imagetool/bios_result_name.h"
#include "imagetool/disk_write_plan.h"
#include "imagetool/image_files.h"
#include "imagetool/tool_command_line.h"

#include <pthread.h>

#include <csignal>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Ctrl-C, a kill and a hang-up are held off for the length of the write and
// taken between tracks: the floppy driver answers a signal by resetting the
// controller, which would cut a format or a write off halfway round the
// track. One the program was started ignoring stays ignored.
class HeldInterrupts {
public:
    HeldInterrupts() {
        sigemptyset(&held);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction now {};
            if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&held, signal);
        }
        pthread_sigmask(SIG_BLOCK, &held, &before);
    }
    ~HeldInterrupts() {
        // One that came during the last track is not let through: the disk is done.
        arrived();
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    HeldInterrupts(const HeldInterrupts&) = delete;
    HeldInterrupts& operator=(const HeldInterrupts&) = delete;

    // Whether one came since the last time asked.
    bool arrived() {
        const timespec now{};
        bool any = false;
        while (sigtimedwait(&held, nullptr, &now) > 0) any = true;
        return any;
    }

private:
    sigset_t held{};
    sigset_t before{};
};

// The run cannot go on: the drive lost its disk, stopped answering, or
// refuses to write.
struct Stop {
    std::string reason;
};

// The BIOS calls of a write, each on the sector or track as planned.
class DiskWriter {
public:
    // device: the drive's name as messages show it.
    DiskWriter(FloppyDriveBios& drive, std::string device) : drive(drive), device(std::move(device)) {}

    std::uint8_t initialize() {
        BiosCall call;
        call.command = biosOperation::initialize;
        return drive.call(call);
    }

    std::uint8_t format(const PlannedTrack& track, std::uint8_t fill) {
        std::vector<std::uint8_t> ids;
        for (const PlannedSector& sector : track.sectors)
            ids.insert(ids.end(), {static_cast<std::uint8_t>(track.cylinder), static_cast<std::uint8_t>(track.head),
                                   sector.record, n5200::sizeCode(track.cylinder, track.head)});
        BiosCall call = trackCall(biosOperation::formatTrack, track);
        call.sector = fill;
        call.length = static_cast<std::uint16_t>(ids.size());
        call.buffer = ids.data();
        return checked(drive.call(call), track, "formatting");
    }

    std::uint8_t write(const PlannedTrack& track, const PlannedSector& sector) {
        std::vector<std::uint8_t> data = sector.data;
        BiosCall call = sectorCall(sector.deleted ? biosOperation::writeDeletedData : biosOperation::writeData,
                                   track, sector, data);
        return checked(drive.call(call), track, "writing");
    }

    // doing: what the read is for, as a time out names it ("reading back").
    std::uint8_t read(const PlannedTrack& track, const PlannedSector& sector, std::vector<std::uint8_t>& data,
                      const char* doing) {
        data.assign(n5200::sectorBytes(track.cylinder, track.head), 0x00);
        BiosCall call = sectorCall(biosOperation::readData, track, sector, data);
        return checked(drive.call(call), track, doing);
    }

private:
    static BiosCall trackCall(std::uint8_t operation, const PlannedTrack& track) {
        BiosCall call;
        call.command = static_cast<std::uint8_t>(operation | biosFlag::seek | (track.fm() ? 0 : biosFlag::mfm));
        call.cylinder = static_cast<std::uint8_t>(track.cylinder);
        call.head = static_cast<std::uint8_t>(track.head);
        call.sizeCode = n5200::sizeCode(track.cylinder, track.head);
        return call;
    }

    static BiosCall sectorCall(std::uint8_t operation, const PlannedTrack& track, const PlannedSector& sector,
                               std::vector<std::uint8_t>& data) {
        BiosCall call = trackCall(operation, track);
        call.sector = sector.record;
        call.length = static_cast<std::uint16_t>(data.size());
        call.buffer = data.data();
        return call;
    }

    // What no later track would fare better with ends the run.
    std::uint8_t checked(std::uint8_t result, const PlannedTrack& track, const char* doing) const {
        const std::string where = printed(" %s ", doing) + trackName(track.cylinder, track.head);
        switch (result) {
        case biosResult::notReady: throw Stop{device + ": the drive is not ready (no disk in it?)"};
        case biosResult::notWritable: throw Stop{device + ": the disk is write-protected"};
        case biosResult::timeOut: throw Stop{device + ": the drive does not answer (a time out" + where + ")"};
        default: return result;
        }
    }

    FloppyDriveBios& drive;
    std::string device;
};

// The order the sectors of a track are written and read in: every other
// one, then the rest. A command for the sector next round the track comes
// too late for its ID and waits a turn; one for the sector after it does not.
std::vector<std::size_t> passOrder(std::size_t count) {
    std::vector<std::size_t> order;
    for (const std::size_t first : {std::size_t{0}, std::size_t{1}})
        for (std::size_t at = first; at < count; at += 2) order.push_back(at);
    return order;
}

// A disk that holds other data than the image is someone's disk, perhaps
// the very one the image was read from: it is written over only on
// request. The first track of each recording, the middle and the last are
// asked, by the first ID each will have; a sector that does not read is no data.
std::optional<std::string> otherData(DiskWriter& writer, const DiskWritePlan& plan) {
    for (const std::size_t at : {std::size_t{0}, std::size_t{1}, plan.tracks.size() / 2, plan.tracks.size() - 1}) {
        const PlannedTrack& track = plan.tracks[at];
        const PlannedSector& sector = track.sectors.front();
        std::vector<std::uint8_t> data;
        const std::uint8_t result = writer.read(track, sector, data, "reading");
        const bool read = result == biosResult::ok || result == biosResult::controlMark ||
                          result == biosResult::dataCrcError;
        if (read && data != sector.data)
            return trackName(track.cylinder, track.head) + printed(" sector %u", sector.record);
    }
    return std::nullopt;
}

// The losses the image's disk would suffer, as one refusal.
std::string lossRefusal(const std::string& imagePath, const std::string& devicePath,
                        const std::vector<std::string>& losses) {
    std::string message = "writing " + printableText(imagePath) + " to " + printableText(devicePath) + " would lose:";
    for (const std::string& loss : losses) message.append("\n  ").append(loss);
    return message + "\nnothing written; give --lossy to write anyway";
}

// Everything asked of the drive before the first write: a disk in it,
// writable, and holding nothing the write would lose (or --force), then
// --write-protect, which writes nothing whatever the rest.
void checkDisk(DiskWriter& writer, FloppyDriveBios& drive, const DiskWritePlan& plan, const ToolCommand& command) {
    const std::string image = printableText(command.operands[0]);
    const std::string device = printableText(command.operands[1]);
    switch (writer.initialize()) {
    case biosResult::notReady: throw Stop{device + ": the drive is not ready (no disk in it?)"};
    case biosResult::timeOut: throw Stop{device + ": the drive does not answer (a time out taking the head to track 0)"};
    default: break;
    }
    switch (drive.checkWritable()) {
    case biosResult::ok: break;
    case biosResult::notReady: throw Stop{device + ": the drive is not ready (no disk in it?)"};
    case biosResult::notWritable: throw Stop{device + ": the disk is write-protected"};
    default: throw Stop{device + ": the drive does not answer"};
    }
    if (!command.force) {
        if (const std::optional<std::string> where = otherData(writer, plan))
            throw Stop{device + ": the disk holds other data than " + image + " (" + *where +
                       "); give --force to write over it"};
    }
    if (command.writeProtect || drive.writeProtected())
        throw Stop{device + ": --write-protect: " + image + " and the disk are checked"};
}

struct TrackOutcome {
    unsigned asWritten = 0;
    std::vector<std::string> faults;  // one line per sector (or the track) not as written
};

TrackOutcome writeTrack(DiskWriter& writer, const PlannedTrack& track, std::uint8_t fill) {
    TrackOutcome outcome;
    const std::string name = trackName(track.cylinder, track.head);
    if (const std::uint8_t result = writer.format(track, fill); result != biosResult::ok) {
        outcome.faults.push_back(name + ": the format failed: " + resultName(result));
        return outcome;
    }
    const std::vector<std::size_t> order = passOrder(track.sectors.size());
    std::vector<std::uint8_t> writeResult(track.sectors.size(), biosResult::ok);
    for (const std::size_t at : order)
        if (track.sectors[at].written) writeResult[at] = writer.write(track, track.sectors[at]);

    std::vector<std::string> faults(track.sectors.size());
    std::vector<std::uint8_t> data;
    for (const std::size_t at : order) {
        const PlannedSector& sector = track.sectors[at];
        const std::uint8_t result = writer.read(track, sector, data, "reading back");
        const std::uint8_t expected = sector.deleted ? biosResult::controlMark : biosResult::ok;
        if (writeResult[at] != biosResult::ok) faults[at] = "the write failed: " + resultName(writeResult[at]);
        else if (result != expected) faults[at] = "reads back as " + resultName(result);
        else if (data != sector.data) faults[at] = "reads back with other bytes";
    }
    for (std::size_t at = 0; at < track.sectors.size(); ++at) {
        if (faults[at].empty()) ++outcome.asWritten;
        else outcome.faults.push_back(name + printed(" sector %u: ", track.sectors[at].record) + faults[at]);
    }
    return outcome;
}

}  // namespace

int runWrite(const ToolCommand& command, std::ostream& out, const DriveOpener& openDrive) {
    const std::string& imagePath = command.operands[0];
    const std::string& devicePath = command.operands[1];
    const LoadedImage image = loadImage(imagePath);
    const DiskModel& disk = image.format->disk();
    if (const std::string verdict = n5200LayoutVerdict(disk); !verdict.empty())
        throw ToolError(printableText(imagePath) + ": " + verdict + "; nothing written");
    const DiskWritePlan plan = planDiskWrite(disk, n5200::blankFill);
    if (!plan.losses.empty() && !command.lossy) throw ToolError(lossRefusal(imagePath, devicePath, plan.losses));

    HeldInterrupts interrupts;
    std::unique_ptr<FloppyDriveBios> drive = openDrive(devicePath);
    const std::string device = printableText(devicePath);
    DiskWriter writer(*drive, device);
    try {
        checkDisk(writer, *drive, plan, command);
    } catch (const Stop& stop) {
        throw ToolError(stop.reason + "; nothing written");
    }

    std::vector<std::string> notAsWritten;
    std::vector<std::string> badTracks;
    unsigned asWritten = 0;
    std::optional<std::string> stopped;
    std::size_t next = 0;  // the track under way
    try {
        for (; next < plan.tracks.size(); ++next) {
            if (interrupts.arrived()) {
                stopped = "interrupted; " + (next == 0 ? std::string("nothing written")
                                                       : device + " holds whole tracks up to " +
                                                             trackName(plan.tracks[next - 1].cylinder,
                                                                       plan.tracks[next - 1].head) +
                                                             ", the rest as it was");
                break;
            }
            const PlannedTrack& track = plan.tracks[next];
            const TrackOutcome outcome = writeTrack(writer, track, n5200::blankFill);
            asWritten += outcome.asWritten;
            notAsWritten.insert(notAsWritten.end(), outcome.faults.begin(), outcome.faults.end());
            if (!outcome.faults.empty()) badTracks.push_back(trackName(track.cylinder, track.head));
            out << trackName(track.cylinder, track.head) << ": " << outcome.asWritten << " of "
                << track.sectors.size() << " as written\n";
            out.flush();
        }
    } catch (const Stop& stop) {
        stopped = stop.reason + "; stopped at " + trackName(plan.tracks[next].cylinder, plan.tracks[next].head) +
                  ", which may be half written" + (next > 0 ? "; the tracks before it are written" : "");
    }

    if (!drive->lastHostError().empty()) out << "note: " << printableText(drive->lastHostError()) << "\n";
    if (stopped) {
        if (!notAsWritten.empty()) {
            out << "not as written so far:\n";
            for (const std::string& line : notAsWritten) out << "  " << line << "\n";
        }
        throw ToolError(*stopped + "; the same command writes the disk again");
    }
    out << printableText(imagePath) << " -> " << device << ": ";
    if (notAsWritten.empty()) out << "all " << plan.sectors() << " sectors as written";
    else out << asWritten << " of " << plan.sectors() << " sectors as written";
    if (!plan.losses.empty())
        out << ", " << plan.losses.size() << (plan.losses.size() == 1 ? " loss" : " losses") << " accepted";
    out << "\n";
    if (notAsWritten.empty()) return 0;
    out << "not as written:\n";
    for (const std::string& line : notAsWritten) out << "  " << line << "\n";
    std::string tracks;
    for (const std::string& track : badTracks) tracks += (tracks.empty() ? "" : ", ") + track;
    throw ToolError(device + printed(" does not read back as written on %zu ", badTracks.size()) +
                    (badTracks.size() == 1 ? "track (" : "tracks (") + tracks +
                    "); write it again, or use another disk");
}
