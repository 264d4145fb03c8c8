// What capture tools leave in their images that is not the disk: ImageDisk's
// filler in place of sectors it did not keep, and an FM track labelled MFM.

#include "imagetool/tool_run.h"

#include "host/formats/capture_quirks.h"
#include "host/formats/d88_image.h"
#include "host/image_fixtures.h"
#include "host/formats/imd_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Repeats the 16-byte pattern from its start, so any size that is a multiple of 16 ends on a
// complete pattern.
Bytes filler(std::size_t size) {
    Bytes data(size);
    for (std::size_t at = 0; at < size; ++at) data[at] = static_cast<std::uint8_t>(badSectorFiller[at % 16]);
    return data;
}

// Two cylinders, two sectors of them filler, one nearly so.
DiskModel filledDisk() {
    DiskModel disk = smallN5200Disk(2);
    // sector() takes the sector number, counted from 1, while track()->sectors is indexed from 0.
    // Sector 3 here is sectors[2] in the tests below.
    disk.sector(1, 0, 3)->data = filler(256);
    disk.sector(1, 1, 7)->data = filler(256);
    // Filler and a CRC error together, so the tests can see that the two conditions are reported
    // side by side and that neither hides the other.
    disk.sector(1, 1, 7)->status = 0xB0;
    disk.sector(1, 1, 8)->data = filler(256);
    // A near miss in the last byte; the FM sector below has one in the first. Both must still
    // count as data, so a check that looks at only one end of the sector would be caught.
    disk.sector(1, 1, 8)->data[255] = '!';
    disk.sector(0, 0, 2)->data = filler(128);
    disk.sector(0, 0, 2)->data[0] = ' ';
    return disk;
}

TEST(CaptureQuirks, tellsTheFillerFromData) {
    EXPECT_TRUE(isBadSectorFiller(filler(16)));
    EXPECT_TRUE(isBadSectorFiller(filler(1024)));
    // 255 bytes that follow the pattern all the way but stop inside its last repeat. Filler has to
    // be whole repeats, and the empty sector further down does not count either.
    Bytes cut = filler(256);
    cut.pop_back();
    EXPECT_FALSE(isBadSectorFiller(cut));
    Bytes changed = filler(256);
    changed[100] ^= 1;
    EXPECT_FALSE(isBadSectorFiller(changed));
    EXPECT_FALSE(isBadSectorFiller({}));
    EXPECT_FALSE(isBadSectorFiller(Bytes(256, '-')));
}

TEST(CaptureQuirks, theImdReaderMarksFillerAsNoDataRecovered) {
    const ImdImage image("filled.imd", encodeImd(filledDisk(), imdHeaderLine(0)));
    EXPECT_TRUE(image.disk().track(1, 0)->sectors[2].dataLost);
    EXPECT_TRUE(image.disk().track(1, 1)->sectors[6].dataLost);
    // Marking the data as lost leaves the recorded status alone: the CRC error is a separate fact
    // that info still reports.
    EXPECT_EQ(image.disk().track(1, 1)->sectors[6].status, 0xB0);
    EXPECT_FALSE(image.disk().track(1, 1)->sectors[7].dataLost);
    EXPECT_FALSE(image.disk().track(0, 0)->sectors[1].dataLost);
    EXPECT_TRUE(holdsUnrecoveredSectors(image.disk()));
    EXPECT_FALSE(holdsUnrecoveredSectors(smallN5200Disk(2)));

    // A sector written over holds the disk's data again.
    ImdImage written("filled.imd", encodeImd(filledDisk(), imdHeaderLine(0)));
    const Bytes data(256, 0x11);
    // The third value is the index in the track and not the sector number, so 2 means sector 3,
    // the one checked below.
    const SectorWrite write{1, 0, 2, data, false};
    // encodeWith() builds the bytes of the changed image first, and commit() then receives them
    // with the write itself. Afterwards the model must no longer call the sector lost.
    written.commit(write, written.encodeWith(write));
    EXPECT_FALSE(written.disk().track(1, 0)->sectors[2].dataLost);
}

