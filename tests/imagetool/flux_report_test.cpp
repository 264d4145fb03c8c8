/*
 * Checks what info, copies and convert say of flux images, where a sector is read once in each
 * revolution and the copies may disagree. The tests build a small disk of known bytes, encode it
 * to flux with chosen faults, let FluxImage decode it, and compare the report text with what those
 * faults must give. The disk model that went in is kept at hand, so the decoded data and the
 * expected CRCs can be worked out from it. Some tests go through tool() with files written to a
 * temporary folder, to see messages and exit status as well.
 */
#include "imagetool/copies_verb.h"
#include "imagetool/flux_report.h"

#include "doubles/flux_encoder.h"
#include "doubles/flux_files.h"
#include "doubles/scratch_files.h"
#include "host/formats/d88_image.h"
#include "host/formats/flux_image.h"
#include "host/flux/floppy_crc.h"
#include "host/image_fixtures.h"
#include "imagetool/info_verb.h"
#include "imagetool/tool_command_line.h"
#include "imagetool/tool_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

// Two cylinders of the N5200 layout, byte i of sector R holding i * step + R.
DiskModel twoCylinders(unsigned step) {
    // Starts as an empty disk and takes its tracks from a full formatted one, so recording and
    // sector sizes are those of the real layout. The bytes wrap at 256: with step 3, byte 0x80 of
    // sector 4 is 128 * 3 + 4 = 388, stored as 0x84.
    DiskModel disk(2, n5200::heads);
    const DiskModel full = formattedN5200Disk(0x00);
    for (unsigned cylinder = 0; cylinder < 2; ++cylinder)
        for (unsigned head = 0; head < 2; ++head) {
            *disk.track(cylinder, head) = *full.track(cylinder, head);
            for (SectorRecord& sector : disk.track(cylinder, head)->sectors)
                for (std::size_t i = 0; i < sector.data.size(); ++i)
                    sector.data[i] = static_cast<std::uint8_t>(i * step + sector.record);
        }
    return disk;
}

// Two cylinders read in three revolutions, with a fault of each kind on
// cylinder 1 head 1.
std::unique_ptr<FluxImage> faultyImage(DiskModel& disk) {
    // Replaces whatever disk the caller passed, so the caller afterwards holds the model the flux
    // was made from. The statuses set below become faults in the flux, and the report names them
    // in its own words: 0xB0 a data CRC error, 0xF0 no data field, 0xA0 an ID CRC error, 0xC0 a
    // sector never found.
    disk = twoCylinders(3);
    disk.sector(0, 0, 5)->deleted = true;
    disk.sector(1, 1, 9)->status = 0xB0;
    disk.sector(1, 1, 10)->status = 0xF0;
    disk.sector(1, 1, 13)->status = 0xA0;
    disk.sector(1, 1, 15)->status = 0xC0;
    FluxEncoding encoding;
    encoding.revolutions = 3;
    auto source = std::make_unique<EncodedFluxSource>(disk, encoding);
    // Sector 4, first revolution only: revolutions count from 0 here and from 1 in the report. The
    // faults are added after the source was made with a clean encoding, and setTrack applies them
    // to cylinder 1 head 1 alone.
    encoding.faults = {{FluxFault::Kind::badDataCrc, 4, 0}};
    source->setTrack(1, 1, encoding);
    return std::make_unique<FluxImage>("disk.scp", std::move(source));
}

std::string hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

}  // namespace

TEST(FluxReport, infoShowsEveryTrackAndEverySectorNotPlainlyGood) {
    DiskModel disk(1, 1);
    const auto image = faultyImage(disk);
    const std::string text = infoText(*image);
    const std::string report = fluxTrackReport(*image);
    // The track report comes after the summary, before the closing list of sectors not plainly good.
    const std::size_t at = text.find(report);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.substr(at + report.size(), 39), "sectors that do not read plainly good:\n");
    // Sector 15 is missing from the count, hence 25, while sector 13 still counts although its ID
    // fails the CRC. Sector 5 is listed although all its copies are good, because a deleted mark
    // is not plainly good. A track with nothing to tell, such as 0/1, has just its own line.
    EXPECT_EQ(report,
              "cyl head recording found revolutions\n"
              "  0    0 FM           26           3\n"
              "         sector 5: 3 copies, 3 good: deleted\n"
              "  0    1 MFM          26           3\n"
              "  1    0 MFM          26           3\n"
              "  1    1 MFM          25           3\n"
              "         sector 4: 3 copies, 2 good: good\n"
              "         sector 9: 3 copies, 0 good: data CRC error\n"
              "         sector 10: 3 copies, 0 good: no data field\n"
              "         sector 13: 3 copies, 0 good: ID CRC error\n"
              "         sector 15: never found\n");
    // Other images add nothing.
    const D88Image d88("disk.d88", encodeD88(disk));
    EXPECT_EQ(fluxTrackReport(d88), "");
}

