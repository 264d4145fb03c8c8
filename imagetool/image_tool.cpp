#include "imagetool/image_tool.h"

#include "host/file_system.h"
#include "host/image_error.h"
#include "imagetool/convert_verb.h"
#include "imagetool/copies_verb.h"
#include "imagetool/create_verb.h"
#include "imagetool/diff_verb.h"
#include "imagetool/dump_verb.h"
#include "imagetool/info_verb.h"
#include "imagetool/tool_command_line.h"
#include "imagetool/tool_options.h"

#ifndef N52FD_VERSION
#define N52FD_VERSION "0"
#endif

int runImageTool(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
                 FileSystem* fileSystem) {
    FileSystem& files = fileSystem != nullptr ? *fileSystem : realFileSystem();
    ToolCommand command;
    try {
        command = parseToolCommand(words);
    } catch (const ToolError& error) {
        err << "n52fd-image: " << error.what() << "\n(n52fd-image --help lists the verbs and options)\n";
        return toolExitFailed;
    }
    if (command.help) {
        out << toolUsageText();
        return toolExitDone;
    }
    if (command.version) {
        out << "n52fd-image " N52FD_VERSION "\n"
               "image formats: D88 (.d88, .d98), IMD (.imd), raw sector dump (.img, 1,021,696 bytes)\n";
        return toolExitDone;
    }

    try {
        int status = toolExitDone;
        if (command.verb == "info") status = runInfo(command, out);
        else if (command.verb == "create") status = runCreate(command, out, files);
        else if (command.verb == "convert") status = runConvert(command, out, files);
        else if (command.verb == "diff") status = runDiff(command, out);
        else if (command.verb == "dump") status = runDump(command, out);
        else if (command.verb == "copies") status = runCopies(command, out);
        out.flush();
        if (!out) {
            err << "n52fd-image: cannot write the output\n";
            return toolExitFailed;
        }
        return status;
    } catch (const ImageError& error) {
        err << "n52fd-image: " << error.what() << "\n";
    } catch (const ToolError& error) {
        err << "n52fd-image: " << error.what() << "\n";
    } catch (const std::bad_alloc&) {
        err << "n52fd-image: out of memory\n";
    }
    return toolExitFailed;
}
