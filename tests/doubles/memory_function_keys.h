#pragma once

#include <vector>

#include "console/function_keys.h"

// The key-definition store as a test sees it: what is installed, and every
// table that was installed, in order.
class MemoryFunctionKeys : public FunctionKeys {
public:
    MemoryFunctionKeys() {
        for (std::size_t i = 0; i < installed.size(); ++i) installed[i] = static_cast<std::uint8_t>(i * 7 + 1);
        installed[keySlot::ins] = 0x1B;
        installed[keySlot::ins + 1] = 0x50;
        installed[keySlot::ins + 2] = 0x00;
        installed[keySlot::del] = 0x7F;
        installed[keySlot::del + 1] = 0x00;
        userTable = installed;
    }
    void read(KeyDefinitionTable& table) override { table = installed; }
    void write(const KeyDefinitionTable& table) override {
        installed = table;
        history.push_back(table);
    }
    KeyDefinitionTable installed{};
    KeyDefinitionTable userTable{};  // what the user had before the run
    std::vector<KeyDefinitionTable> history;
};