TEST(FluxReport, copiesShowsEachRevolutionAndWhereItDiffers) {
    DiskModel disk(1, 1);
    const auto image = faultyImage(disk);
    // Works out what the faulty first revolution holds: the chosen data with one bit of byte 0x80
    // flipped, 0x84 read as 0x94. The CRC on the track is still that of the right data, so
    // "recorded" comes from the model and "data gives" from the misread copy.
    std::vector<std::uint8_t> misread = disk.sector(1, 1, 4)->data;
    misread[0x80] ^= 0x10;
    const std::uint16_t recorded = dataFieldCrc(Recording::Mfm, false, disk.sector(1, 1, 4)->data);
    const std::uint16_t given = dataFieldCrc(Recording::Mfm, false, misread);
    char differing[64];
    std::snprintf(differing, sizeof differing, "    +080  %02X, chosen %02X\n", misread[0x80],
                  disk.sector(1, 1, 4)->data[0x80]);
    EXPECT_EQ(copiesText(*image, 1, 1, 4),
              "cylinder 1 head 1 sector 4 (ID C1 H1 R4 N1, MFM): good; 3 copies, 2 good\n"
              "revolution 1: ID CRC good, data CRC bad (recorded " + hex4(recorded) + ", data gives " + hex4(given) + ")\n"
              "    1 byte differs from the chosen data:\n" + std::string(differing) +
              "revolution 2: ID CRC good, data CRC good\n"
              "    the same as the chosen data\n"
              "revolution 3: ID CRC good, data CRC good\n"
              "    the same as the chosen data\n");

    EXPECT_EQ(copiesText(*image, 1, 1, 10),
              "cylinder 1 head 1 sector 10 (ID C1 H1 R10 N1, MFM): no data field; 3 copies, 0 good\n"
              "revolution 1: ID CRC good, no data field\n"
              "revolution 2: ID CRC good, no data field\n"
              "revolution 3: ID CRC good, no data field\n");
    EXPECT_EQ(copiesText(*image, 0, 0, 5),
              "cylinder 0 head 0 sector 5 (ID C0 H0 R5 N0, FM): deleted; 3 copies, 3 good\n"
              "revolution 1: ID CRC good, deleted mark, data CRC good\n"
              "    the same as the chosen data\n"
              "revolution 2: ID CRC good, deleted mark, data CRC good\n"
              "    the same as the chosen data\n"
              "revolution 3: ID CRC good, deleted mark, data CRC good\n"
              "    the same as the chosen data\n");
    // Caught by hand because the exact message matters. ADD_FAILURE is reached only when
    // copiesText returns instead of throwing.
    try {
        copiesText(*image, 1, 1, 15);
        ADD_FAILURE() << "a sector never found has no copies";
    } catch (const ToolError& error) {
        EXPECT_STREQ(error.what(), "cylinder 1 head 1 sector 15 was never found in the flux");
    }
    EXPECT_THROW(copiesText(*image, 5, 0, 1), ToolError);
}

