#pragma once

#include <array>
#include <string>
#include <string_view>

// An 80x25 PC-98 text screen that interprets the byte stream the viewer
// writes: cursor moves, clear, colours, cursor show/hide, BEL, and Shift-JIS
// text one byte per column.
class VirtualScreen {
public:
    static constexpr int rows = 25;
    static constexpr int columns = 80;

    struct Attribute {
        int colour = 0;        // 0 normal, else the colour number
        bool reverse = false;  // a coloured bar
        bool operator==(const Attribute&) const = default;
    };
    struct Cursor {
        int row = 1;
        int column = 1;
        bool visible = true;
    };

    void feed(std::string_view bytes);

    // The Shift-JIS bytes of `width` cells from (row, column), 1-based.
    std::string textAt(int row, int column, int width) const;
    // The same cells as UTF-8, for readable expectations.
    std::string utf8At(int row, int column, int width) const;
    std::string rowText(int row) const { return utf8At(row, 1, columns); }
    Attribute attributeAt(int row, int column) const;
    Cursor cursor() const { return cursor_; }
    int bells() const { return bells_; }
    bool rowTouched(int row) const { return touched_[static_cast<std::size_t>(row - 1)]; }
    // Escape sequences the screen did not know.
    const std::string& unknownSequences() const { return unknown_; }

private:
    struct Cell {
        char byte = ' ';
        Attribute attribute;
    };
    void put(char byte);
    void runSequence(std::string_view body);

    std::array<std::array<Cell, columns>, rows> cells_{};
    std::array<bool, rows> touched_{};
    Cursor cursor_;
    Attribute current_;
    int bells_ = 0;
    std::string pending_;  // an escape sequence not yet complete
    std::string unknown_;
};
