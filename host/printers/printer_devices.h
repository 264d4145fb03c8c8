#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "view/printer_device.h"

// A file no printout may ever go into, and what it is, for the message:
// "the image in drive 0", "the backup of the image in drive 1".
struct KeptFile {
    std::string path;
    std::string what;
};

// What a printout is sent as: the Shift-JIS bytes the viewer made, or the
// same text in UTF-8 with every control code where it was.
enum class PrinterEncoding { sjis, utf8 };

// A printer of this machine. Each printout goes out whole, and none ever
// keeps the viewer waiting: a file takes it at once, a FIFO or a device
// takes it only if it can without blocking (otherwise the printout fails),
// and a command gets it as a file of its own on its standard input and runs
// on while the viewer goes back to the keyboard.
class HostPrinter : public PrinterDevice {
public:
    // "DESTINATION: reason" for the last printout that failed; empty while none has.
    const std::string& lastError() const { return failure; }

    // Waits for every printout still under way (a page handed over is a page
    // printed) and notes the ones that failed. False when any printout of
    // the run failed; lastError() says why.
    virtual bool finish() { return failure.empty(); }

    // The files no printout may go into: the images in the drives and
    // their backups. A printout that would go into one of them fails,
    // whatever name or link leads there. Returns "DESTINATION: reason" when
    // the destination is one of them already, empty otherwise.
    virtual std::string keepOff(std::vector<KeptFile> files) {
        (void)files;
        return {};
    }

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
// report). With checkNow, checks that the destination can be used without
// creating or writing anything, and throws std::runtime_error("DESTINATION:
// reason") when it cannot; without it a destination that cannot be used
// fails at the first printout instead.
std::unique_ptr<HostPrinter> openPrinter(const std::string& destination, PrinterEncoding encoding,
                                         bool checkNow = true);

// Makes SIGTERM, SIGHUP, SIGINT and SIGQUIT, which end the run, first give
// the terminal back, then wait a few seconds at most for the printer
// commands still running and name on standard error each one still going,
// then end the run as they did before. Call once the console is open.
void waitForPrintoutsWhenEnded();