TEST(FluxReport, copiesRefusesOtherImagesAndBadAddresses) {
    TemporaryFolder folder;
    const std::string path = folder.file("disk.d88");
    writeFileBytes(path, encodeD88(formattedN5200Disk(0x00)));
    const ToolRun d88 = tool({"copies", path, "1/0/4"});
    EXPECT_EQ(d88.status, 2);
    EXPECT_EQ(d88.err, "n52fd-image: " + path +
                           ": a D88 image keeps one copy of each sector; copies reads flux images (SCP, KryoFlux, HFE)\n");
    // A part missing, head 2 where there are only 0 and 1, a letter, a sector above 255, and an
    // empty part. The path is the D88 refused just above, so these messages also show that a bad
    // address is reported ahead of the wrong kind of image.
    for (const std::string address : {"1/0", "1/2/4", "a/0/1", "1/0/256", "1//4"}) {
        const ToolRun bad = tool({"copies", path, address});
        EXPECT_EQ(bad.status, 2) << address;
        EXPECT_EQ(bad.err, "n52fd-image: copies takes the sector as CYLINDER/HEAD/SECTOR, e.g. 1/0/4, not '" +
                               address + "'\n");
    }
    // A newline or an escape in a name or an address stays in its one line.
    const std::string odd = folder.file("two\nlines\x1b[2J.d88");
    writeFileBytes(odd, encodeD88(formattedN5200Disk(0x00)));
    const ToolRun named = tool({"copies", odd, "1/0/4"});
    EXPECT_EQ(named.err, "n52fd-image: " + folder.path() +
                             "/two\\nlines\\x1b[2J.d88: a D88 image keeps one copy of each sector; copies reads flux "
                             "images (SCP, KryoFlux, HFE)\n");
    const ToolRun address = tool({"copies", path, "1/0\n4"});
    EXPECT_EQ(address.err, "n52fd-image: copies takes the sector as CYLINDER/HEAD/SECTOR, e.g. 1/0/4, not '1/0\\n4'\n");
}

