#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The flux fixtures, in tests/fixtures/flux (see its
// README): a known disk and the same disk as SCP, KryoFlux stream and HFE,
// made by an independent encoder.
inline std::string fluxFixturePath(const std::string& name) {
    return std::string(N52FD_SOURCE_DIR) + "/tests/fixtures/flux/" + name;
}

// The fixture's bytes; a missing fixture fails the test that needs it and says where it was looked for.
inline std::vector<std::uint8_t> fluxFixture(const std::string& name) {
    std::ifstream in(fluxFixturePath(name), std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "flux fixture missing: " << fluxFixturePath(name)
                      << "";
        return {};
    }
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
