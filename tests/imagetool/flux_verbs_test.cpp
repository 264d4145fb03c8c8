// Every verb of the tool on each flux fixture against the known disk,
// source.d88: for the cylinders a fixture holds, the same dumps, finds and
// statuses, conversions that keep every sector, and the flux's own report.

#include "imagetool/image_files.h"
#include "imagetool/tool_run.h"

#include "doubles/flux_encoder.h"
#include "doubles/flux_files.h"
#include "doubles/scratch_files.h"
#include "imagetool/tool_run.h"

#include "host/model/disk_model.h"
#include "host/flux_fixtures.h"
#include "host/image_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct FluxFixtureCase {
    const char* label;
    const char* file;  // in ../shared/flux
    const char* format;
    unsigned cylinders;    // held from cylinder 0 on
    unsigned revolutions;  // each track's copies of a sector
};

const FluxFixtureCase fluxFixtures[] = {
    {"scp", "source.scp", "SCP", 3, 3},
    {"hfeVersion1", "source.hfe", "HFE", 3, 1},
    {"hfeVersion3", "source-v3.hfe", "HFE", 3, 1},
    {"kryofluxFolder", "kryoflux", "KryoFlux", 3, 1},
    {"kryofluxTrackFile", "kryoflux/track01.1.raw", "KryoFlux", 3, 1},
    {"fullHfe", "full.hfe", "HFE", 77, 1},
};

const std::string sourceDisk = fluxFixturePath("source.d88");

std::string formatted(const char* format, unsigned a, unsigned b, unsigned c) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// The cylinder a line of the tool's output begins with ("3/0/9 ...", " 12    1 MFM ...").
unsigned leadingCylinder(const std::string& line) {
    return static_cast<unsigned>(std::strtoul(line.c_str(), nullptr, 10));
}

// A whole dump cut into its sectors, each with the cylinder its heading names.
struct DumpedSector {
    unsigned cylinder;
    std::string text;
};

std::vector<DumpedSector> dumpedSectors(const std::string& dump) {
    const std::string heading = " Cilinder: ";
    std::vector<DumpedSector> sectors;
    std::size_t at = dump.find(heading);
    while (at != std::string::npos) {
        const std::size_t next = dump.find(heading, at + heading.size());
        const unsigned cylinder = leadingCylinder(dump.substr(at + heading.size(), 3));
        sectors.push_back({cylinder, dump.substr(at, next == std::string::npos ? std::string::npos : next - at)});
        at = next;
    }
    return sectors;
}

// A line of a table of tracks: "%3u %4u ...", the cylinder and the head.
bool isTrackLine(const std::string& line) {
    return line.size() > 9 && line.compare(3, 4, "    ") == 0 && (line[7] == '0' || line[7] == '1') && line[8] == ' ';
}

// The lines of the first table info prints, one per track.
std::vector<std::string> infoTrackLines(const std::string& info) {
    const std::vector<std::string> lines = linesOf(info);
    std::vector<std::string> table;
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != "cyl head density sectors  size  notes") ++i;
    for (++i; i < lines.size() && isTrackLine(lines[i]); ++i)
        table.push_back(lines[i]);
    return table;
}

class FluxVerbs : public ::testing::TestWithParam<FluxFixtureCase> {
protected:
    std::string image = fluxFixturePath(GetParam().file);
    unsigned held = GetParam().cylinders;
};

