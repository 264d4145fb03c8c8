#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "view/printer_device.h"

// What a printout is sent as: the Shift-JIS bytes the viewer made, or the
// same text in UTF-8 with every control code where it was.
enum class PrinterEncoding { sjis, utf8 };

// A printer of this machine. Each printout goes out whole: appended to a
// file, FIFO or device, or fed to a command of its own.
class HostPrinter : public PrinterDevice {
public:
    // "DESTINATION: reason" for the last printout that failed; empty while none has.
    const std::string& lastError() const { return failure; }

protected:
    explicit HostPrinter(PrinterEncoding encoding) : encoding(encoding) {}

    // The printout as the destination takes it; scratch holds a conversion.
    std::string_view encode(std::string_view printout, std::string& scratch) const;
    bool fail(const std::string& destination, const std::string& reason);

private:
    PrinterEncoding encoding;
    std::string failure;
};

// destination: a path, appended to with each printout, or "|COMMAND", run
// through /bin/sh once per printout with the printout on its standard input
// (its standard output is discarded, its standard error kept for the
// report). Checks that the destination can be used without creating or
// writing anything; throws std::runtime_error("DESTINATION: reason") when it
// cannot.
std::unique_ptr<HostPrinter> openPrinter(const std::string& destination, PrinterEncoding encoding);

// lastError() of a printer opened here; empty for any other printer.
std::string printerFailure(const PrinterDevice& printer);
