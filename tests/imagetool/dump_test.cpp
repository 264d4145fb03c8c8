/*
 * Holds the dump verb to what the viewer prints and shows. viewerPrintout plays keys to a real
 * Viewer with a captured printer, and the page it returns is compared with tool() output for the
 * same sector and code, on a D88, an IMD and a raw copy of the demo disk. Other tests cover the
 * text column without --page, the order of a whole-disk dump, sectors that give no data, and the
 * image being left untouched.
 */
#include "imagetool/image_tool.h"
#include "imagetool/tool_run.h"

#include "app/main_loop.h"
#include "app/viewer.h"
#include "doubles/captured_printer.h"
#include "doubles/memory_function_keys.h"
#include "doubles/test_console.h"
#include "host/formats/d88_image.h"
#include "host/images/drive_image.h"
#include "host/images/image_disk_bios.h"
#include "host/image_fixtures.h"
#include "host/images/open_image.h"
#include "host/text/sjis_utf8.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string demoDisk = N52FD_DEMO_DISK;

// What the viewer prints when the keys are pressed on the image in drive 0.
std::string viewerPrintout(const std::string& image, const std::string& keys) {
    TestConsole console(keys);
    ImageDiskBios disk;
    disk.insert(0, openDriveImage(image, OpenOptions{.writeProtect = true}));
    CapturedPrinter printer;
    MemoryFunctionKeys functionKeys;
    Viewer viewer(console, disk, printer, functionKeys);
    EXPECT_EQ(runViewer(viewer), 0);
    // The keys must hold exactly one P. An EXPECT does not stop the function, so the return below
    // still has to guard front() against an empty list.
    EXPECT_EQ(printer.printouts.size(), 1u) << "keys " << keys;
    return printer.printouts.empty() ? "" : printer.printouts.front();
}

struct PageCase {
    const char* label;
    // Four answers, each ended by \r; an empty one keeps what is offered, which is cylinder 1,
    // head 0, sector 1. So "\r2\r\r5\r" means 2/0/5. Each X then steps the code on from n52jis:
    // one X for sjis, two for jis, three for ebcdic.
    const char* keys;     // address entry, code changes, then P
    const char* sector;   // the same sector for --sector
    const char* code;
};

class ImageToolDump : public ::testing::TestWithParam<PageCase> {
protected:
    void SetUp() override {
        writeFileBytes(d88, readFileBytes(demoDisk));
        ASSERT_EQ(tool({"convert", d88, imd}).status, 0);
        // Whatever the raw format drops under --lossy does not upset the comparison: the viewer
        // and dump both read this same file.
        ASSERT_EQ(tool({"convert", "--lossy", d88, raw}).status, 0);
    }
    // Must stay above the three paths: members are initialised in the order they are declared, and
    // each path calls folder.file().
    TemporaryFolder folder;
    std::string d88 = folder.file("demo.d88");
    std::string imd = folder.file("demo.imd");
    std::string raw = folder.file("demo.img");
};

TEST_P(ImageToolDump, pageIsTheViewersPrintoutInUtf8) {
    const PageCase& c = GetParam();
    for (const std::string& image : {d88, imd, raw}) {
        SCOPED_TRACE(image);
        const std::string printed = viewerPrintout(image, c.keys);
        // Makes sure a page was printed, spelled as the viewer spells it, so that the comparisons
        // below cannot pass on two empty texts.
        ASSERT_NE(printed.find(" Cilinder: "), std::string::npos);

        const ToolRun utf8 = tool(
            {"dump", "--page", std::string("--sector=") + c.sector, std::string("--code=") + c.code, image});
        EXPECT_EQ(utf8.status, 0) << utf8.err;
        EXPECT_EQ(utf8.out, cp932ToUtf8(printed));
        const ToolRun sjis = tool({"dump", "--encoding=sjis", std::string("--sector=") + c.sector,
                                   std::string("--code=") + c.code, image});
        EXPECT_EQ(sjis.out, printed);
    }
}