TEST_P(FluxVerbs, dumpsEverySectorHeldAsTheDiskDoes) {
    const ToolRun flux = tool({"dump", image});
    const ToolRun disk = tool({"dump", sourceDisk});
    ASSERT_EQ(flux.status, 0) << flux.err;
    ASSERT_EQ(disk.status, 0) << disk.err;
    const std::vector<DumpedSector> fluxSectors = dumpedSectors(flux.out);
    const std::vector<DumpedSector> diskSectors = dumpedSectors(disk.out);
    ASSERT_EQ(diskSectors.size(), std::size_t{77 * 2 * 26});
    // The tracks the file does not hold have no pages, and are named once.
    ASSERT_EQ(fluxSectors.size(), std::size_t{held} * 2 * 26);
    EXPECT_EQ(fluxSectors.back().cylinder, held - 1);
    EXPECT_TRUE(flux.out == disk.out.substr(0, flux.out.size())) << "the pages differ from the disk's";
    if (held == 77) {
        EXPECT_EQ(flux.out, disk.out);
        EXPECT_EQ(flux.err, "");
    } else {
        EXPECT_EQ(flux.err, "n52fd-image: cylinders " + std::to_string(held) +
                                "-76 are not in the image; left out of the dump\n");
    }

    // One sector in a code of its own: the FM mark bytes as data, the
    // deleted one, the EBCDIC label, the MFM sync and mark bytes as data,
    // the Shift-JIS text, the deleted last sector of a track.
    const std::vector<std::vector<std::string>> options = {
        {"--sector=0/0/3"},
        {"--sector=0/0/5"},
        {"--sector=0/0/7", "--code=ebcdic"},
        {"--sector=0/1/2"},
        {"--sector=0/1/3", "--page"},
        {"--sector=1/0/1", "--code=sjis"},
        {"--sector=2/1/26", "--encoding=sjis"},
    };
    for (const std::vector<std::string>& words : options) {
        std::vector<std::string> fluxWords = {"dump"};
        fluxWords.insert(fluxWords.end(), words.begin(), words.end());
        std::vector<std::string> diskWords = fluxWords;
        fluxWords.push_back(image);
        diskWords.push_back(sourceDisk);
        const ToolRun fluxOne = tool(fluxWords);
        const ToolRun diskOne = tool(diskWords);
        EXPECT_EQ(fluxOne.status, 0) << words[0] << ": " << fluxOne.err;
        EXPECT_EQ(fluxOne.out, diskOne.out) << words[0];
        EXPECT_FALSE(diskOne.out.empty()) << words[0];
    }
}

TEST_P(FluxVerbs, convertsToD88AndImdKeepingEverySectorHeld) {
    const LoadedImage source = loadImage(sourceDisk);
    const DiskModel& disk = source.format->disk();
    TemporaryFolder folder;
    const std::string d88 = folder.file("out.d88");
    const std::string imd = folder.file("out.imd");

    const ToolRun toD88 = tool({"convert", image, d88});
    ASSERT_EQ(toD88.status, 0) << toD88.err;
    // A capture carries no write-protect flag (the viewer's protection is
    // not the file's), so IMD, which has none, loses nothing of it.
    const ToolRun toImd = tool({"convert", image, imd});
    ASSERT_EQ(toImd.status, 0) << toImd.err;
    EXPECT_EQ(toImd.err, "");

    for (const std::string& converted : {d88, imd}) {
        SCOPED_TRACE(converted);
        // diff finds only the tracks the capture does not hold.
        const ToolRun diff = tool({"diff", converted, sourceDisk});
        const unsigned missing = (77 - held) * 2 * 26;
        EXPECT_EQ(diff.status, missing == 0 ? 0 : 1) << diff.err;
        const std::vector<std::string> lines = linesOf(diff.out);
        if (missing > 0) {
            ASSERT_GE(lines.size(), 2u);
        } else {
            EXPECT_EQ(diff.out, "");
        }
        unsigned onlyInSource = 0;
        for (std::size_t i = std::min<std::size_t>(2, lines.size()); i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (line.ends_with("  only in B") && leadingCylinder(line) >= held) {
                ++onlyInSource;
            } else if (line != "cyl head sec  difference" && line != std::to_string(missing) + " sectors differ") {
                ADD_FAILURE() << "diff found: " << line;
            }
        }
        EXPECT_EQ(onlyInSource, missing);

        // And sector by sector, marks and statuses included.
        const LoadedImage loaded = loadImage(converted);
        const DiskModel& out = loaded.format->disk();
        for (unsigned cylinder = 0; cylinder < 77; ++cylinder)
            for (unsigned head = 0; head < 2; ++head) {
                const std::vector<SectorRecord>& got = out.track(cylinder, head)->sectors;
                if (cylinder >= held) {
                    EXPECT_TRUE(got.empty()) << cylinder << "/" << head;
                    continue;
                }
                const std::vector<SectorRecord>& want = disk.track(cylinder, head)->sectors;
                ASSERT_EQ(got.size(), want.size()) << cylinder << "/" << head;
                for (std::size_t i = 0; i < got.size(); ++i) {
                    const std::string at = formatted("%u/%u/%u", cylinder, head, want[i].record);
                    EXPECT_EQ(got[i].cylinder, want[i].cylinder) << at;
                    EXPECT_EQ(got[i].head, want[i].head) << at;
                    EXPECT_EQ(got[i].record, want[i].record) << at;
                    EXPECT_EQ(got[i].sizeCode, want[i].sizeCode) << at;
                    EXPECT_EQ(got[i].recording, want[i].recording) << at;
                    EXPECT_EQ(got[i].deleted, want[i].deleted) << at;
                    EXPECT_EQ(got[i].readResult(), want[i].readResult()) << at;
                    EXPECT_EQ(got[i].data, want[i].data) << at;
                }
            }
    }
}

