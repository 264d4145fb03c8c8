#pragma once

#include <string>
#include <string_view>
#include <vector>

// One verb of n52fd-image as --help lists it.
struct VerbDescription {
    std::string_view name;
    std::string_view argument;  // the operands it takes
    std::string_view help;
};

// One long option as --help lists it.
struct ToolOptionDescription {
    std::string_view name;      // without the leading "--"
    std::string_view argument;  // empty: a flag
    std::string_view help;      // empty: its verb's help tells it
    std::string_view verbs;     // the verbs that take it, blank-separated; empty: the tool itself
};

extern const std::vector<VerbDescription> verbTable;
extern const std::vector<ToolOptionDescription> toolOptionTable;

// The --help text, made from the two tables.
std::string toolUsageText();
