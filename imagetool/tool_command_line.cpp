#include "imagetool/tool_command_line.h"

#include "imagetool/tool_options.h"
#include "host/long_options.h"

#include <cstdlib>

namespace {

constexpr std::uint16_t codeShiftJis = 2;

const VerbDescription* findVerb(std::string_view name) {
    for (const VerbDescription& verb : verbTable)
        if (verb.name == name) return &verb;
    return nullptr;
}

const ToolOptionDescription* findOption(std::string_view name) {
    for (const ToolOptionDescription& option : toolOptionTable)
        if (option.name == name) return &option;
    return nullptr;
}

std::string verbList() {
    std::string list;
    for (const VerbDescription& verb : verbTable) list.append(list.empty() ? "" : ", ").append(verb.name);
    return list;
}

// Whether the blank-separated list holds the word.
bool listed(std::string_view list, std::string_view word) {
    while (!list.empty()) {
        const std::size_t blank = list.find(' ');
        if (list.substr(0, blank) == word) return true;
        if (blank == std::string_view::npos) break;
        list.remove_prefix(blank + 1);
    }
    return false;
}

// The operands a verb takes: one per word of its argument column.
std::size_t operandCount(const VerbDescription& verb) {
    std::size_t count = 1;
    for (char c : verb.argument) count += c == ' ' ? 1 : 0;
    return count;
}

// A whole unsigned number in decimal, or 0x and hex, up to most.
bool parseNumber(const std::string& text, unsigned long most, unsigned long& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    char* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    value = std::strtoul(hex ? text.c_str() + 2 : text.c_str(), &end, hex ? 16 : 10);
    return *end == '\0' && end != text.c_str() + (hex ? 2 : 0) && value <= most;
}

SectorAddress parseSectorAddress(const std::string& text) {
    const std::size_t first = text.find('/');
    const std::size_t second = first == std::string::npos ? first : text.find('/', first + 1);
    unsigned long cylinder = 0, head = 0, sector = 0;
    if (second == std::string::npos || !parseNumber(text.substr(0, first), 76, cylinder) ||
        !parseNumber(text.substr(first + 1, second - first - 1), 1, head) ||
        !parseNumber(text.substr(second + 1), 26, sector) || sector == 0)
        throw ToolError("--sector takes CYLINDER/HEAD/SECTOR within 0-76/0-1/1-26, not '" + text + "'");
    return {static_cast<unsigned>(cylinder), static_cast<unsigned>(head), static_cast<unsigned>(sector)};
}

void apply(ToolCommand& command, std::string_view name, const std::string& value) {
    if (name == "help") {
        command.help = true;
    } else if (name == "version") {
        command.version = true;
    } else if (name == "json") {
        command.json = true;
    } else if (name == "lossy") {
        command.lossy = true;
    } else if (name == "force") {
        command.force = true;
    } else if (name == "fill") {
        unsigned long fill = 0;
        if (!parseNumber(value, 0xFF, fill))
            throw ToolError("--fill takes a byte, 0-255 or 0x00-0xFF, not '" + value + "'");
        command.fill = static_cast<std::uint8_t>(fill);
    } else if (name == "format") {
        if (isSpelling(value, "d88 d98")) command.format = "d88";
        else if (isSpelling(value, "imd")) command.format = "imd";
        else if (isSpelling(value, "raw img")) command.format = "raw";
        else throw ToolError("--format takes d88, imd or raw, not '" + value + "'");
    } else if (name == "code") {
        // Each code also as the screen names it: EBCDIC, N52JIS, ｼﾌﾄJIS, ＪＩＳ.
        static constexpr std::string_view codes[] = {
            "ebcdic ebcdik",
            "n52jis",
            "ｼﾌﾄJIS",
            "jis ＪＩＳ",
        };
        bool known = false;
        for (std::uint16_t mode = 0; mode < 4; ++mode) {
            if (isSpelling(value, codes[mode]) || (mode == codeShiftJis && isSpelling(value, sjisSpellings))) {
                command.codeMode = mode;
                known = true;
            }
        }
        if (!known) throw ToolError("--code takes ebcdic, n52jis, sjis or jis, not '" + value + "'");
    } else if (name == "encoding") {
        if (isSpelling(value, utf8Spellings)) command.encoding = DumpEncoding::utf8;
        else if (isSpelling(value, sjisSpellings)) command.encoding = DumpEncoding::sjis;
        else throw ToolError("--encoding takes utf8 or sjis, not '" + value + "'");
    } else if (name == "sector") {
        command.sector = parseSectorAddress(value);
    }
}

}  // namespace

ToolCommand parseToolCommand(const std::vector<std::string>& words) {
    ToolCommand command;
    std::vector<const ToolOptionDescription*> given;
    try {
        scanLongOptions(
            words,
            [](std::string_view name) -> std::optional<std::string_view> {
                const ToolOptionDescription* option = findOption(name);
                if (option == nullptr) return std::nullopt;
                return option->argument;
            },
            [&](const std::string& name, const std::string& value) {
                apply(command, name, value);
                given.push_back(findOption(name));
            },
            [&](const std::string& word, bool afterOptions) {
                if (command.verb.empty() && !afterOptions) {
                    if (findVerb(word) == nullptr)
                        throw ToolError("unknown verb '" + word + "'; the verbs are " + verbList());
                    command.verb = word;
                } else {
                    command.operands.push_back(word);
                }
            });
    } catch (const LongOptionError& error) {
        throw ToolError(error.what());
    }
    if (command.help || command.version) return command;

    if (command.verb.empty()) throw ToolError("no verb given");
    const VerbDescription& verb = *findVerb(command.verb);
    for (const ToolOptionDescription* option : given)
        if (!listed(option->verbs, verb.name))
            throw ToolError(command.verb + " takes no --" + std::string(option->name));
    if (command.operands.size() != operandCount(verb))
        throw ToolError(command.verb + " takes " + std::string(verb.argument) + ", given " +
                        std::to_string(command.operands.size()) + " operand" +
                        (command.operands.size() == 1 ? "" : "s"));
    return command;
}
