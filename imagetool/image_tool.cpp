#include "imagetool/image_tool.h"

#include "host/drive/open_floppy_drive.h"
#include "host/formats/image_format_table.h"
#include "host/files/file_system.h"
#include "host/files/image_error.h"
#include "host/text/printable_text.h"
#include "imagetool/convert_verb.h"
#include "imagetool/copies_verb.h"
#include "imagetool/create_verb.h"
#include "imagetool/diff_verb.h"
#include "imagetool/dump_verb.h"
#include "imagetool/find_verb.h"
#include "imagetool/info_verb.h"
#include "imagetool/read_verb.h"
#include "imagetool/write_verb.h"
#include "imagetool/tool_command_line.h"
#include "imagetool/tool_options.h"

#include <cerrno>
#include <cstring>

namespace {

// A tool error may be a short list, one item a line; each line is escaped
// on its own, and the names in it were escaped where it was made.
std::string printableLines(std::string_view message) {
    std::string out;
    // "a\nb" is escaped as "a" and "b" with the line break kept between them. At the last piece
    // end is npos, and substr cuts the oversized count to what is left.
    for (std::size_t start = 0;;) {
        const std::size_t end = message.find('\n', start);
        out += printableText(message.substr(start, end - start));
        if (end == std::string_view::npos) return out;
        out += '\n';
        start = end + 1;
    }
}

// The image the verb writes, once it has run to its end; empty for the
// verbs that write none.
std::string writtenImage(const ToolCommand& command) {
    if (command.verb == "create") return command.operands[0];
    if (command.verb == "convert" || command.verb == "read") return command.operands[1];
    return {};
}

// Says that standard output could not be written, and why: the write that
// failed was the last, so errno still tells. The image a verb writes is
// whole before its report is: then only the report is lost.
void reportLostOutput(std::ostream& err, const std::string& written) {
    const int error = errno;
    const std::string why = error != 0 ? std::string(": ") + std::strerror(error) : std::string();
    if (!written.empty())
        err << "n52fd-image: " << printableText(written)
            << " was written whole; only the report of it could not be written to the output" << why << "\n";
    else err << "n52fd-image: cannot write the output" << why << "\n";
}

}  // namespace

#ifndef N52FD_VERSION
// Must be a string literal, since the version line joins it to its neighbours at compile time.
#define N52FD_VERSION "0"
#endif

int runImageTool(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
                 FileSystem* fileSystem) {
    FileSystem& files = fileSystem != nullptr ? *fileSystem : realFileSystem();
    ToolCommand command;
    try {
        command = parseToolCommand(words);
    } catch (const ToolError& error) {
        err << "n52fd-image: " << printableLines(error.what()) << "; see n52fd-image --help\n";
        return toolExitFailed;
    }
    if (command.help || command.version) {
        if (command.help) out << toolUsageText();
        else out << "n52fd-image " N52FD_VERSION "\n" << imageFormatsText();
        out.flush();
        if (out) return toolExitDone;
        reportLostOutput(err, {});
        return toolExitFailed;
    }

    try {
        int status = toolExitDone;
        errno = 0;
        if (command.verb == "info") status = runInfo(command, out);
        else if (command.verb == "create") status = runCreate(command, out, files);
        else if (command.verb == "convert") status = runConvert(command, out, files);
        else if (command.verb == "diff") status = runDiff(command, out);
        else if (command.verb == "dump") status = runDump(command, out, err);
        else if (command.verb == "find") status = runFind(command, out);
        else if (command.verb == "read") status = runRead(command, out, files, openDriveForReading);
        else if (command.verb == "write")
            status = runWrite(command, out, [&](const std::string& path) {
                return openFloppyDrive(path, command.writeProtect);
            });
        else if (command.verb == "copies") status = runCopies(command, out);
        out.flush();
        if (!out) {
            reportLostOutput(err, writtenImage(command));
            return toolExitFailed;
        }
        return status;
    } catch (const ImageError& error) {
        err << "n52fd-image: " << printableText(error.what()) << "\n";
    } catch (const ToolError& error) {
        err << "n52fd-image: " << printableLines(error.what()) << "\n";
    } catch (const std::bad_alloc&) {
        err << "n52fd-image: out of memory\n";
    }
    return toolExitFailed;
}
