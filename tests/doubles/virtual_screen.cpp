/*
 * Splits the bytes it is fed into text, BEL and escape sequences: text lands in the cell under the
 * cursor with the current attribute, and a complete sequence moves the cursor, clears the cells or
 * changes the state later text is drawn with. An unfinished sequence is kept between calls, so the
 * writer may cut its output anywhere. What is not understood is collected, so that a test can show
 * that nothing was.
 */
#include "doubles/virtual_screen.h"

#include <cstdlib>

#include "doubles/sjis.h"

void VirtualScreen::feed(std::string_view bytes) {
    for (char c : bytes) {
        if (!pending_.empty()) {
            pending_.push_back(c);
            // The '[' after ESC lies in the range of final bytes itself, hence the size test: ESC
            // [ 2 J ends at J and hands on "2J".
            const bool final = pending_.size() > 2 && ((c >= '@' && c <= '~') && c != '[');
            if (pending_.size() == 2 && c != '[') {
                unknown_ += pending_;
                pending_.clear();
            } else if (final) {
                runSequence(std::string_view(pending_).substr(2));
                pending_.clear();
            } else if (pending_.size() > 16) {
                // A sequence without a final byte is given up at 17 bytes, or it would swallow all
                // the text behind it.
                unknown_ += pending_;
                pending_.clear();
            }
            continue;
        }
        if (c == '\x1b') {
            pending_.push_back(c);
        } else if (c == '\x07') {
            ++bells_;
        } else {
            put(c);
        }
    }
}

void VirtualScreen::runSequence(std::string_view body) {
    const char final = body.back();
    const std::string parameters(body.substr(0, body.size() - 1));
    if (final == 'H') {
        const auto semicolon = parameters.find(';');
        // With no semicolon the whole string is the row. An empty number reads as 0 and is raised
        // to 1 below, so a bare H goes to row 1, column 1.
        cursor_.row = std::atoi(parameters.substr(0, semicolon).c_str());
        cursor_.column = semicolon == std::string::npos ? 1 : std::atoi(parameters.substr(semicolon + 1).c_str());
        if (cursor_.row < 1) cursor_.row = 1;
        if (cursor_.column < 1) cursor_.column = 1;
    } else if (final == 'J' && parameters == "2") {
        // Only the cells are blanked; the cursor, the current attribute and the touched marks
        // stay.
        for (auto& row : cells_) row.fill(Cell{});
    } else if (final == 'm') {
        if (parameters.empty()) {
            current_ = Attribute{};
        } else if (parameters.size() == 2 && (parameters[0] == '3' || parameters[0] == '4')) {
            // "35" gives colour 5 as text, "45" colour 5 as a bar.
            current_.colour = parameters[1] - '0';
            current_.reverse = parameters[0] == '4';
        } else {
            unknown_ += "\x1b[" + std::string(body);
        }
    } else if (final == 'l' && parameters == ">5") {
        cursor_.visible = true;
    } else if (final == 'h' && parameters == ">5") {
        cursor_.visible = false;
    } else {
        unknown_ += "\x1b[" + std::string(body);
    }
}

void VirtualScreen::put(char byte) {
    // The wrap waits for the next byte: after column 80 the cursor stands at 81, and a cursor move
    // can still follow without a row being lost.
    if (cursor_.column > columns) {
        cursor_.column = 1;
        ++cursor_.row;
    }
    // Nothing scrolls; text below row 25 is dropped.
    if (cursor_.row < 1 || cursor_.row > rows) return;
    Cell& cell = cells_[static_cast<std::size_t>(cursor_.row - 1)][static_cast<std::size_t>(cursor_.column - 1)];
    cell.byte = byte;
    cell.attribute = current_;
    touched_[static_cast<std::size_t>(cursor_.row - 1)] = true;
    ++cursor_.column;
}

std::string VirtualScreen::textAt(int row, int column, int width) const {
    std::string out;
    // The width is cut at column 80, but row and column must already be at least 1 and row at most
    // 25.
    for (int c = column; c < column + width && c <= columns; ++c) {
        out.push_back(cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(c - 1)].byte);
    }
    return out;
}

std::string VirtualScreen::utf8At(int row, int column, int width) const { return utf8(textAt(row, column, width)); }

VirtualScreen::Attribute VirtualScreen::attributeAt(int row, int column) const {
    return cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)].attribute;
}
