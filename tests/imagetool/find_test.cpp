#include "imagetool/find_verb.h"
#include "imagetool/tool_run.h"

#include "host/formats/d88_image.h"
#include "host/image_fixtures.h"
#include "view/code_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string demoDisk = N52FD_DEMO_DISK;

struct FindCase {
    const char* label;
    std::vector<std::string> words;  // after "find"; IMAGE is the demo disk
    int wantStatus;
    std::string wantOut;
};

// find opens the image as the viewer does, locked: each test its own copy,
// so that tests running side by side do not find it in use.
class ImageToolFind : public ::testing::TestWithParam<FindCase> {
protected:
    void SetUp() override { writeFileBytes(demo, readFileBytes(demoDisk)); }
    TemporaryFolder folder;
    std::string demo = folder.file("demo.d88");
};

TEST_P(ImageToolFind, listsEveryPlace) {
    std::vector<std::string> words = {"find", demo};
    words.insert(words.end(), GetParam().words.begin(), GetParam().words.end());
    const ToolRun run = tool(words);
    EXPECT_EQ(run.status, GetParam().wantStatus) << run.err;
    EXPECT_EQ(run.out, GetParam().wantOut);
}

// The demo disk's first sector (the rows its dump shows): "N5200 DEMO DISK"
// at 0x000, katakana at 0x010, 日本語の漢字 at 0x030, 東京都 at 0x0A6; the
// FM track's first sector names the disk too.
INSTANTIATE_TEST_SUITE_P(
    Texts, ImageToolFind,
    ::testing::Values(
        FindCase{"ascii", {"DEMO"}, 0, "0/0/1 0x007 EBCDIC N52JIS SJIS JIS\n1/0/1 0x006 EBCDIC N52JIS SJIS JIS\n"},
        FindCase{"kanji", {"日本語"}, 0, "1/0/1 0x030 EBCDIC N52JIS SJIS JIS\n"},
        FindCase{"halfWidthKatakana", {"ｶﾌﾞｼｷｶﾞｲｼｬ"}, 0, "1/0/1 0x010 EBCDIC N52JIS SJIS JIS\n"},
        FindCase{"kanjiAfterKatakana", {"ｷ:東京都"}, 0, "1/0/1 0x0A4 EBCDIC N52JIS SJIS JIS\n"},
        // Bytes are looked for in each code's view: C4 C5 is "DE" in EBCDIC only.
        FindCase{"hexBytes", {"--hex=C4C5"}, 0,
                 "0/0/1 0x007 EBCDIC\n1/0/1 0x006 EBCDIC\n1/0/1 0x022 EBCDIC\n1/0/2 0x012 EBCDIC (status 1000)\n"},
        FindCase{"hexOfTheN52JisView", {"--hex=87 7C"}, 0, "1/0/1 0x030 N52JIS\n"},
        FindCase{"notThere", {"PAYROLL 1987"}, 1, ""}),
    [](const ::testing::TestParamInfo<FindCase>& info) { return std::string(info.param.label); });

TEST(ImageToolFindRefusal, refusesWhatItCannotLookFor) {
    struct Refusal {
        std::vector<std::string> words;
        std::string wantError;
    };
    for (const Refusal& r : std::vector<Refusal>{
             {{"find", demoDisk}, "find takes TEXT or --hex=BYTES, one of them"},
             {{"find", "--hex=C1", demoDisk, "A"}, "find takes TEXT or --hex=BYTES, one of them"},
             {{"find", demoDisk, ""}, "find takes a TEXT of one character or more, not an empty one"},
             {{"find", demoDisk, "\xF0\x9F\x98\x80"},
              "'\xF0\x9F\x98\x80' has characters the screen cannot show; give --hex for bytes"},
             {{"find", "--hex=C", demoDisk}, "--hex takes 1 to 256 bytes as hex pairs, such as C1C2C3, not 'C'"},
             {{"find", "--hex=XY", demoDisk}, "--hex takes 1 to 256 bytes as hex pairs, such as C1C2C3, not 'XY'"}}) {
        const ToolRun run = tool(r.words);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(r.wantError), std::string::npos) << run.err;
    }
}

// 日 is Shift-JIS 93 FA, JIS row 0x46 cell 0x7C, which the N5200 writes
// with first byte 0x87 (rows 0x3F-0x5E start at 0x80), then EBCDIK.
TEST(ImageToolFind, textTakesTheBytesOfEachCode) {
    const auto codes = textInFourCodes("日A");
    EXPECT_EQ(codes[2], (std::vector<std::uint8_t>{0x93, 0xFA, 0x41}));
    EXPECT_EQ(codes[3], (std::vector<std::uint8_t>{0x46, 0x7C, 0x41}));
    EXPECT_EQ(codes[1], (std::vector<std::uint8_t>{0x87, 0x7C, 0x41}));
    EXPECT_EQ(codes[0], (std::vector<std::uint8_t>{jis8ToEbcdik[0x87], jis8ToEbcdik[0x7C], jis8ToEbcdik[0x41]}));
    // A sector that gives nothing holds nothing: --hex=00 finds no missing sector.
    TemporaryFolder folder;
    DiskModel disk = smallN5200Disk(1);
    for (SectorRecord& sector : disk.track(0, 1)->sectors) sector.data.assign(256, 0x11);
    disk.sector(0, 1, 5)->status = 0xB0;
    disk.sector(0, 1, 5)->data[0x20] = 0x00;
    const std::string path = folder.file("disk.d88");
    writeFileBytes(path, encodeD88(disk));
    const ToolRun run = tool({"find", "--hex=00", path});
    EXPECT_NE(run.out.find("\n0/1/5 0x020 EBCDIC N52JIS SJIS JIS (status B000)\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\n1/"), std::string::npos);
}

}  // namespace
