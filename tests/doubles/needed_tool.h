#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// The one rule for a tool a test needs (tmux, libdsk). `missing` says what
// is missing and how to get it, or is empty when the tool is there. Without
// the tool the test fails where the environment variable CI is set, so a
// build machine never passes by leaving it out, and is skipped elsewhere.
// Either way the test ends at once.
#define NEEDS_TOOL(missing)                                               \
    do {                                                                  \
        if (const std::string why = (missing); !why.empty()) {            \
            if (std::getenv("CI") != nullptr) {                           \
                FAIL() << why << " (CI is set: a missing tool is a fault)"; \
            } else {                                                      \
                GTEST_SKIP() << why << " (skipped; with CI set this fails)"; \
            }                                                             \
        }                                                                 \
    } while (false)

// Empty when tmux can be run, else what is missing.
inline std::string tmuxMissing() {
    return std::system("command -v tmux > /dev/null 2>&1") == 0
               ? std::string()
               : std::string("tmux is not installed (scripts/install-deps.sh installs it)");
}
