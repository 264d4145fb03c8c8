#pragma once

#include <stdexcept>
#include <string>

// An image that cannot be opened or read safely. The message names the file
// first: "IMAGE: reason".
struct ImageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline ImageError imageError(const std::string& path, const std::string& reason) {
    return ImageError(path + ": " + reason);
}
