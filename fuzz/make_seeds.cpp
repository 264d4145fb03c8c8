// Writes the fuzz targets' seed corpus from the project's own image code:
// small D88 disks, good and damaged, Teledisk and NFD archives, a raw disk,
// small flux captures as
// SCP, KryoFlux stream and HFE, tracks of flux for the decoder, key sequences a terminal sends and PC-98
// screen output, the last two framed as fuzz_pieces.h reads them.
//
// usage: fuzz_make_seeds FOLDER   (writes FOLDER/images, raw, keys, screen)

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "doubles/flux_encoder.h"
#include "doubles/flux_files.h"
#include "fuzz/flux_capture_bytes.h"
#include "fuzz/fuzz_pieces.h"
#include "doubles/nfd_writer.h"
#include "doubles/td0_writer.h"
#include "host/formats/d88_image.h"
#include "host/model/disk_model.h"
#include "host/formats/imd_image.h"
#include "host/formats/little_endian.h"
#include "host/formats/raw_image.h"
#include "host/sample_disks.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Set once in main before the first seed is made. save resolves names such as "images/blank.d88"
// against it, so nothing may be saved earlier.
std::filesystem::path root;

// Makes the folders in the name as needed and replaces a file already there, so a second run into
// the same folder works. A stream that failed to open also fails the write, so the one test after
// it covers both and ends the run through main's catch.
void save(const std::string& name, const void* bytes, std::size_t size) {
    const std::filesystem::path path = root / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void save(const std::string& name, const Bytes& bytes) { save(name, bytes.data(), bytes.size()); }
void save(const std::string& name, const std::string& bytes) { save(name, bytes.data(), bytes.size()); }

// The good disks come from encodeD88. The damaged ones start as copies of markedFile with a few
// bytes patched or cut, so the rest of each file stays well formed and a reader gets as far as the
// damage.
void imageSeeds() {
    save("images/one-cylinder.d88", encodeD88(smallN5200Disk(1)));
    save("images/write-protected.d88", encodeD88(smallN5200Disk(1), true));

    DiskModel marked = smallN5200Disk(2);
    marked.sector(1, 0, 2)->deleted = true;
    marked.sector(1, 0, 3)->status = 0xB0;
    marked.sector(1, 0, 4)->status = 0xE0;
    marked.sector(1, 1, 5)->status = 0xA0;
    const Bytes markedFile = encodeD88(marked);
    save("images/marks-and-faults.d88", markedFile);

    // Sectors of other sizes and IDs than the N5200's: 512-byte sectors out
    // of order, an ID naming another cylinder, an FM sector on an MFM track.
    DiskModel odd = smallN5200Disk(2);
    // A reference into odd, so the edits below change the disk that is encoded and not a copy.
    TrackRecord& track = *odd.track(1, 0);
    track.sectors.resize(6);
    for (std::size_t i = 0; i < track.sectors.size(); ++i) {
        SectorRecord& sector = track.sectors[i];
        // Records run 6, 5, 4 down to 1 while the index climbs, so a sector's place on the track
        // never equals its number minus one.
        sector.record = static_cast<std::uint8_t>(6 - i);
        // Size code 2 means 128 << 2 = 512 bytes, which the data assigned next has to match.
        sector.sizeCode = 2;
        // Each sector gets its own fill, 0xC1 to 0xC6, so one returned in place of another shows.
        sector.data.assign(512, static_cast<std::uint8_t>(0xC1 + i));
    }
    // The track lies on cylinder 1, but this one ID claims cylinder 5.
    track.sectors[2].cylinder = 5;
    odd.track(1, 1)->sectors[7].recording = Recording::Fm;
    save("images/odd-sectors.d88", encodeD88(odd));

    // The older 160-entry track table: 16 bytes less header, every offset 16 lower.
    const Bytes one = encodeD88(smallN5200Disk(1));
    // The full header is 0x20 + 164 * 4 = 0x2B0 bytes. Leaving out 0x2A0 to 0x2AF drops table
    // entries 160 to 163 and moves what follows down by 16.
    Bytes shortTable(one.begin(), one.begin() + 0x2A0);
    shortTable.insert(shortTable.end(), one.begin() + 0x2B0, one.end());
    for (std::size_t track = 0; track < 160; ++track) {
        const std::uint32_t offset = u32At(shortTable, 0x20 + 4 * track);
        // An offset of 0 means the track is absent and has to stay 0. Others follow the moved
        // data, so 0x2B0 becomes 0x2A0.
        if (offset != 0) putU32(shortTable, 0x20 + 4 * track, offset - 16);
    }
    // The size field at 0x1C still holds the longer length until it is set to what the file now
    // has.
    putU32(shortTable, 0x1C, static_cast<std::uint32_t>(shortTable.size()));
    save("images/short-table.d88", shortTable);

    // Two disks in one file; the size field ends the first.
    Bytes twoDisks = one;
    const Bytes second = encodeD88(smallN5200Disk(2));
    twoDisks.insert(twoDisks.end(), second.begin(), second.end());
    save("images/two-disks.d88", twoDisks);

    // No track at all: a disk that was never formatted.
    save("images/blank.d88", encodeD88(DiskModel(77, 2)));

    // Damaged files, each refused for one reason.
    Bytes truncated = markedFile;
    // A 256-byte sector with its 16-byte header takes 272 bytes, so losing 300 costs more than one
    // whole sector. The size field keeps the old length and now promises more than the file holds.
    truncated.resize(truncated.size() - 300);
    save("images/truncated.d88", truncated);

    Bytes sizeTooSmall = markedFile;
    // The reverse of the truncated file: every byte is present, but the header declares 300 fewer.
    putU32(sizeTooSmall, 0x1C, static_cast<std::uint32_t>(sizeTooSmall.size() - 300));
    save("images/size-ends-inside-a-track.d88", sizeTooSmall);

    Bytes noSectors = markedFile;
    const std::size_t firstOfTrack = d88SectorHeader(noSectors, 1, 0, 1);
    // Bytes 4 and 5 of a D88 sector header are the track's sector count, low byte first; both are
    // cleared to make it 0.
    noSectors[firstOfTrack + 4] = 0;
    noSectors[firstOfTrack + 5] = 0;
    save("images/track-of-no-sectors.d88", noSectors);

    Bytes disagreeing = markedFile;
    // Skipping the first sector's 16-byte header and 256 data bytes lands on the second sector's
    // header, where + 4 is the low byte of its sector count. The first sector's count is left
    // alone, so the two differ.
    disagreeing[d88SectorHeader(disagreeing, 1, 0, 1) + 16 + 256 + 4] = 25;
    save("images/sector-counts-disagree.d88", disagreeing);

    Bytes overlap = markedFile;
    // Table entries go by cylinder * 2 + head, so entry 3 (cylinder 1, head 1) now points at the
    // same bytes as entry 2 (cylinder 1, head 0).
    putU32(overlap, 0x20 + 4 * 3, u32At(overlap, 0x20 + 4 * 2));
    save("images/overlapping-tracks.d88", overlap);

    Bytes intoHeader = markedFile;
    // 0x100 is below 0x2B0, so the track would start within the offset table itself.
    putU32(intoHeader, 0x20 + 4 * 2, 0x100);
    save("images/track-inside-the-header.d88", intoHeader);

    Bytes wrongSize = markedFile;
    // Byte 3 is the size code: 2 stands for 512 bytes, while the header's length field still says
    // 256.
    wrongSize[d88SectorHeader(wrongSize, 1, 1, 1) + 3] = 2;
    save("images/size-code-and-length-disagree.d88", wrongSize);

    save("images/not-an-image.txt", std::string("This is a text file, not a disk image.\n"));
}

// Where the first track record of an IMD file starts: right after the 0x1A.
std::size_t firstTrackOf(const Bytes& imd) {
    // The search has no end test, so the bytes passed in must contain a 0x1A, as an encoded IMD
    // file does.
    std::size_t at = 0;
    while (imd[at] != 0x1A) ++at;
    return at + 1;
}

// As with the D88 seeds, the damaged files are patched copies of one good file. The patches count
// from its first track record: mode, cylinder, head, sector count and size code, one byte each,
// then the sector map and the sector records.
void imdSeeds() {
    // A fixed moment, so the seeds come out the same every time.
    const std::string header = imdHeaderLine(0) + "n52fd fuzz seed\r\n";
    save("images/one-cylinder.imd", encodeImd(smallN5200Disk(1), header));

    // Deleted marks, a data CRC error, a sector without its data field, and
    // sectors of one byte throughout, which IMD keeps packed.
    DiskModel marked = smallN5200Disk(2);
    marked.sector(1, 0, 2)->deleted = true;
    marked.sector(1, 0, 3)->status = 0xB0;
    marked.sector(1, 0, 4)->status = 0xF0;
    marked.sector(1, 0, 5)->data.assign(256, 0xE5);
    marked.sector(1, 0, 6)->data.assign(256, 0x40);
    marked.sector(1, 0, 6)->deleted = true;
    marked.sector(1, 1, 7)->data.assign(256, 0x00);
    marked.sector(1, 1, 7)->status = 0xB0;
    const Bytes markedFile = encodeImd(marked, header);
    save("images/marks-and-packed.imd", markedFile);

    Bytes truncated = markedFile;
    truncated.resize(truncated.size() - 100);
    save("images/truncated.imd", truncated);

    const std::size_t track = firstTrackOf(markedFile);
    Bytes badMode = markedFile;
    // IMD modes run from 0 to 5, so 9 names no recording.
    badMode[track] = 9;
    save("images/unknown-mode.imd", badMode);

    Bytes tooMany = markedFile;
    tooMany[track + 3] = 65;
    save("images/too-many-sectors.imd", tooMany);

    Bytes badSize = markedFile;
    // IMD size codes end at 6, for 8192 bytes.
    badSize[track + 4] = 7;
    save("images/size-code-too-large.imd", badSize);

    // Cylinder and head maps after the sector map: every ID names cylinder 0 head 0.
    Bytes maps(markedFile.begin(), markedFile.begin() + static_cast<std::ptrdiff_t>(track));
    const std::uint8_t count = markedFile[track + 3];
    // The file is rebuilt in order: the text header, the five track bytes with the sector map, the
    // two new maps, then the untouched remainder. The maps must sit exactly between sector map and
    // first sector record.
    maps.insert(maps.end(), markedFile.begin() + static_cast<std::ptrdiff_t>(track),
                markedFile.begin() + static_cast<std::ptrdiff_t>(track + 5 + count));
    // In the head byte, bit 7 announces a cylinder map and bit 6 a head map; the head number in
    // the low bits is kept.
    maps[track + 2] |= 0xC0;
    // One byte per sector in each map, so a track of 8 sectors would gain 16 bytes.
    maps.insert(maps.end(), 2 * count, 0x00);
    maps.insert(maps.end(), markedFile.begin() + static_cast<std::ptrdiff_t>(track + 5 + count), markedFile.end());
    save("images/id-maps.imd", maps);

    Bytes badType = markedFile;
    // With no extra maps in markedFile, the first sector record follows the sector map directly.
    // Its first byte is the record type, and IMD defines only 0 to 8.
    badType[track + 5 + count] = 9;
    save("images/unknown-record-type.imd", badType);

    const std::string noEnd = header;
    save("images/header-without-end.imd", noEnd);
}

// A raw image has no header or IDs, only sector data laid end to end, so the loops' order
// (cylinder, head, then sector) is itself the format.
void rawSeeds() {
    const DiskModel disk = smallN5200Disk(77);
    Bytes raw;
    raw.reserve(RawImage::fileSize);
    for (unsigned cylinder = 0; cylinder < n5200::cylinders; ++cylinder)
        for (unsigned head = 0; head < n5200::heads; ++head)
            for (const SectorRecord& sector : disk.track(cylinder, head)->sectors)
                raw.insert(raw.end(), sector.data.begin(), sector.data.end());
    // Stops the run rather than leave a seed that is meant to be good but has the wrong length.
    if (raw.size() != RawImage::fileSize) throw std::runtime_error("the raw disk came out at the wrong size");
    save("raw/n5200.img", raw);
    raw.resize(4096);
    save("raw/too-short.img", raw);
}

// A short capture in 25 ns ticks: transitions 2, 3 and 4 us apart as MFM
// has them, a long gap past 65536 ticks, two turns cued at the index.
FluxTrackCapture shortCapture(unsigned seed) {
    FluxTrackCapture capture;
    // A fixed start value plus the seed makes the sequence repeatable, while different seeds give
    // different tracks.
    std::uint32_t state = 0x2545F491u + seed;
    for (unsigned turn = 0; turn < 2; ++turn) {
        // Taken before the turn's flux is added, so it marks the turn's first interval. With 301
        // intervals a turn, the index positions come out as 0, 301 and 602.
        capture.indexAt.push_back(capture.intervals.size());
        for (unsigned at = 0; at < 300; ++at) {
            state = state * 1664525u + 1013904223u;
            // Two bits of the state each add 40 ticks or nothing, giving 80, 120 or 160 ticks: 2,
            // 3 or 4 us at 25 ns. 120 comes up in two of the four bit pairs.
            capture.intervals.push_back(80 + 40 * (state >> 30 & 1) + 40 * (state >> 29 & 1));
        }
        // Too large for 16 bits, so a format that stores intervals in 16 bits has to use its
        // overflow form.
        capture.intervals.push_back(70'000);
    }
    // The closing index equals the number of intervals, the highest position checkCapture accepts.
    capture.indexAt.push_back(capture.intervals.size());
    return capture;
}

void fluxSeeds() {
    ScpLayout scp;
    scp.tracks = {scpTrackOf(0, 0, shortCapture(0)), scpTrackOf(0, 1, shortCapture(1)), scpTrackOf(1, 0, shortCapture(2))};
    save("flux/scp/three-tracks.scp", scpFile(scp));
    // The three tracks are kept and only header fields change, so this file differs from the first
    // in how its flux is to be read.
    scp.flags = 0x02 | 0x20;
    scp.resolution = 1;
    scp.headsField = 2;
    save("flux/scp/one-side-not-cued.scp", scpFile(scp));

    save("flux/kryoflux/track00.0.raw", kryofluxStream(shortCapture(3)));
    // Stream information, padding and an index told before its flux.
    const Bytes blocks{0x0D, 0x02, 0x0C, 0x00, 0x03, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0,
                       0x20, 0x09, 0x00, 0x01, 0x00, 0x0D, 0x01, 0x08, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0,
                       0x0B, 0x10, 0x0C, 0x12, 0x34, 0x08, 0xFF, 0x0D, 0x03, 0x08, 0x00, 0x0C, 0, 0, 0, 0, 0, 0, 0,
                       0x0D, 0x0D, 0x0D, 0x0D};
    save("flux/kryoflux/blocks.raw", blocks);

    HfeLayout hfe;
    Bytes cells;
    for (const std::uint32_t interval : shortCapture(4).intervals) {
        // A cell is 40 ticks here, and an interval becomes zeros closed by a single 1: 80 gives 01
        // and 160 gives 0001. The shortest interval, 80, keeps the subtraction from reaching below
        // zero.
        cells.insert(cells.end(), interval / 40 - 1, 0);
        cells.push_back(1);
    }
    const Bytes side0 = hfeSideOf(cells);
    const Bytes side1 = hfeSideOf(cells, 2);
    // The second cylinder swaps the sides, so two encoded sides serve for four tracks.
    hfe.cylinders = {{side0, side1}, {side1, side0}};
    save("flux/hfe/version1.hfe", hfeFile(hfe));
    // Version 3: index, cell widths, a short byte and weak cells among the cells.
    Bytes opcodes{0x8F, 0x4F, 0x24, 0x11, 0x0F, 0x4F, 0xA4, 0x22, 0xCF, 0x20, 0x1E, 0x2F, 0xCF, 0x40, 0x2F, 0x44};
    // Ordinary cells follow the opcodes, so a reader that loses its place in them goes wrong here
    // too. side0 must hold at least 200 bytes.
    opcodes.insert(opcodes.end(), side0.begin(), side0.begin() + 200);
    hfe.version = 3;
    hfe.cylinders = {{opcodes, side1}};
    save("flux/hfe/version3.hfe", hfeFile(hfe));
}

// Tracks for the decoder: a clean FM revolution, worn MFM revolutions
// (wandering, displaced, with a dropout and a slip), one played round, and
// a track of noise.
void decoderSeeds() {
    DiskModel disk = formattedN5200Disk(0x00);
    // Fills the track with bytes that depend on position and record, kept to the low 8 bits:
    // record 1 starts 1, 14, 27, and at i = 20 the sum 261 is stored as 5.
    for (SectorRecord& sector : disk.track(1, 0)->sectors)
        for (std::size_t i = 0; i < sector.data.size(); ++i) sector.data[i] = static_cast<std::uint8_t>(i * 13 + sector.record);
    disk.sector(1, 0, 3)->status = biosResult::idCrcError;
    disk.sector(1, 0, 5)->deleted = true;
    struct Seed {
        const char* name;
        unsigned cylinder, head, revolutions;
        double jitter, intervalJitter;
        bool repeats;
    };
    for (const Seed& seed : {Seed{"fm-clean", 0, 0, 1, 0.0, 0.0, false}, Seed{"mfm-displaced", 1, 0, 1, 0.16, 0.0, false},
                             Seed{"mfm-wandering", 1, 0, 1, 0.0, 0.12, false}, Seed{"mfm-repeats", 1, 0, 1, 0.0, 0.0, true},
                             Seed{"noise", 5, 1, 1, 0.0, 0.0, false}}) {
        FluxEncoding encoding;
        encoding.revolutions = seed.revolutions;
        encoding.jitter = seed.jitter;
        encoding.intervalJitter = seed.intervalJitter;
        encoding.repeats = seed.repeats;
        // Applied to each seed, so even the clean track does not run at exactly nominal speed.
        encoding.speedError = 0.03;
        // Dropouts go only with the displaced track and the slip only with the wandering one, so
        // each kind of wear stays in its own seed. Revolutions count from 0, so -1 names none.
        encoding.dropouts = seed.jitter > 0 ? 2 : 0;
        encoding.slipRevolution = seed.intervalJitter > 0 ? 0 : -1;
        // A copy, because the noise seed empties its sector list and the disk is shared by the
        // seeds.
        TrackRecord track = *disk.track(seed.cylinder, seed.head);
        if (std::string_view(seed.name) == "noise") track.sectors.clear();
        const FluxTrackCapture capture = encodeFluxTrack(track, seed.cylinder, seed.head, encoding);
        // Only cylinder 0, head 0 is passed as likely FM. The final 0 picks the first entry of
        // captureTicks, 25 ns.
        save(std::string("flux/decoder/") + seed.name, bytesOfCapture(capture, seed.cylinder == 0 && seed.head == 0 ? Recording::Fm : Recording::Mfm, 0));
    }
}

// Each pair is a run of terminal bytes and whether a time-out follows it. The fuzz target feeds
// them to the decoder piece by piece, so where a sequence is split matters as much as its bytes.
void keySeeds() {
    auto seed = [](const std::string& name, std::initializer_list<std::pair<std::string_view, bool>> pieces) {
        std::string framed;
        for (const auto& [bytes, pause] : pieces) appendPiece(framed, bytes, pause);
        save("keys/" + name, framed);
    };
    seed("walk", {{"\r\r\r\r\x1b[B\x1b[B\x1b[B1\x1b[B\x0a", false}, {"\x1b", true}});
    seed("arrows", {{"\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOB\x1bOC\x1bOD", false}});
    seed("editing-keys", {{"\x1b[2~\x1b[3~\x7f\x08\x1b[5~\x1b[6~\x1b[H\x1b[F", false}});
    seed("lone-escapes", {{"\x1b", true}, {"\x1b\x1b", true}, {"x\x1b", true}});
    // The literal is broken before the letter a because a hex escape takes every hex digit after
    // it; unbroken, \x1ba would be one number too large for a char.
    seed("alt", {{"\x1b\x1b[A\x1b" "a\x1b\x1bOB\x1b[1;3C", false}});
    // ESC, [ and B arrive separately with no time-out and still form one arrow key. ESC [ is then
    // timed out, so the 3 and ~ after it no longer belong to a sequence.
    seed("cut-sequences", {{"\x1b", false}, {"[", false}, {"B", false}, {"\x1b[", true}, {"3", false}, {"~", false}});
    seed("mouse-and-function", {{"\x1b[M !!\x1b[[A\x1b[[E\x1bOP\x1bO2P\x1b[15~\x1b[24;2~", false}});
    seed("long-sequences", {{"\x1b[12345678901234567890~\x1b[?1;2c\x1b[1 q\x1b[2$", false}});
    seed("utf8-text", {{"日本語ｶﾀｶﾅ→①\xe6\x97" "A\xf0\x9f\x98\x80\xc3\xa9\xff\xfe", false}});
    // The length is given because the first byte is NUL, at which a plain literal would end,
    // leaving an empty piece.
    seed("controls", {{std::string_view("\x00\x01\x03\x09\x0d\x0a\x1a\x1e\x7f", 9), false}});
}

// A screen seed is one leading byte for the width setting, then the framed pieces. Each has its
// pause bit set, which for the screen translator ends one write.
void screenSeeds() {
    auto seed = [](const std::string& name, char width, std::initializer_list<std::string_view> writes) {
        std::string framed(1, width);
        for (const std::string_view bytes : writes) appendPiece(framed, bytes, true);
        save("screen/" + name, framed);
    };
    // A frame as the viewer draws it: a cyan title bar, the column header,
    // a dump row with kanji and katakana, the status line, the help row.
    const std::string_view frame[] = {
        "\x1b[2J\x1b[1;1H\x1b[46m \x81\x79 \x82\x79\x82\x64\x82\x75 N5200\x97\x70" "FD\xc0\xde\xdd\xcc\xdf\xc2\xb0\xd9 \x81\x7a ",
        "\x1b[24;1H \x81\xaa\x81\xab:\xbe\xb8\xc0 \x81\xa9\x81\xa8\xbc\xd8\xdd\xc0\xde\x1b[m",
        "\x1b[2;1H       0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F \x1b[2;56H0123456789ABCDEF",
        "\x1b[4;1H0000: 93 FA 96 7B 8C EA B6 CC-DE 20 20 20 20 20 20 20 :\x93\xfa\x96\x7b\x8c\xea\xb6\xcc\xde",
        "\x1b[23;1H FDno:0  Cilinder:01   Head:0   Sector:01  Status:0000  Code:N52JIS  [\x83\x4a\x83\x89]",
        "\x1b[>5h\x1b[21;11H\x1b[31m\x07\x83\x66\x83\x6f\x83\x43\x83\x58\x1b[m\x1b[>5l",
    };
    // The same frame goes out under width settings 0, 1 and 2, so the three files differ only in
    // their first byte.
    for (char width = 0; width < 3; ++width) {
        std::string framed(1, width);
        for (const std::string_view bytes : frame) appendPiece(framed, bytes, true);
        save("screen/frame-" + std::to_string(static_cast<int>(width)), framed);
    }
    // The writes end in the middle of things: 93 FA is split after its lead byte, ESC [23;1H is
    // spread over three writes, and a lone 81 is followed by a space in the next write.
    seed("cut-characters", 0, {"\x93", "\xfa\x1b", "[2", "3;1H\x81", "\x20\x81\x7f\x81"});
    seed("odd-bytes", 2, {std::string_view("\x80\xa0\xfd\xfe\xff\x00\x7f\r\n\b\t", 11)});
    seed("odd-sequences", 1, {"\x1b[12345678901234567890m\x1b[\x01\x1b\x02\x1b(B\x1b[?25l\x1b[;H\x1b[99;99H@",
                              "\x1b[m\x1b[40;37m\x1b[0;46m\x1b[2J"});
    // Starts at column 79, so the first two-byte character already reaches column 80 and the rest
    // runs past the edge; the line feeds then push on from row 25.
    seed("walk-off-the-screen", 2, {"\x1b[25;79H\x81\xa9\x81\xa9\x81\xa9" "ABCDEFGH\r\n\n\n\n\b\b"});
}

}  // namespace

void archiveSeeds() {
    DiskModel disk = smallN5200Disk(2);
    disk.sector(1, 0, 2)->deleted = true;
    disk.sector(1, 0, 3)->status = 0xB0;
    disk.sector(1, 1, 4)->status = 0xF0;
    // With its data emptied, this sector keeps an ID but has no data field to store.
    disk.sector(1, 1, 4)->data.clear();
    disk.sector(1, 1, 9)->data.assign(256, 0xE5);
    Td0Layout layout = td0LayoutOf(disk);
    layout.comment = "fuzz seed";
    const Bytes plain = td0File(layout);
    save("archives/marks.td0", plain);
    // The same archive in compressed form, so both files should yield the same disk by different
    // paths.
    save("archives/marks-compressed.td0", td0Compressed(plain));
    Bytes cut = plain;
    cut.resize(cut.size() / 2);
    save("archives/truncated.td0", cut);

    save("archives/marks-r0.nfd", nfdR0File(disk));
    NfdR1Extras extras;
    extras.retries[{1, 0, 2}] = 2;
    // The R1 file holds the same disk as the R0 file, plus a retry count and a special read.
    extras.specials[{1, 1}] = {NfdSpecialRead{1, 200}};
    save("archives/marks-r1.nfd", nfdR1File(disk, extras));
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    // Has to come before the seed functions, since save builds its paths from it.
    root = argv[1];
    try {
        imageSeeds();
        imdSeeds();
        archiveSeeds();
        rawSeeds();
        fluxSeeds();
        decoderSeeds();
        keySeeds();
        screenSeeds();
    } catch (const std::exception& error) {
        // The first failure ends the run with code 1, and seeds already written stay in the
        // folder. A wrong argument count returns 2 instead.
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