// A misread ID of flux may give any N: a track whose sectors all say N=57
// shows that, with no size, where the sectors' bytes would have been
// shifted out of any number.
TEST(FluxReport, infoNamesASizeCodeNoSectorHas) {
    // An N5200 disk by most of its tracks, so that info weighs each of them.
    DiskModel disk(3, n5200::heads);
    const DiskModel full = formattedN5200Disk(0x40);
    for (unsigned cylinder = 0; cylinder < 3; ++cylinder)
        for (unsigned head = 0; head < 2; ++head) *disk.track(cylinder, head) = *full.track(cylinder, head);
    // A sector holds 128 shifted left by N bytes: N=1 gives the 256 shown for the next track, but
    // N=57 would give 2 to the 64th, one more than 64 bits can hold. Only cylinder 1 head 0 is
    // changed, so its neighbour shows the ordinary line.
    for (SectorRecord& sector : disk.track(1, 0)->sectors) sector.sizeCode = 57;
    FluxEncoding encoding;
    const FluxImage image("disk.scp", std::make_unique<EncodedFluxSource>(disk, encoding));
    // First makes sure that the odd size code came through the flux with all 26 sectors; otherwise
    // the report lines below would prove nothing.
    ASSERT_EQ(image.disk().track(1, 0)->sectors.size(), 26u);
    ASSERT_EQ(image.disk().track(1, 0)->sectors.front().sizeCode, 57);
    const std::string text = infoText(image);
    EXPECT_NE(text.find("\n  1    0 MFM          26  N=57"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  1    1 MFM          26   256"), std::string::npos) << text;
    const std::string json = infoJson(image);
    EXPECT_NE(json.find("{\"cylinder\": 1, \"head\": 0, \"inImage\": true, \"density\": \"MFM\", \"sectors\": 26, \"size\": null"),
              std::string::npos)
        << json;
}

namespace {

// Two cylinders in three revolutions: on cylinder 1 head 0 a transition
// out of its place in sector 9 in every revolution, which the CRC and the
// clock rule put right, and other bytes under a good CRC in sector 7's
// second revolution.
std::unique_ptr<FluxImage> imageWithDoubts(DiskModel& disk) {
    disk = twoCylinders(7);
    FluxEncoding encoding;
    encoding.revolutions = 3;
    auto source = std::make_unique<EncodedFluxSource>(disk, encoding);
    // The last number picks the revolution: -1 means each of them, 1 the second. So sector 9 has
    // no good copy to fall back on and must be repaired, while sector 7 has two copies against
    // one.
    encoding.faults = {{FluxFault::Kind::transitionOutOfPlace, 9, -1}, {FluxFault::Kind::otherGoodData, 7, 1}};
    source->setTrack(1, 0, encoding);
    return std::make_unique<FluxImage>("doubts.scp", std::move(source));
}

// The flux of a disk with nothing on it that an N5200 writes: MFM gaps
// without a sector, or noise.
void writeCaptureOf(const std::string& path, bool gaps) {
    DiskModel disk = formattedN5200Disk(0x00);
    ScpLayout scp;
    for (unsigned cylinder = 0; cylinder < 3; ++cylinder)
        for (unsigned head = 0; head < 2; ++head) {
            // A reference into the model, so the changes below are made on the disk itself before
            // the track is encoded. Just the first three cylinders are written to the capture.
            TrackRecord& track = *disk.track(cylinder, head);
            if (gaps) {
                for (SectorRecord& sector : track.sectors) sector.status = biosResult::noData;
            } else {
                track.sectors.clear();
            }
            FluxEncoding encoding;
            encoding.revolutions = 2;
            // Set for all six tracks, cylinder 0 head 0 included, which is FM on a formatted disk;
            // the verdict expected for the gaps names MFM alone.
            encoding.recording = Recording::Mfm;
            scp.tracks.push_back(scpTrackOf(cylinder, head, encodeFluxTrack(track, cylinder, head, encoding)));
        }
    writeFileBytes(path, scpFile(scp));
}

}  // namespace

TEST(FluxReport, infoAndCopiesSayWhatWasRepairedAndWhereGoodCopiesDisagree) {
    DiskModel disk(1, 1);
    const auto image = imageWithDoubts(disk);
    const std::string report = fluxTrackReport(*image);
    // "0 good: good" is no contradiction: no copy passed its CRC, but the data chosen after the
    // repair does. The search stops at "bit ", so the number of the bit is left open while the
    // byte, +028, is checked next.
    const std::size_t repaired = report.find("         sector 9: 3 copies, 0 good: good, repaired: bit ");
    ASSERT_NE(repaired, std::string::npos) << report;
    EXPECT_NE(report.find(" of byte +028 put right from the CRC\n", repaired), std::string::npos) << report;
    EXPECT_NE(report.find("         sector 7: 3 copies, 3 good: good; good copies disagree, and the revolutions side "
                          "with this one\n"),
              std::string::npos)
        << report;

    const std::string nine = copiesText(*image, 1, 0, 9);
    // Position 0 in the first line: the text must begin this way, not just contain it.
    EXPECT_EQ(nine.substr(0, nine.find('\n')).find("cylinder 1 head 0 sector 9 (ID C1 H0 R9 N1, MFM): good, repaired: "), 0u)
        << nine;
    EXPECT_NE(nine.find("revolution 2: ID CRC good, data CRC bad (recorded "), std::string::npos) << nine;
    EXPECT_NE(nine.find("), clock rule broken at 1 cell\n    1 byte differs from the chosen data:\n    +028  "),
              std::string::npos)
        << nine;
    const std::string seven = copiesText(*image, 1, 0, 7);
    EXPECT_NE(seven.find(": good; good copies disagree, and the revolutions side with this one; 3 copies, 3 good\n"),
              std::string::npos)
        << seven;
    EXPECT_NE(seven.find("revolution 2: ID CRC good, data CRC good\n    37 bytes differ from the chosen data:\n"),
              std::string::npos)
        << seven;
    // Sectors stand in record order, so index 6 is sector 7 and index 8 is sector 9. Both must
    // equal the model: revolutions 1 and 3 outweighed the other bytes of revolution 2, and the
    // repair brought back the original byte.
    EXPECT_EQ(image->disk().track(1, 0)->sectors[6].data, disk.sector(1, 0, 7)->data);
    EXPECT_EQ(image->disk().track(1, 0)->sectors[8].data, disk.sector(1, 0, 9)->data);

    // info --json names them track by track.
    const std::string json = infoJson(*image);
    EXPECT_NE(json.find("{\"cylinder\": 1, \"head\": 0, "), std::string::npos);
    EXPECT_NE(json.find(", \"repaired\": [9], \"goodCopiesDisagree\": [7], \"otherId\": []}"), std::string::npos) << json;
    // Begins with a comma because convert puts it straight after its "IN -> OUT" line, as the next
    // test shows.
    EXPECT_EQ(fluxConversionNotes(*image), ", 1 sector repaired from the CRC, 1 sector whose good copies disagree");
}

TEST(FluxReport, convertSaysWhatWasRepairedAndRefusesACaptureThatGaveNoSector) {
    TemporaryFolder folder;
    DiskModel disk(1, 1);
    const auto image = imageWithDoubts(disk);
    // Through the tool: the capture written as an SCP.
    ScpLayout scp;
    for (unsigned cylinder = 0; cylinder < 2; ++cylinder)
        for (unsigned head = 0; head < 2; ++head) {
            FluxEncoding encoding;
            encoding.revolutions = 3;
            // The same faults on the same track as imageWithDoubts, so the line convert prints
            // must end in the same notes.
            if (cylinder == 1 && head == 0)
                encoding.faults = {{FluxFault::Kind::transitionOutOfPlace, 9, -1}, {FluxFault::Kind::otherGoodData, 7, 1}};
            scp.tracks.push_back(scpTrackOf(cylinder, head, encodeFluxTrack(*disk.track(cylinder, head), cylinder, head, encoding)));
        }
    const std::string scpPath = folder.file("doubts.scp");
    writeFileBytes(scpPath, scpFile(scp));
    const ToolRun converted = tool({"convert", scpPath, folder.file("doubts.d88")});
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.out, scpPath + " (SCP) -> " + folder.file("doubts.d88") +
                                 " (D88), 1 sector repaired from the CRC, 1 sector whose good copies disagree\n");

    struct Case {
        const char* what;
        bool gaps;
        const char* verdict;
    };
    for (const Case& c : {Case{"gaps", true, "no FM or MFM marks at the N5200's rates; its flux fits MFM at 500 kbps (cells of 1.00 us)"},
                          Case{"noise", false,
                               "no FM or MFM marks at the N5200's rates; its flux shows no steady cell, as noise or an "
                               "unformatted disk does"}}) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.file(std::string(c.what) + ".scp");
        writeCaptureOf(path, c.gaps);
        // convert refuses a capture without a sector and leaves no file, while info below
        // describes the same capture with exit status 0. The verdict is word for word the same in
        // all three places.
        const ToolRun refused = tool({"convert", path, folder.file("out.d88")});
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err, "n52fd-image: " + path + ": " + c.verdict + "; nothing written\n");
        EXPECT_FALSE(std::filesystem::exists(folder.file("out.d88")));
        const ToolRun json = tool({"info", "--json", path});
        EXPECT_NE(json.out.find("\n  \"fluxMarks\": \"" + std::string(c.verdict) + "\",\n"), std::string::npos) << json.out;
        const ToolRun info = tool({"info", path});
        EXPECT_EQ(info.status, 0);
        EXPECT_NE(info.out.find("\nnot an N5200 disk: no track is formatted\n" +
                                std::string(c.verdict) + "\n"),
                  std::string::npos)
            << info.out;
    }
}