// Without --page the text column is the screen's: half-width katakana are
// there to grep for, where the page prints @; the rest is the page.
TEST(ImageToolDumpText, showsWhatTheScreenShows) {
    const std::string page = tool({"dump", "--page", "--sector=1/0/1", demoDisk}).out;
    const ToolRun screen = tool({"dump", "--sector=1/0/1", demoDisk});
    ASSERT_EQ(screen.status, 0) << screen.err;
    EXPECT_NE(page.find(" 0001: B6 CC DE BC B7 B6 DE B2-BC AC 20 C3 DE D3 20 20   :@@@@@@@@@@ @@@  \n"),
              std::string::npos);
    EXPECT_NE(screen.out.find(" 0001: B6 CC DE BC B7 B6 DE B2-BC AC 20 C3 DE D3 20 20   :ｶﾌﾞｼｷｶﾞｲｼｬ ﾃﾞﾓ  \n"),
              std::string::npos);
    EXPECT_NE(screen.out.find(" 0006: 30 30 30 31 20 B1 B2 B3-B4 B5 20 31 32 33 34 35   :0001 ｱｲｳｴｵ 12345\n"),
              std::string::npos);
    // Line by line the same but for the katakana of the text column.
    std::string katakanaAsAt = screen.out;
    // A half-width katakana is one column on the screen but three bytes in UTF-8, so its whole
    // length gives way to one "@". The list must hold each kana this sector shows: one left out
    // stays in the text and the comparison fails.
    for (const char* kana : {"ｶ", "ﾌ", "ﾞ", "ｼ", "ｷ", "ｲ", "ｬ", "ﾃ", "ﾓ", "ｱ", "ｳ", "ｴ", "ｵ", "ｸ", "ｹ", "ｺ", "ﾄ", "ｻ"})
        for (std::size_t at = katakanaAsAt.find(kana); at != std::string::npos; at = katakanaAsAt.find(kana))
            katakanaAsAt.replace(at, std::string(kana).size(), "@");
    EXPECT_EQ(katakanaAsAt, page);
    // Shift-JIS output is the page P prints, byte for byte, with or without --page.
    EXPECT_EQ(tool({"dump", "--encoding=sjis", "--sector=1/0/1", demoDisk}).out,
              tool({"dump", "--encoding=sjis", "--page", "--sector=1/0/1", demoDisk}).out);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ImageToolDump,
    ::testing::Values(PageCase{"firstSector", "\r\r\r\rP", "1/0/1", "n52jis"},
                      PageCase{"deletedSector", "\r\r\r2\rXXXP", "1/0/2", "ebcdic"},
                      PageCase{"crcSectorAsReadByDiagnostic", "\r\r\r3\rP", "1/0/3", "n52jis"},
                      PageCase{"fmTrack", "\r0\r\r\rXP", "0/0/1", "sjis"},
                      PageCase{"kanjiRecords", "\r2\r\r5\rXXP", "2/0/5", "jis"},
                      PageCase{"lastSector", "\r76\r1\r26\rP", "76/1/26", "n52jis"}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.label); });

TEST(ImageToolDumpDisk, printsEverySectorInOrder) {
    const ToolRun run = tool({"dump", demoDisk});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> pages;
    std::size_t start = 0;
    for (std::size_t end = run.out.find('\f'); end != std::string::npos; end = run.out.find('\f', start)) {
        pages.push_back(run.out.substr(start, end + 1 - start));
        start = end + 1;
    }
    EXPECT_EQ(start, run.out.size());
    // 77 cylinders of 2 heads and 26 sectors make 4004 pages. A sector's page is (cylinder * 2 +
    // head) * 26 + sector - 1, so 1/0/2 is page 53 and 76/1/26 is page 4003.
    ASSERT_EQ(pages.size(), 4004u);
    EXPECT_EQ(pages[0].substr(0, 61), "\n\n Cilinder: 00   Head: 0   Sector: 01  Status: 0000  FDno: 0");
    EXPECT_EQ(pages[26].substr(0, 61), "\n\n Cilinder: 00   Head: 1   Sector: 01  Status: 0000  FDno: 0");
    EXPECT_EQ(pages[53].substr(0, 61), "\n\n Cilinder: 01   Head: 0   Sector: 02  Status: 1000  FDno: 0");
    EXPECT_EQ(pages[54].substr(0, 61), "\n\n Cilinder: 01   Head: 0   Sector: 03  Status: B000  FDno: 0");
    EXPECT_EQ(pages[4003].substr(0, 61), "\n\n Cilinder: 76   Head: 1   Sector: 26  Status: 0000  FDno: 0");
    EXPECT_EQ(pages[53], tool({"dump", "--sector=1/0/2", demoDisk}).out);
    // The text is there to search.
    EXPECT_NE(pages[52].find(":N5200 DEMO DISK "), std::string::npos);
    EXPECT_NE(pages[52].find("日本語の漢字"), std::string::npos);
    EXPECT_NE(pages[52].find("ｶﾌﾞｼｷｶﾞｲｼｬ"), std::string::npos);
}

TEST(ImageToolDumpDisk, sectorsThatCannotBeReadShowTheirStatus) {
    TemporaryFolder folder;
    DiskModel disk = smallN5200Disk(2);
    disk.sector(1, 1, 4)->status = 0xF0;
    const std::string path = folder.file("short.d88");
    writeFileBytes(path, encodeD88(disk));
    // The disk has cylinders 0 and 1 only. A sector it lacks is still dumped with exit status 0:
    // the page shows status E000 over zero bytes.
    const ToolRun missing = tool({"dump", "--sector=2/0/1", path});
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.out.substr(0, 61), "\n\n Cilinder: 02   Head: 0   Sector: 01  Status: E000  FDno: 0");
    EXPECT_NE(missing.out.find(" 0000: 00 00 00 00 00 00 00 00-00 00 00 00 00 00 00 00"), std::string::npos);
    const ToolRun unavailable = tool({"dump", "--sector=1/1/4", path});
    EXPECT_EQ(unavailable.out.substr(0, 61), "\n\n Cilinder: 01   Head: 1   Sector: 04  Status: F000  FDno: 0");
}

TEST(ImageToolDumpDisk, leavesTheImageAsItWas) {
    TemporaryFolder folder;
    const std::string path = folder.file("demo.d88");
    writeFileBytes(path, readFileBytes(demoDisk));
    EXPECT_EQ(tool({"dump", "--sector=1/0/3", path}).status, 0);
    EXPECT_TRUE(readFileBytes(path) == readFileBytes(demoDisk));
    // The folder holds the image alone, so dump left no file of its own beside it.
    EXPECT_EQ(folder.names(), std::vector<std::string>({"demo.d88"}));
}

}  // namespace
