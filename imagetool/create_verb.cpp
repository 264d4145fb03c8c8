/*
 * Builds a formatted N5200 disk in memory, encodes it in the format chosen from the output's name,
 * and writes it in one go.
 */
#include "imagetool/create_verb.h"

#include "host/model/disk_model.h"
#include "host/text/printable_text.h"
#include "imagetool/image_files.h"
#include "imagetool/tool_command_line.h"

#include <cstdio>
#include <vector>

int runCreate(const ToolCommand& command, std::ostream& out, FileSystem& fileSystem) {
    const std::string& path = command.operands[0];
    const ImageFormatEntry& format = writableFormatForName(path, "");

    char comment[96];
    std::snprintf(comment, sizeof comment, "N5200 disk formatted by n52fd-image, every sector filled with 0x%02X\r\n",
                  command.fill);
    // The false is the write-protect flag: a new disk goes out writable.
    const std::vector<std::uint8_t> bytes =
        encodeImage(format, formattedN5200Disk(command.fill), false, newImdHeaderLine() + comment);
    writeOutputFile(path, bytes, command.force, fileSystem);
    // These counts are fixed text, not read from the disk: 77 x 2 tracks of 26 sectors make 4004.
    out << printableText(path) << ": " << format.name << ", 77 cylinders, 2 heads, 4004 sectors\n";
    return 0;
}
