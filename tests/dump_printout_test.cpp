/*
 * Checks the sector dump in its two forms, the byte stream sent to the console and the page sent
 * to the printer, and the filter that makes the text column fit for either. One sample sector
 * feeds most of the dump tests: whole outputs are compared with fixture files, and single rows are
 * then spelled out so that a failure can be read. The filter is tested on chosen rows with known
 * answers, then on random rows against a plain second implementation written here.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "screen/viewer_state.h"
#include "doubles/sjis.h"
#include "doubles/test_console.h"
#include "fixture_files.h"
#include "view/build_views.h"
#include "view/draw_dump.h"
#include "screen/print_dump.h"
#include "view/text_filter.h"

namespace {

// The sample sector: EBCDIK letters, digits and katakana, control bytes,
// kanji pairs (one across a row end), bytes no pair accepts.
SectorViews sampleViews() {
    const std::string raw = fixtureFile("sample_sector.bin");
    SectorViews views;
    EXPECT_EQ(raw.size(), 256u);
    // A wrong size is only recorded, as a function that returns a value cannot use ASSERT; the
    // minimum keeps the copy within what was read.
    std::memcpy(views.sectorBuffer.data(), raw.data(), std::min<std::size_t>(raw.size(), 256));
    // Comes after the copy, since the views are built from the sector buffer.
    buildViews(views);
    return views;
}

}  // namespace

// The parameter is the code mode, which also picks the fixture: mode 2 is compared with
// dump_code2.bin and printout_code2.prn.
class DumpInEveryCode : public ::testing::TestWithParam<int> {};

TEST_P(DumpInEveryCode, writesTheExactByteStream) {
    const int codeMode = GetParam();
    TestConsole console;
    drawDump(console, codeMode, sampleViews());
    EXPECT_EQ(console.output(), fixtureFile("dump_code" + std::to_string(codeMode) + ".bin"));
    // The dump fills rows 2 to 19 and must leave the cursor at the start of the row below.
    EXPECT_EQ(console.screen().cursor().row, 20);
    EXPECT_EQ(console.screen().cursor().column, 1);
}

TEST_P(DumpInEveryCode, printsTheExactPage) {
    ViewerState state;
    state.codeMode = static_cast<std::uint16_t>(GetParam());
    EXPECT_EQ(formatPrintout(state, sampleViews()), fixtureFile("printout_code" + std::to_string(GetParam()) + ".prn"));
}

INSTANTIATE_TEST_SUITE_P(Codes, DumpInEveryCode, ::testing::Values(0, 1, 2, 3));

TEST(Dump, showsRowsAsTheOperatorSeesThem) {
    TestConsole console;
    drawDump(console, 1, sampleViews());
    const VirtualScreen& screen = console.screen();
    EXPECT_EQ(screen.rowText(2), "       0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F  0123456789ABCDEF         ");
    EXPECT_EQ(screen.rowText(3), std::string(78, '-') + "  ");
    // The text column begins at column 56: six columns of label, sixteen bytes of three columns
    // each, and the colon at 55.
    EXPECT_EQ(screen.utf8At(4, 1, 79),
              "0000: 41 42 43 20 31 32 33 B1-B2 DF 0A 7F 00 00 00 00 :ABC 123ｱｲﾟ@@....        ");
    // A pair whose lead byte is in the last column shows "(", its trail starts the next row.
    EXPECT_EQ(screen.utf8At(5, 56, 16), "碓　}!)........(");
    // The trail byte, parted from its lead, is read as a character of its own, here A.
    EXPECT_EQ(screen.utf8At(6, 56, 16), "A...............");
    EXPECT_EQ(screen.utf8At(7, 56, 16), "@@拭@@ ~........");
    // The label counts rows, not bytes: screen row 19 is the sixteenth from row 4, hence 000F and
    // not 00F0.
    EXPECT_EQ(screen.utf8At(19, 1, 79), "000F: 00 00 00 00 00 00 00 00-00 00 00 00 00 00 00 00 :................        ");
    EXPECT_FALSE(screen.rowTouched(1));
    // A row is touched by text put into it, so the cursor resting here does not count.
    EXPECT_FALSE(screen.rowTouched(20));
    EXPECT_TRUE(screen.unknownSequences().empty());
}

TEST(Printout, startsWithTheSetUpCodesWhenAskedAndKeepsKatakanaOffPaper) {
    ViewerState state;
    state.printerSetup = 1;
    const std::string page = formatPrintout(state, sampleViews());
    EXPECT_EQ(page, fixtureFile("printout_code1_setup.prn"));
    // The literal is split after \x1c and \x1b because the f and the 0 that follow would be read
    // as more hex digits. The set-up codes are ten bytes, and the page proper starts at offset 10.
    EXPECT_EQ(page.substr(0, 10), std::string("\x1c" "fLA4.\x1b" "0\x1c\x0f", 10));
    EXPECT_EQ(page.substr(10, 2), "\n\n");
    // The page ends with a line feed and then a form feed, which ejects the sheet.
    EXPECT_EQ(page.back(), '\x0c');
    EXPECT_EQ(page[page.size() - 2], '\n');
    // ｱｲﾟ of the first row become @ on paper.
    EXPECT_NE(page.find("  :ABC 123@@@@@....\n"), std::string::npos);
    // Rows end in a line feed alone.
    EXPECT_EQ(page.find('\r'), std::string::npos);
}

TEST(Printout, headerCarriesTheAddressStatusDriveAndCode) {
    ViewerState state;
    state.cylinder = 7;
    state.head = 1;
    state.sector = 9;
    state.lastStatus = 0xB000;
    state.drive = 3;
    state.codeMode = 2;
    // Default views are enough here: the header comes from the state, and the empty sector prints
    // as zeros and dots.
    const std::string page = formatPrintout(state, SectorViews{});
    EXPECT_EQ(page.substr(0, 2), "\n\n");
    // Takes the one line after the two leading line feeds, without its own line feed, and turns it
    // into UTF-8 for the half-width katakana.
    EXPECT_EQ(utf8(page.substr(2, page.find('\n', 2) - 2)),
              " Cilinder: 07   Head: 1   Sector: 09  Status: B000  FDno: 3  ｼﾌﾄJIS");
    EXPECT_NE(page.find(" 000F: 00 00 00 00 00 00 00 00-00 00 00 00 00 00 00 00   :................\n\x0c"),
              std::string::npos);
}

namespace {

// One row before and after the filter. The input may be shorter than the 16 bytes both results
// must have.
struct FilterCase {
    const char* name;
    std::vector<std::uint8_t> in;
    std::string screen;  // what stays on screen
    std::string paper;   // and on paper
};

class Filter : public ::testing::TestWithParam<FilterCase> {};

}  // namespace

TEST_P(Filter, makesEveryRowSafeToShow) {
    const FilterCase& c = GetParam();
    // Bytes the case leaves out stay 0 and come out as ".", so {0x88, 0x9F, 0x41} ends in thirteen
    // dots. A case may give at most 16 bytes.
    std::uint8_t row[16] = {};
    std::copy(c.in.begin(), c.in.end(), row);
    std::uint8_t paper[16];
    // The filter changes the row in place, so the paper copy is made before the first call.
    std::memcpy(paper, row, 16);
    filterTextColumn(row, TextMedium::screen);
    filterTextColumn(paper, TextMedium::paper);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(row), 16), c.screen);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(paper), 16), c.paper);
}

// The last case shows how a failed pair is resumed: 0x81 before 0x0A becomes ")", and 0x0A is then
// judged alone and becomes "@". The next 0x81 0x81 is a pair, which leaves 0x40, the character "@"
// itself.
INSTANTIATE_TEST_SUITE_P(Bytes, Filter, ::testing::Values(
    FilterCase{"zeros", {}, "................", "................"},
    FilterCase{"controls", {0x01, 0x1F, 0x7F, 0x80, 0xA0, 0xFD, 0xFE, 0xFF, 0x20, 0x7E},
               "@@@@@@@@ ~......", "@@@@@@@@ ~......"},
    FilterCase{"katakana", {0xA1, 0xDF, 0xB1}, "\xA1\xDF\xB1.............", "@@@............."},
    FilterCase{"pairStaysWhole", {0x88, 0x9F, 0x41}, "\x88\x9F" "A.............", "\x88\x9F" "A............."},
    FilterCase{"leadWithoutTrail", {0x88, 0x00, 0xE0, 0x20}, ").) ............", ").) ............"},
    FilterCase{"leadInLastColumn", {0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41,
                                    0x41, 0x41, 0x88},
               "AAAAAAAAAAAAAAA(", "AAAAAAAAAAAAAAA("},
    FilterCase{"pairInLastTwoColumns", {0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41,
                                        0x41, 0x41, 0x81, 0x40},
               "AAAAAAAAAAAAAA\x81\x40", "AAAAAAAAAAAAAA\x81\x40"},
    FilterCase{"trailIsExaminedAgainWhenNotAPair", {0x81, 0x0A, 0x81, 0x81, 0x40}, ")@\x81\x81" "@...........",
               ")@\x81\x81" "@..........."}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

namespace {

// The text column's rule one byte at a time: a Shift_JIS pair stays whole,
// a lead without its trail shows ")" ("(" in the last column), 0x00 ".",
// a byte the medium cannot show "@".
void referenceFilter(std::uint8_t (&text)[16], TextMedium medium) {
    // A second buffer keeps the input as it was, so the look at the next byte never meets a
    // replaced one.
    std::uint8_t out[16];
    for (int k = 0; k < 16; ++k) {
        const std::uint8_t b = text[k];
        // The test for k < 15 comes before the look at text[k + 1], which would lie outside the
        // row in the last column.
        if (isSjisLead(b) && k < 15 && isSjisTrail(text[k + 1])) {
            out[k] = b;
            out[k + 1] = text[k + 1];
            // Steps over the trail, which may be a lead value too and would otherwise start a pair
            // of its own: in 81 81 40 only the first two belong together.
            ++k;
        } else if (isSjisLead(b)) {
            out[k] = k == 15 ? '(' : ')';
        } else if (b == 0x00) {
            out[k] = '.';
        } else if ((b >= 0x20 && b <= 0x7E) || (medium == TextMedium::screen && b >= 0xA1 && b <= 0xDF)) {
            out[k] = b;
        } else {
            out[k] = '@';
        }
    }
    std::memcpy(text, out, 16);
}

}  // namespace

// Random rows, and rows of bytes that both lead and trail (runs where every
// other byte must pair), on screen and on paper, against the plain rule.
TEST(Filter, agreesWithThePlainRuleOnRandomRows) {
    std::uint32_t seed = 777;
    // A linear congruential generator that wraps at 32 bits. The top byte is used because the low
    // bits of such a generator repeat after short periods. The fixed seed gives the same rows in
    // every run, so a reported round can be found again.
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, static_cast<std::uint8_t>(seed >> 24); };
    for (int round = 0; round < 20000; ++round) {
        std::uint8_t row[16];
        for (std::uint8_t& b : row) {
            const std::uint8_t r = next();
            // The first 10000 rounds take any byte. Later ones take 0x81 to 0x9F (r = 30 gives
            // 0x9F, r = 31 is back at 0x81), except that r below 20, about one in thirteen, puts
            // in a fresh random byte that can break the run.
            b = round < 10000 || r < 20 ? next() : static_cast<std::uint8_t>(0x81 + r % 0x1F);
        }
        for (const TextMedium medium : {TextMedium::screen, TextMedium::paper}) {
            std::uint8_t got[16];
            std::uint8_t want[16];
            std::memcpy(got, row, 16);
            std::memcpy(want, row, 16);
            filterTextColumn(got, medium);
            referenceFilter(want, medium);
            ASSERT_EQ(std::string(reinterpret_cast<char*>(got), 16), std::string(reinterpret_cast<char*>(want), 16))
                << "round " << round << (medium == TextMedium::screen ? " on screen" : " on paper");
        }
    }
}
