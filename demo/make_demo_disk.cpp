// Makes the demo disk: an N5200 disk as D88 with something in it for every
// view of the viewer. Usage: make_demo_disk OUT.d88

#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/formats/d88_image.h"
#include "host/model/disk_model.h"
#include "view/code_tables.h"

namespace {

// Text as the N5200 keeps it in N52JIS: JIS8 single bytes, kanji as N5200
// pairs (first byte from the JIS row, second byte the JIS cell).
std::vector<std::uint8_t> n52Text(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no CP932");
    // No character takes more bytes in CP932 than in UTF-8, so this always has room; the resize
    // below cuts it to what iconv wrote.
    std::string sjis(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* out = sjis.data();
    std::size_t outLeft = sjis.size();
    const std::size_t done = iconv(cd, &in, &inLeft, &out, &outLeft);
    // Closed before the result is looked at, so the throw below leaks no descriptor.
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1)) throw std::runtime_error("text has no Shift-JIS form: " + utf8);
    sjis.resize(sjis.size() - outLeft);

    std::vector<std::uint8_t> n52;
    for (std::size_t i = 0; i < sjis.size(); ++i) {
        const auto lead = static_cast<std::uint8_t>(sjis[i]);
        // 0xA1-0xDF fall between the two lead ranges: they are half-width katakana, single bytes
        // that pass through unchanged like ASCII.
        if (!((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF))) {
            n52.push_back(lead);
            continue;
        }
        const auto trail = static_cast<std::uint8_t>(sjis[++i]);
        // Shift_JIS back to JIS X 0208.
        unsigned row = (lead <= 0x9F ? lead - 0x70 : lead - 0xB0) * 2 - 1;
        unsigned cell;
        // One lead byte covers two JIS rows, and a trail from 0x9F up means the second. 日 is 93
        // FA: the row starts as 0x45, becomes 0x46, and the cell is 0x7C.
        if (trail >= 0x9F) {
            ++row;
            cell = trail - 0x7E;
        } else {
            // Shift_JIS never uses 0x7F as a trail byte, so the offset grows by one past it: 0x7E
            // gives cell 0x5F and 0x80 gives 0x60.
            cell = trail >= 0x80 ? trail - 0x20 : trail - 0x1F;
        }
        std::uint8_t first;
        // Rows 0x21-0x3D give 0x60-0x7C, 0x3F-0x5E give 0x80-0x9F and 0x5F upwards starts at 0xE0,
        // which leaves 0xA0-0xDF to the single-byte katakana. 日, row 0x46, becomes 87 7C.
        if (row <= 0x3D) first = static_cast<std::uint8_t>(row + 0x3F);
        else if (row == 0x3E) first = 0x7E;
        else if (row <= 0x5E) first = static_cast<std::uint8_t>(row + 0x41);
        else first = static_cast<std::uint8_t>(row + 0x81);
        n52.push_back(first);
        n52.push_back(static_cast<std::uint8_t>(cell));
    }
    return n52;
}

// Puts text at an offset of a sector, converted to the EBCDIK bytes on disk.
void put(SectorRecord& sector, std::size_t offset, const std::string& utf8) {
    for (std::uint8_t b : n52Text(utf8)) {
        if (offset >= sector.data.size()) throw std::runtime_error("text runs past the sector: " + utf8);
        // Both halves of a kanji pair go through the table one by one, just like single bytes.
        sector.data[offset++] = jis8ToEbcdik[b];
    }
}

SectorRecord& at(DiskModel& disk, unsigned cylinder, unsigned head, unsigned record) {
    SectorRecord* sector = disk.sector(cylinder, head, record);
    if (sector == nullptr) throw std::runtime_error("no such sector on the formatted disk");
    return *sector;
}

DiskModel demoDisk() {
    // Whatever no text covers below stays blank, so the texts need no padding.
    DiskModel disk = formattedN5200Disk(0x40);  // the EBCDIC space

    SectorRecord& label = at(disk, 0, 0, 1);
    put(label, 0, "VOL1N52DEMO");
    put(label, 16, "N5200 ﾃﾞﾓ ﾃﾞｨｽｸ");

    // Texts start 16 bytes apart, one dump row each, and a kanji takes two bytes: the last one,
    // six single bytes and five kanji, fills its row exactly.
    SectorRecord& first = at(disk, 1, 0, 1);
    put(first, 0x00, "N5200 DEMO DISK ");
    put(first, 0x10, "ｶﾌﾞｼｷｶﾞｲｼｬ ﾃﾞﾓ");
    put(first, 0x20, "CODE 0123456789");
    put(first, 0x30, "日本語の漢字");
    // A kanji whose first byte ends row 4 and whose second byte starts row 5.
    put(first, 0x40, "ACROSS A ROW: ");
    put(first, 0x4F, "表示");
    put(first, 0x60, "0001 ｱｲｳｴｵ 12345");
    put(first, 0x70, "0002 ｶｷｸｹｺ 06789");
    put(first, 0x80, "売上伝票　一月分");
    put(first, 0x90, "TOTAL:    19134");
    put(first, 0xA0, "ﾄｸｲｻｷ:東京都港区");

    put(at(disk, 1, 0, 2), 0, "THIS SECTOR HAS A DELETED MARK");
    at(disk, 1, 0, 2).deleted = true;
    at(disk, 1, 0, 2).deleted = true;

    put(at(disk, 1, 0, 3), 0, "DATA CRC ERROR: READ BY DIAGNOSTIC");
    // The value of biosResult::dataCrcError. The text stays in the record beside the status.
    at(disk, 1, 0, 3).status = 0xB0;

    at(disk, 1, 0, 4).data.assign(256, 0x00);

    // A small file of fixed records on cylinder 2.
    const char* names[] = {"ｱｵｷ ﾀﾛｳ", "ｲﾉｳｴ ﾊﾅｺ", "ｳｴﾀﾞ ｼﾞﾛｳ", "ｴﾝﾄﾞｳ ｻﾌﾞﾛｳ"};
    for (unsigned record = 1; record <= 26; ++record) {
        SectorRecord& sector = at(disk, 2, 0, record);
        // Four slots of 64 bytes fill the 256-byte sector, and the 26 sectors number them 0001 to
        // 0104.
        for (unsigned slot = 0; slot < 4; ++slot) {
            const unsigned number = (record - 1) * 4 + slot + 1;
            char digits[16];
            std::snprintf(digits, sizeof digits, "%04u", number);
            put(sector, slot * 64, digits);
            put(sector, slot * 64 + 5, names[slot]);
            // The remainder keeps the amount within five digits, right-aligned in nine columns:
            // number 73 gives 100375, so 384.
            std::snprintf(digits, sizeof digits, "%9u", number * 1375u % 99991u);
            put(sector, slot * 64 + 18, digits);
            put(sector, slot * 64 + 32, "取引先名簿");
        }
    }
    return disk;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_disk OUT.d88\n");
        return 2;
    }
    try {
        const std::vector<std::uint8_t> image = encodeD88(demoDisk());
        // The image gets its final name only once written, so a failure before the rename leaves
        // an existing OUT.d88 untouched.
        const std::string temporary = std::string(argv[1]) + ".tmp";
        {
            // The inner block ends the stream's life, which flushes and closes the file before it
            // is renamed.
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
            if (!out) throw std::runtime_error("cannot write " + temporary);
        }
        if (std::rename(temporary.c_str(), argv[1]) != 0) throw std::runtime_error("cannot rename to " + std::string(argv[1]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_demo_disk: %s\n", error.what());
        return 1;
    }
    return 0;
}
