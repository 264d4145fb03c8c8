#pragma once

#include <cstddef>
#include <string_view>

#include "app/key_definition_table.h"

struct Viewer;

// Clears a slot of `size` bytes and puts `text` with its ending zero at its start.
void setKeyString(KeyDefinitionTable& table, std::size_t slot, std::size_t size, std::string_view text);

// Saves the user's definitions and installs the viewer's: INS gives nothing,
// DEL gives BS.
void installViewerKeys(Viewer& viewer);

// Puts the user's definitions back.
void restoreUserKeys(Viewer& viewer);
