#pragma once

#include <string>

#include "doubles/scratch_files.h"

// Reads a file of tests/fixtures whole (tests/fixtures/README.md says how each is derived).
inline std::string fixtureFile(const std::string& name) {
    return readFileBytes<std::string>(std::string(N52FD_SOURCE_DIR) + "/tests/fixtures/" + name);
}