TEST(FluxReport, infoSaysHowTheRevolutionsOfACaptureWithoutIndexPulsesWereFound) {
    DiskModel disk = formattedN5200Disk(0x00);
    FluxEncoding encoding;
    encoding.revolutions = 3;
    class WithoutIndex : public EncodedFluxSource {
    public:
        using EncodedFluxSource::EncodedFluxSource;
        std::optional<FluxTrackCapture> track(unsigned cylinder, unsigned head) const override {
            // The qualified name calls the base class; a plain track() would call this function
            // again without end.
            std::optional<FluxTrackCapture> capture = EncodedFluxSource::track(cylinder, head);
            // Cylinders 0 and 1 lose their index pulses but keep three revolutions, so their ID
            // fields come round again: the 4 tracks of the first note. Cylinder 2 also keeps just
            // a third of its intervals, about one revolution, so nothing repeats: the 2 tracks of
            // the second.
            if (capture && cylinder < 2) capture->indexAt.clear();
            if (capture && cylinder == 2) capture->indexAt.clear(), capture->intervals.resize(capture->intervals.size() / 3);
            return capture;
        }
    };
    DiskModel three(3, n5200::heads);
    for (unsigned cylinder = 0; cylinder < 3; ++cylinder)
        for (unsigned head = 0; head < 2; ++head) *three.track(cylinder, head) = *disk.track(cylinder, head);
    const FluxImage image("disk.raw", std::make_unique<WithoutIndex>(three, encoding));
    const std::string report = fluxTrackReport(image);
    EXPECT_NE(report.find("\nno index pulses in 4 tracks: their revolutions were found from the ID fields coming round\n"
                          "no index pulses in 2 tracks, and no ID field comes round: each was read as one revolution, "
                          "its copies unmerged\n"),
              std::string::npos)
        << report;
}
