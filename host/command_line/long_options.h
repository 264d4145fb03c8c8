#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct LongOptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Walks a command line of long options: "--name", "--name=value" or
// "--name value" for an option that takes one, "--" ending the options.
// "-h" and "-V" are --help and --version, for a program that has them.
// argumentOf names what a known option takes ("" for a flag) and gives
// nothing for an unknown one. Every other word goes to onWord, with whether
// it came after "--". Throws LongOptionError for an unknown option, a value
// given to a flag, or a missing value.
void scanLongOptions(const std::vector<std::string>& words,
                     const std::function<std::optional<std::string_view>(std::string_view name)>& argumentOf,
                     const std::function<void(const std::string& name, const std::string& value)>& onOption,
                     const std::function<void(const std::string& word, bool afterOptions)>& onWord);

// How people write the two text encodings the programs know, for
// isSpelling (host/word_lists.h).
inline constexpr std::string_view utf8Spellings = "utf8 utf-8";
inline constexpr std::string_view sjisSpellings = "sjis shift-jis shift_jis shiftjis cp932 ms932 windows-31j";
