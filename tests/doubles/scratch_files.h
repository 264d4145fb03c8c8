#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A folder of its own for one test, removed with all it holds at the end.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return folder; }
    std::string file(const std::string& name) const { return folder + "/" + name; }
    // The names in the folder, sorted.
    std::vector<std::string> names() const;

private:
    std::string folder;
};

// The whole file, as bytes or, with Bytes = std::string, as text to compare
// and cut; throws std::runtime_error when it cannot be read.
template <typename Bytes = std::vector<std::uint8_t>>
Bytes readFileBytes(const std::string& path);
extern template std::vector<std::uint8_t> readFileBytes(const std::string& path);
extern template std::string readFileBytes(const std::string& path);

// Replaces the file with the bytes; throws std::runtime_error when it cannot.
void writeFileBytes(const std::string& path, std::string_view bytes);
void writeFileBytes(const std::string& path, std::span<const std::uint8_t> bytes);

bool fileExists(const std::string& path);
