/*
 * Turns the words of the command line into a checked ToolCommand. scanLongOptions splits the words
 * and calls back: apply checks and stores each option's value, the first plain word becomes the
 * verb, and the rest are operands. Whether the verb takes those options and that many operands is
 * tested only after the scan, because options may stand before the verb. What the user got wrong
 * is reported as a ToolError.
 */
#include "imagetool/tool_command_line.h"

#include "imagetool/tool_options.h"
#include "host/text/printable_text.h"
#include "host/formats/image_format_table.h"
#include "host/command_line/long_options.h"
#include "host/text/word_lists.h"

#include <cstdlib>

namespace {

// The place of the Shift JIS entry in the codes table inside apply; the two must be changed
// together.
constexpr std::uint16_t codeShiftJis = 2;

// The pointer leads into verbTable itself; an unknown name gives nullptr.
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

// The operands a verb takes: one per word of its argument column, a word
// in brackets optional.
struct OperandCount {
    std::size_t least = 0, most = 0;
};
// "IN [OUT]" gives least 1 and most 2. The words must be parted by single blanks, since front()
// needs a word that is not empty.
OperandCount operandCount(const VerbDescription& verb) {
    OperandCount count;
    std::string_view words = verb.argument;
    while (!words.empty()) {
        const std::size_t blank = words.find(' ');
        const std::string_view word = words.substr(0, blank);
        ++count.most;
        if (word.front() != '[') ++count.least;
        if (blank == std::string_view::npos) break;
        words.remove_prefix(blank + 1);
    }
    return count;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "C1C2", "c1 c2" or "C1,C2": bytes as hex pairs.
std::vector<std::uint8_t> parseHexBytes(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    while (at < text.size()) {
        // Separators may stand between pairs but not inside one: "C1 C2" is two bytes, while "C 1"
        // fails because the blank is no hex digit.
        if (text[at] == ' ' || text[at] == ',') {
            ++at;
            continue;
        }
        const int high = hexValue(text[at]);
        // An odd digit at the end has no partner and gets -1, so it is refused and not read as
        // half a byte.
        const int low = at + 1 < text.size() ? hexValue(text[at + 1]) : -1;
        // A bad pair empties the list and ends the loop, so the one check below also covers empty
        // text and text of separators only.
        if (high < 0 || low < 0) bytes.clear(), at = text.size();
        else bytes.push_back(static_cast<std::uint8_t>(high << 4 | low)), at += 2;
    }
    if (bytes.empty() || bytes.size() > 256)
        throw ToolError("--hex takes 1 to 256 bytes as hex pairs, such as C1C2C3, not '" + printableText(text) + "'");
    return bytes;
}

// A whole unsigned number in decimal, or 0x and hex, up to most.
bool parseNumber(const std::string& text, unsigned long most, unsigned long& value) {
    // strtoul would accept a sign or leading blank by itself, and would turn "-1" into a huge
    // number.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    char* end = nullptr;
    // "0x" alone is too short for hex, so it is read as decimal and fails at the x. Base 10 also
    // means that "010" is ten, not octal eight.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    value = std::strtoul(hex ? text.c_str() + 2 : text.c_str(), &end, hex ? 16 : 10);
    // The number must have at least one digit and reach the end of the text, so "12a" fails. On
    // overflow strtoul gives the largest value, which is above every limit used here. value is
    // written even on failure and counts only when the result is true.
    return *end == '\0' && end != text.c_str() + (hex ? 2 : 0) && value <= most;
}

SectorAddress parseSectorAddress(const std::string& text) {
    // "5/1/26" gives cylinder 5, head 1, sector 26. A third slash ends up in the sector part,
    // where parseNumber refuses it.
    const std::size_t first = text.find('/');
    const std::size_t second = first == std::string::npos ? first : text.find('/', first + 1);
    unsigned long cylinder = 0, head = 0, sector = 0;
    // The test for the second slash must come first, as the substr calls rely on both positions.
    // Sector 0 needs its own test because parseNumber has only an upper limit.
    if (second == std::string::npos || !parseNumber(text.substr(0, first), 76, cylinder) ||
        !parseNumber(text.substr(first + 1, second - first - 1), 1, head) ||
        !parseNumber(text.substr(second + 1), 26, sector) || sector == 0)
        throw ToolError("--sector takes CYLINDER/HEAD/SECTOR within 0-76/0-1/1-26, not '" + printableText(text) + "'");
    return {static_cast<unsigned>(cylinder), static_cast<unsigned>(head), static_cast<unsigned>(sector)};
}

// "d88, imd, raw, scp or hfe": the formats --format may name.
std::string writableNames() {
    const std::vector<const ImageFormatEntry*> formats = writableFormats();
    std::string text;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        // The last name gets " or " before it, those between get a comma, and a single name gets
        // neither.
        text.append(i == 0 ? "" : i + 1 == formats.size() ? " or " : ", ");
        text.append(lowered(formats[i]->name));
    }
    return text;
}

// The name has been found in toolOptionTable by the time this runs. A name without a branch here
// is passed over silently, so a new option in the table needs one.
void apply(ToolCommand& command, std::string_view name, const std::string& value) {
    if (name == "help") {
        command.help = true;
    } else if (name == "version") {
        command.version = true;
    } else if (name == "json") {
        command.json = true;
    } else if (name == "lossy") {
        command.lossy = true;
    } else if (name == "fm-track0") {
        command.fmTrack0 = true;
    } else if (name == "force") {
        command.force = true;
    } else if (name == "fill") {
        unsigned long fill = 0;
        if (!parseNumber(value, 0xFF, fill))
            throw ToolError("--fill takes a byte, 0-255 or 0x00-0xFF, not '" + printableText(value) + "'");
        command.fill = static_cast<std::uint8_t>(fill);
    } else if (name == "format") {
        // The other extensions of a format name it too: d98 is D88, img is raw.
        std::string name = value;
        // With the dot in front, "d98" is compared as an extension. Formats that cannot be written
        // are skipped, and when no extension fits, the value itself is looked up as a name.
        for (const ImageFormatEntry& entry : imageFormats())
            if (entry.write != nullptr && isSpelling("." + value, entry.extensions)) name = entry.name;
        const ImageFormatEntry* format = formatNamed(name);
        if (format == nullptr || format->write == nullptr) throw ToolError("--format takes " + writableNames() + ", not '" + printableText(value) + "'");
        // Stored under the format's own name in small letters, so a later formatNamed finds it
        // whatever spelling was given.
        command.format = lowered(format->name);
    } else if (name == "code") {
        // Each code also as the screen names it: EBCDIC, N52JIS, ｼﾌﾄJIS, ＪＩＳ.
        static constexpr std::string_view codes[] = {
            "ebcdic ebcdik",
            "n52jis",
            "ｼﾌﾄJIS",
            "jis ＪＩＳ",
        };
        bool known = false;
        // The index is the value stored in codeMode, so the order of codes matters: "jis", the
        // last entry, gives 3.
        for (std::uint16_t mode = 0; mode < 4; ++mode) {
            if (isSpelling(value, codes[mode]) || (mode == codeShiftJis && isSpelling(value, sjisSpellings))) {
                command.codeMode = mode;
                known = true;
            }
        }
        if (!known) throw ToolError("--code takes ebcdic, n52jis, sjis or jis, not '" + printableText(value) + "'");
    } else if (name == "encoding") {
        if (isSpelling(value, utf8Spellings)) command.encoding = DumpEncoding::utf8;
        else if (isSpelling(value, sjisSpellings)) command.encoding = DumpEncoding::sjis;
        else throw ToolError("--encoding takes utf8 or sjis, not '" + printableText(value) + "'");
    } else if (name == "page") {
        command.page = true;
    } else if (name == "hex") {
        command.hex = parseHexBytes(value);
    } else if (name == "sector") {
        command.sector = parseSectorAddress(value);
    } else if (name == "retries") {
        unsigned long retries = 0;
        if (!parseNumber(value, 99, retries)) throw ToolError("--retries takes a number 0-99, not '" + printableText(value) + "'");
        command.retries = static_cast<unsigned>(retries);
    } else if (name == "resume") {
        command.resume = true;
    } else if (name == "write-protect") {
        command.writeProtect = true;
    }
}

}  // namespace