TEST_P(FluxVerbs, infoNamesTheFormatAndReportsEveryTrackHeld) {
    const ToolRun flux = tool({"info", image});
    const ToolRun disk = tool({"info", sourceDisk});
    ASSERT_EQ(flux.status, 0) << flux.err;
    EXPECT_EQ(flux.out.substr(0, flux.out.find('\n', 8) + 1),
              std::string("format: ") + GetParam().format + "\n");
    const std::string protection = "\nwrite protection: on (" + std::string(GetParam().format) + " images are read only)\n";
    EXPECT_NE(flux.out.find(protection), std::string::npos) << flux.out;

    // The tracks held are as on the disk; the others one line that says the file does not hold them.
    const std::vector<std::string> fluxTracks = infoTrackLines(flux.out);
    const std::vector<std::string> diskTracks = infoTrackLines(disk.out);
    ASSERT_EQ(diskTracks.size(), 154u);
    ASSERT_EQ(fluxTracks.size(), std::size_t{held} * 2);
    for (std::size_t i = 0; i < fluxTracks.size(); ++i) EXPECT_EQ(fluxTracks[i], diskTracks[i]);
    if (held < 77) {
        const std::string absent = "\n" + fluxTracks.back() + "\ncylinders " + std::to_string(held) +
                                   "-76 are not in the image\n";
        EXPECT_NE(flux.out.find(absent), std::string::npos) << flux.out;
        EXPECT_NE(flux.out.find("\n  " + std::to_string(held) + "/0/1-76/1/26 E000  not in the image\n"),
                  std::string::npos)
            << flux.out;
    }

    // The flux's report: a line per track held, and every deleted sector
    // the disk has there, read good in each revolution.
    const LoadedImage source = loadImage(sourceDisk);
    const DiskModel& known = source.format->disk();
    const unsigned copies = GetParam().revolutions;
    std::string report = "cyl head recording found revolutions\n";
    unsigned deleted = 0;
    for (unsigned cylinder = 0; cylinder < held; ++cylinder)
        for (unsigned head = 0; head < 2; ++head) {
            report += formatted("%3u %4u ", cylinder, head, 0) + (cylinder == 0 && head == 0 ? "FM " : "MFM") +
                      formatted("          26 %11u\n", copies, 0, 0);
            for (const SectorRecord& sector : known.track(cylinder, head)->sectors)
                if (sector.deleted) {
                    ++deleted;
                    report += formatted("         sector %u: %u ", sector.record, copies, 0) +
                              (copies == 1 ? "copy" : "copies") + formatted(", %u good: deleted\n", copies, 0, 0);
                }
        }
    EXPECT_EQ(deleted, 3u);
    EXPECT_NE(flux.out.find(report + "sectors that do not read plainly good:\n"), std::string::npos) << flux.out;
}