TEST(CaptureQuirks, infoDiffAndConvertSayNoDataRecovered) {
    TemporaryFolder folder;
    const std::string imd = folder.file("filled.imd");
    const std::string d88 = folder.file("original.d88");
    writeFileBytes(imd, encodeImd(filledDisk(), imdHeaderLine(0)));
    DiskModel original = filledDisk();
    // Gives the D88 real data in the two lost sectors and leaves the rest equal to the IMD, near
    // misses included. The differences diff finds therefore come from the lost data.
    original.sector(1, 0, 3)->data.assign(256, 0x12);
    original.sector(1, 1, 7)->data.assign(256, 0x34);
    writeFileBytes(d88, encodeD88(original));

    const ToolRun info = tool({"info", imd});
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("\n  1    0 MFM          26   256  no data recovered 3\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("  1    1 MFM          26   256  data error 7; no data recovered 7\n"),
              std::string::npos)
        << info.out;
    // Never counted good, and listed with the sectors that do not read good.
    EXPECT_NE(info.out.find("\n104 sectors: 102 good, 2 no data recovered; "), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\n  1/0/3      0000  no data recovered\n  1/1/7      B000  data CRC error, no data "
                            "recovered\n"),
              std::string::npos)
        << info.out;
    const ToolRun json = tool({"info", "--json", imd});
    EXPECT_NE(json.out.find("\"noDataRecovered\": [3]"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"summary\": {\"sectors\": 104, \"good\": 102, \"deleted\": 0, \"dataError\": 0, "
                            "\"idError\": 0, \"unavailable\": 0, \"noDataRecovered\": 2,"),
              std::string::npos)
        << json.out;

    const ToolRun diff = tool({"diff", d88, imd});
    EXPECT_EQ(diff.status, 1);
    EXPECT_NE(diff.out.find("  1    0   3  data: recovered -> no data recovered\n"), std::string::npos) << diff.out;
    // Filler is not disk content, so diff must not go on to list byte positions where it departs
    // from the real data.
    EXPECT_EQ(diff.out.find("data at"), std::string::npos) << diff.out;

    for (const char* name : {"out.d88", "out.imd"}) {
        SCOPED_TRACE(name);
        const std::string out = folder.file(name);
        const ToolRun convert = tool({"convert", imd, out});
        EXPECT_EQ(convert.status, 0) << convert.err;
        EXPECT_NE(convert.out.find(", 2 sectors with no data recovered written without data\n"), std::string::npos)
            << convert.out;
        const Bytes bytes = readFileBytes(out);
        // The fifth character is 'd' in "out.d88" and 'i' in "out.imd", which picks the reader.
        // The model is copied because the image object is a temporary that is gone after this
        // line.
        const DiskModel disk = name[4] == 'd' ? D88Image(out, bytes).disk() : ImdImage(out, bytes).disk();
        for (const SectorRecord* sector : {&disk.track(1, 0)->sectors[2], &disk.track(1, 1)->sectors[6]}) {
            // In the written image the status alone tells of the loss. Sector 1/1/7 came in with
            // 0xB0 and leaves with 0xF0, and since the filler text is not carried over, the reader
            // has nothing left to recognise.
            EXPECT_EQ(sector->status, 0xF0);
            EXPECT_FALSE(sector->dataLost);
            EXPECT_FALSE(isBadSectorFiller(sector->data));
        }
        // The sector that differs from filler in its last byte is real data and must come through
        // the conversion unchanged.
        EXPECT_EQ(disk.track(1, 1)->sectors[7].data, filledDisk().sector(1, 1, 8)->data);
    }
}

TEST(CaptureQuirks, anFmTrackLabelledMfmIsSaidAndRelabelledOnRequest) {
    TemporaryFolder folder;
    const std::string imd = folder.file("labelled.imd");
    DiskModel disk = smallN5200Disk(2);
    // Changes only the label. The track keeps its 26 sectors of 128 bytes, the layout by which
    // info recognises it below.
    for (SectorRecord& sector : disk.track(0, 0)->sectors) sector.recording = Recording::Mfm;
    writeFileBytes(imd, encodeImd(disk, imdHeaderLine(0)));
    // The viewer reads the image as it stands.
    EXPECT_EQ(ImdImage(imd, readFileBytes(imd)).disk().track(0, 0)->sectors[0].recording, Recording::Mfm);
    EXPECT_TRUE(fmTrackLabelledMfm(disk));

    const ToolRun info = tool({"info", imd});
    EXPECT_NE(info.out.find("note: cylinder 0 head 0 holds 26 sectors of 128 bytes labelled MFM: the tool that wrote "
                            "the image labels every track MFM; convert --fm-track0 writes them labelled FM\n"),
              std::string::npos)
        << info.out;
    EXPECT_NE(tool({"info", "--json", imd}).out.find("\"fmTrackLabelledMfm\": true,"), std::string::npos);

    const std::string kept = folder.file("kept.d88");
    EXPECT_EQ(tool({"convert", imd, kept}).status, 0);
    // Without the option, convert carries the label over as it found it, even though info remarks
    // on it.
    EXPECT_EQ(D88Image(kept, readFileBytes(kept)).disk().track(0, 0)->sectors[0].recording, Recording::Mfm);

    const std::string fixed = folder.file("fixed.d88");
    const ToolRun convert = tool({"convert", "--fm-track0", imd, fixed});
    EXPECT_EQ(convert.status, 0) << convert.err;
    EXPECT_NE(convert.out.find(", cylinder 0 head 0 labelled FM\n"), std::string::npos) << convert.out;
    const D88Image relabelled(fixed, readFileBytes(fixed));
    for (const SectorRecord& sector : relabelled.disk().track(0, 0)->sectors)
        EXPECT_EQ(sector.recording, Recording::Fm);
    // The option reaches cylinder 0 head 0 and no further; head 1 of the same cylinder stays MFM.
    EXPECT_EQ(relabelled.disk().track(0, 1)->sectors[0].recording, Recording::Mfm);
    EXPECT_EQ(tool({"info", fixed}).out.find("note:"), std::string::npos);

    // A disk already labelled right has nothing to relabel.
    const ToolRun again = tool({"convert", "--fm-track0", fixed, folder.file("again.d88")});
    // Asking for a relabelling that is not needed is an error with status 2, not a silent plain
    // copy. The message must be exactly one line, hence the count of line ends.
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("--fm-track0 has nothing to relabel"), std::string::npos) << again.err;
    EXPECT_EQ(std::count(again.err.begin(), again.err.end(), '\n'), 1) << again.err;
}

}  // namespace
