#pragma once

#include <string>
#include <vector>

#include "view/printer_device.h"

// Keeps every printout; can be told to fail.
class CapturedPrinter : public PrinterDevice {
public:
    bool print(std::string_view printout) override {
        printouts.emplace_back(printout);
        return !failing;
    }
    std::vector<std::string> printouts;
    bool failing = false;
};