TEST_P(FluxVerbs, copiesShowsEveryRevolutionOfASector) {
    const unsigned copies = GetParam().revolutions;
    std::string want = "cylinder 0 head 0 sector 5 (ID C0 H0 R5 N0, FM): deleted; " + std::to_string(copies) +
           (copies == 1 ? " copy, " : " copies, ") + std::to_string(copies) + " good\n";
    for (unsigned revolution = 1; revolution <= copies; ++revolution)
        want += "revolution " + std::to_string(revolution) +
                ": ID CRC good, deleted mark, data CRC good\n    the same as the chosen data\n";
    const ToolRun run = tool({"copies", image, "0/0/5"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, want);

    const ToolRun text = tool({"copies", image, "1/0/1"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(linesOf(text.out).at(0), "cylinder 1 head 0 sector 1 (ID C1 H0 R1 N1, MFM): good; " +
                                           std::to_string(copies) + (copies == 1 ? " copy, " : " copies, ") +
                                           std::to_string(copies) + " good");
}

TEST_P(FluxVerbs, findsWhatTheDiskHoldsWhereItHoldsIt) {
    // The EBCDIC label, half-width katakana and a kanji of the Shift-JIS
    // text, the FM marks and the MFM syncs as data.
    const std::vector<std::string> looks = {"VOL1N5200 FLUX FIXTURE", "ﾃｴｾ", "琴", "--hex=FEFBF8FC",
                                            "--hex=A1A1A1A1A1A1"};
    for (const std::string& look : looks) {
        const ToolRun flux = tool({"find", image, look});
        const ToolRun disk = tool({"find", sourceDisk, look});
        std::string want;
        for (const std::string& line : linesOf(disk.out))
            if (leadingCylinder(line) < held) want += line + "\n";
        ASSERT_FALSE(want.empty()) << look << " is on the disk's first cylinders";
        EXPECT_EQ(flux.status, 0) << look << ": " << flux.err;
        EXPECT_EQ(flux.out, want) << look;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FluxVerbs, ::testing::ValuesIn(fluxFixtures),
                         [](const ::testing::TestParamInfo<FluxFixtureCase>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace

namespace {

// A worn disk's capture: three revolutions, 6 % fast with a 3 % wobble, a
// fifth of a cell of jitter on every transition (IDs and marks misread all
// over, some sectors beyond reading), and a damaged ID, an ID whose N byte
// reads 7, on cylinder 2.
std::string wornCapture(const TemporaryFolder& folder, DiskModel& disk) {
    disk = DiskModel(6, n5200::heads);
    const DiskModel full = formattedN5200Disk(0x00);
    std::mt19937 random(31);
    ScpLayout scp;
    for (unsigned cylinder = 0; cylinder < 6; ++cylinder)
        for (unsigned head = 0; head < 2; ++head) {
            *disk.track(cylinder, head) = *full.track(cylinder, head);
            for (SectorRecord& sector : disk.track(cylinder, head)->sectors)
                for (std::uint8_t& byte : sector.data) byte = static_cast<std::uint8_t>(random());
            FluxEncoding encoding;
            encoding.revolutions = 3;
            encoding.speedError = 0.06;
            encoding.wobble = 0.03;
            encoding.jitter = 0.2;
            encoding.seed = 7 + cylinder * 2 + head;
            if (cylinder == 2) encoding.faults = {{FluxFault::Kind::idSizeSeven, 4, -1}};
            scp.tracks.push_back(scpTrackOf(cylinder, head, encodeFluxTrack(*disk.track(cylinder, head), cylinder, head, encoding)));
        }
    const std::string path = folder.file("worn.scp");
    writeFileBytes(path, scpFile(scp));
    return path;
}

}  // namespace

// IDs misread from noise once made sectors a D88's reader refuses; now
// every decoded disk converts, reads back, and keeps every sector read
// good as the disk holds it. (An IMD keeps no ID CRC errors: that loss is
// taken with --lossy.)
TEST(FluxVerbsWorn, aWornCaptureConvertsToD88AndImdThatReadBack) {
    TemporaryFolder folder;
    DiskModel disk(1, 1);
    const std::string capture = wornCapture(folder, disk);
    for (const char* name : {"worn.d88", "worn.imd"}) {
        SCOPED_TRACE(name);
        const ToolRun converted = tool({"convert", "--lossy", capture, folder.file(name)});
        ASSERT_EQ(converted.status, 0) << converted.err;
        const LoadedImage back = loadImage(folder.file(name));
        unsigned good = 0;
        for (unsigned cylinder = 0; cylinder < 6; ++cylinder)
            for (unsigned head = 0; head < 2; ++head)
                for (const SectorRecord& sector : back.format->disk().track(cylinder, head)->sectors) {
                    EXPECT_EQ(sector.cylinder, cylinder);
                    EXPECT_EQ(sector.head, head);
                    EXPECT_EQ(sector.sizeCode, n5200::sizeCode(cylinder, head));
                    ASSERT_GE(sector.record, 1);
                    ASSERT_LE(sector.record, 26);
                    if (sector.readResult() != biosResult::ok) continue;
                    ++good;
                    EXPECT_EQ(sector.data, disk.sector(cylinder, head, sector.record)->data)
                        << cylinder << "/" << head << "/" << unsigned{sector.record};
                }
        EXPECT_GT(good, 6u * 2 * 26 / 4);
    }
}
