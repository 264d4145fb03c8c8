/*
 * Turns a list of words into callbacks in a single left-to-right pass, asking argumentOf about
 * each option as it meets it. Callbacks run during the pass, so when an error is thrown the
 * options and words before it have already been delivered.
 */
#include "host/command_line/long_options.h"

namespace {

// The long option a short one stands for, when the program has it.
std::string_view shortOptionName(std::string_view word) {
    if (word == "-h") return "help";
    if (word == "-V") return "version";
    return {};
}

}  // namespace

void scanLongOptions(const std::vector<std::string>& words,
                     const std::function<std::optional<std::string_view>(std::string_view name)>& argumentOf,
                     const std::function<void(const std::string& name, const std::string& value)>& onOption,
                     const std::function<void(const std::string& word, bool afterOptions)>& onWord) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!optionsEnded) {
            const std::string_view shortName = shortOptionName(word);
            // A short option that argumentOf does not know falls through and reaches onWord as a
            // plain word, since it lacks the second dash.
            if (!shortName.empty() && argumentOf(shortName)) {
                onOption(std::string(shortName), "");
                continue;
            }
        }
        if (optionsEnded || !word.starts_with("--")) {
            onWord(word, optionsEnded);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = word.find('=');
        // For --at=5 the equals sign is at index 4, so two characters from index 2 give at.
        const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const std::optional<std::string_view> argument = argumentOf(name);
        if (!argument) throw LongOptionError("unknown option '" + word + "'");
        std::string value;
        if (argument->empty()) {
            if (equals != std::string::npos) throw LongOptionError("--" + name + " takes no value");
        } else if (equals != std::string::npos) {
            value = word.substr(equals + 1);
        } else if (i + 1 < words.size()) {
            // The next word is taken whatever it looks like, even one that starts with dashes.
            value = words[++i];
        } else {
            throw LongOptionError("--" + name + " needs a value (" + std::string(*argument) + ")");
        }
        onOption(name, value);
    }
}