ToolCommand parseToolCommand(const std::vector<std::string>& words) {
    ToolCommand command;
    // Collected during the scan, because the verb they are checked against may not be known yet.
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
                // Only the first plain word before the end of the options can be the verb. Later
                // ones are operands, even if they spell a verb.
                if (command.verb.empty() && !afterOptions) {
                    if (findVerb(word) == nullptr)
                        throw ToolError("unknown verb '" + printableText(word) + "'; the verbs are " + verbList());
                    command.verb = word;
                } else {
                    command.operands.push_back(word);
                }
            });
    } catch (const LongOptionError& error) {
        // Rethrown so that the caller has one type of error to catch for a bad command line.
        throw ToolError(error.what());
    }
    // Returned before the verb is checked, so help or version works alone; verb may then be empty.
    if (command.help || command.version) return command;

    if (command.verb.empty()) throw ToolError("no verb given");
    // Cannot be null: verb was stored only after findVerb had found the word.
    const VerbDescription& verb = *findVerb(command.verb);
    for (const ToolOptionDescription* option : given)
        if (!listed(option->verbs, verb.name))
            throw ToolError(command.verb + " takes no --" + std::string(option->name));
    const OperandCount count = operandCount(verb);
    if (command.operands.size() < count.least || command.operands.size() > count.most)
        throw ToolError(command.verb + " takes " + std::string(verb.argument) + ", given " +
                        std::to_string(command.operands.size()) + " operand" +
                        (command.operands.size() == 1 ? "" : "s"));
    return command;
}
