#pragma once

#include <string_view>

// The printer: one whole printout at a time, every byte as it stands.
class PrinterDevice {
public:
    virtual ~PrinterDevice() = default;
    // False when the printout did not reach its destination.
    virtual bool print(std::string_view printout) = 0;
};
