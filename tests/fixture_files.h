#pragma once

#include <fstream>
#include <iterator>
#include <string>

// Reads a file of tests/fixtures whole.
inline std::string fixtureFile(const std::string& name) {
    std::ifstream in(std::string(N52FD_SOURCE_DIR) + "/tests/fixtures/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
