#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "host/model/disk_model.h"
#include "host/terminal/utf8_screen_translator.h"
#include "view/printer_device.h"
#include "view/sector_views.h"

// A sector as the N5200 keeps Japanese text: 128 kanji pairs, every one a
// different character, in EBCDIK on the disk.
SectorBytes kanjiSector();

// A whole N5200 disk whose every sector holds kanjiSector's text shifted by
// its place on the disk, with the first bytes of each sector in ASCII.
DiskModel kanjiDisk();

// The walk's hardest disk: every sector random bytes, every byte value
// alike, so each code's pair rules, the text column's substitutions and the
// translator's glyphs all run. The bytes come from std::mt19937 with a fixed
// seed, which the standard defines exactly: every build makes the same disk.
DiskModel randomDisk();

// A D88 file of a disk in a folder of its own, removed at the end.
class DiskImageFile {
public:
    explicit DiskImageFile(const DiskModel& disk);
    ~DiskImageFile();
    DiskImageFile(const DiskImageFile&) = delete;
    DiskImageFile& operator=(const DiskImageFile&) = delete;
    const std::string& path() const { return file; }

private:
    std::string folder;
    std::string file;
};

// The console of sjis mode without the file descriptor: output collects in
// a buffer, which a flush empties as a write(2) would.
class BufferConsole : public Console {
public:
    BufferConsole() { buffer.reserve(1 << 16); }
    void write(std::string_view bytes) override { buffer.append(bytes); }
    void flush() override {
        flushed += buffer.size();
        buffer.clear();
    }
    int readKey() override { return endOfInput; }
    std::size_t flushed = 0;

private:
    std::string buffer;
};

// The console of utf8 mode without the terminal: output goes through the
// screen translator, which keeps the screen's cells, into a buffer as it
// is written, and a flush empties it.
class TranslatingConsole : public Console {
public:
    TranslatingConsole() : buffer(Utf8ScreenTranslator::room(1 << 13), '\0') {
        translator.pendingOutput().reserve(1 << 13);
    }
    // As the terminal console does: the screen is collected and translated
    // in one pass at its flush.
    void write(std::string_view bytes) override { translator.pendingOutput().append(bytes); }
    void flush() override {
        const std::size_t needed = Utf8ScreenTranslator::room(translator.pendingOutput().size());
        if (buffer.size() < needed) buffer.resize(needed);
        flushed += static_cast<std::size_t>(translator.translatePending(buffer.data()) - buffer.data());
    }
    int readKey() override { return endOfInput; }
    std::size_t flushed = 0;

private:
    Utf8ScreenTranslator translator;
    std::string buffer;
};

class NullPrinter : public PrinterDevice {
public:
    bool print(std::string_view) override { return true; }
};
