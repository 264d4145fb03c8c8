#pragma once

#include <cstddef>
#include <string_view>

#include "console/function_keys.h"

// The programmable keys while the viewer runs: the device they live in, the
// user's definitions kept aside and the viewer's own.
struct ViewerKeys {
    explicit ViewerKeys(FunctionKeys& device) : device(device) {}

    FunctionKeys& device;
    KeyDefinitionTable saved{};
    KeyDefinitionTable viewer{};
};

// Clears a slot of `size` bytes and puts `text` with its ending zero at its start.
void setKeyString(KeyDefinitionTable& table, std::size_t slot, std::size_t size, std::string_view text);

// Saves the user's definitions and installs the viewer's: INS gives nothing,
// DEL gives BS.
void installViewerKeys(ViewerKeys& keys);

// Puts the user's definitions back.
void restoreUserKeys(ViewerKeys& keys);
