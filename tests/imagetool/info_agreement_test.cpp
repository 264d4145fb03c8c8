// info says the same numbers three ways: the summary line, the JSON
// summary, and the list of sectors that do not read good (with the tracks
// of the JSON); this holds them to each other on every image fixture and
// on the shapes of the real files the counts were once wrong for.

#include "doubles/scratch_files.h"
#include "doubles/td0_writer.h"
#include "host/formats/capture_quirks.h"
#include "host/formats/d88_image.h"
#include "host/formats/imd_image.h"
#include "host/sample_disks.h"
#include "imagetool/tool_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Counts = std::map<std::string, long>;

// The JSON names of the summary line's words.
const std::map<std::string, std::string> jsonNameOf = {
    {"good", "good"},
    {"deleted", "deleted"},
    {"data error", "dataError"},
    {"ID error", "idError"},
    {"unavailable", "unavailable"},
    {"no data recovered", "noDataRecovered"},
    {"other fault", "otherFault"},
    {"missing", "missing"},
    {"with another ID", "otherId"},
    {"not formatted", "notFormatted"},
    {"not in the image", "notInImage"},
};

// "4004 sectors: 4002 good, 1 deleted; 9 missing" as JSON names and counts,
// every count the JSON has and the line leaves out as 0.
Counts summaryLineCounts(const std::string& line) {
    Counts counts;
    for (const auto& [words, name] : jsonNameOf) counts[name] = 0;
    const std::size_t colon = line.find(" sectors: ");
    counts["sectors"] = std::strtol(line.c_str(), nullptr, 10);
    std::string rest = line.substr(colon + 10);
    for (char& c : rest)
        if (c == ';') c = ',';
    std::istringstream parts(rest);
    for (std::string part; std::getline(parts, part, ',');) {
        if (part.front() == ' ') part.erase(0, 1);
        const std::size_t blank = part.find(' ');
        const std::string words = part.substr(blank + 1);
        EXPECT_TRUE(jsonNameOf.count(words)) << "unknown count in the summary: " << part;
        if (jsonNameOf.count(words)) counts[jsonNameOf.at(words)] = std::strtol(part.c_str(), nullptr, 10);
    }
    return counts;
}

Counts jsonSummaryCounts(const std::string& json) {
    Counts counts;
    const std::size_t at = json.find("\"summary\": {");
    if (at == std::string::npos) return counts;
    const std::string object = json.substr(at, json.find('}', at) - at);
    const std::regex pair("\"([A-Za-z]+)\": ([0-9]+)");
    for (auto it = std::sregex_iterator(object.begin(), object.end(), pair); it != std::sregex_iterator(); ++it)
        counts[(*it)[1]] = std::stol((*it)[2]);
    return counts;
}

// How many sectors "1/0/20-26", "3/0/1-76/1/26" or "1/0/2" names.
long sectorsNamed(const std::string& address) {
    unsigned c1 = 0, h1 = 0, r1 = 0, c2 = 0, h2 = 0, r2 = 0;
    if (std::sscanf(address.c_str(), "%u/%u/%u-%u/%u/%u", &c1, &h1, &r1, &c2, &h2, &r2) == 6)
        return static_cast<long>((c2 * 2 + h2) - (c1 * 2 + h1)) * 26 + static_cast<long>(r2) - r1 + 1;
    if (std::sscanf(address.c_str(), "%u/%u/%u-%u", &c1, &h1, &r1, &r2) == 4) return static_cast<long>(r2) - r1 + 1;
    return 1;
}

// The closing list's sectors, counted as the summary counts them.
Counts listCounts(const std::vector<std::string>& lines) {
    Counts counts;
    bool inList = false;
    for (const std::string& line : lines) {
        if (line == "sectors that do not read plainly good:") {
            inList = true;
            continue;
        }
        if (!inList || line.size() < 3 || line.compare(0, 2, "  ") != 0) continue;
        std::istringstream words(line);
        std::string address, status;
        words >> address >> status;
        std::string meaning;
        std::getline(words, meaning);
        meaning.erase(0, meaning.find_first_not_of(' '));
        const long sectors = sectorsNamed(address);
        std::string name = "otherFault";
        if (meaning == "not in the image") name = "notInImage";
        else if (meaning == "not formatted") name = "notFormatted";
        else if (meaning == "missing") name = "missing";
        else if (meaning.find("no data recovered") != std::string::npos) name = "noDataRecovered";
        else if (meaning.rfind("data CRC error", 0) == 0) name = "dataError";
        else if (meaning.rfind("ID CRC error", 0) == 0) name = "idError";
        else if (meaning.rfind("no data field", 0) == 0) name = "unavailable";
        else if (meaning == "deleted") name = "deleted";
        counts[name] += sectors;
    }
    return counts;
}

// The JSON's tracks: the missing sectors they list, and the N5200 sectors
// of the blank tracks and of those not in the image.
Counts jsonTrackCounts(const std::string& json) {
    Counts counts{{"missing", 0}, {"notFormatted", 0}, {"notInImage", 0}};
    const std::regex track("\\{\"cylinder\": ([0-9]+), \"head\": [01], \"inImage\": (true|false), .*?\"sectors\": "
                           "([0-9]+),.*?\"missing\": \\[([0-9,]*)\\]");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), track); it != std::sregex_iterator(); ++it) {
        if (std::stoul((*it)[1]) >= 77) continue;
        const std::string missing = (*it)[4];
        if (!missing.empty()) counts["missing"] += 1 + static_cast<long>(std::count(missing.begin(), missing.end(), ','));
        if ((*it)[2] == "false") counts["notInImage"] += 26;
        else if ((*it)[3] == "0") counts["notFormatted"] += 26;
    }
    return counts;
}

void expectAgreement(const std::string& path) {
    SCOPED_TRACE(path);
    const ToolRun text = tool({"info", path});
    const ToolRun json = tool({"info", "--json", path});
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(json.status, 0) << json.err;
    const std::vector<std::string> lines = linesOf(text.out);
    std::string summary;
    for (const std::string& line : lines)
        if (line.find(" sectors: ") != std::string::npos && std::isdigit(static_cast<unsigned char>(line[0])))
            summary = line;
    ASSERT_FALSE(summary.empty()) << text.out;

    const Counts fromLine = summaryLineCounts(summary);
    const Counts fromJson = jsonSummaryCounts(json.out);
    EXPECT_EQ(fromLine, fromJson) << summary;

    // A refused disk's verdict is the same line in both, and nothing is
    // weighed against the N5200's layout.
    const std::size_t verdictAt = json.out.find("\"verdict\": \"");
    if (verdictAt != std::string::npos) {
        const std::size_t from = verdictAt + 12;
        const std::string verdict = json.out.substr(from, json.out.find('"', from) - from);
        EXPECT_EQ(lines.at(2), verdict);
        for (const char* name : {"missing", "otherId", "notFormatted", "notInImage"})
            EXPECT_EQ(fromLine.at(name), 0) << name;
        return;
    }

    // Every place the list names is in the count that says it.
    const Counts listed = listCounts(lines);
    const Counts tracks = jsonTrackCounts(json.out);
    for (const char* name : {"missing", "notFormatted", "notInImage"}) {
        EXPECT_EQ(listed.count(name) ? listed.at(name) : 0, fromLine.at(name)) << name;
        EXPECT_EQ(tracks.at(name), fromLine.at(name)) << name << " of the JSON's tracks";
    }
    // Where every sector has its usual ID, the list holds each that is not good.
    if (fromLine.at("otherId") == 0) {
        for (const char* name : {"deleted", "dataError", "idError", "unavailable", "noDataRecovered", "otherFault"})
            EXPECT_EQ(listed.count(name) ? listed.at(name) : 0, fromLine.at(name)) << name;
    }
}

// Every file of tests/fixtures and of the fuzzers' image corpus that opens
// as an image.
std::vector<std::string> imageFixtures() {
    std::vector<std::string> paths;
    const std::string source = N52FD_SOURCE_DIR;
    for (const char* folder : {"/tests/fixtures", "/fuzz/corpus/images", "/fuzz/corpus/archives", "/fuzz/corpus/flux",
                               "/fuzz/corpus/raw"})
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source + folder))
            if (entry.is_regular_file() && tool({"info", entry.path().string()}).status == 0)
                paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(InfoAgreement, textJsonAndListAgreeOnEveryFixture) {
    const std::vector<std::string> fixtures = imageFixtures();
    // The flux, NFD and corpus images at the least.
    EXPECT_GE(fixtures.size(), 25u);
    for (const std::string& path : fixtures) expectAgreement(path);
    expectAgreement(N52FD_DEMO_DISK);
}

// The shapes of the real files whose counts were once wrong: a 2D disk, an
// 8-inch disk all FM, a capture of cylinders 0-2, an IMD with the capture
// tool's filler, a 360 KB Teledisk disk, a disk with every kind of fault.
TEST(InfoAgreement, textJsonAndListAgreeOnTheShapesOfRealFiles) {
    TemporaryFolder folder;
    writeFileBytes(folder.file("2d.d88"), encodeD88(uniformDisk(40, 2, 16, 1, Recording::Mfm)));
    writeFileBytes(folder.file("8inch.d88"), encodeD88(uniformDisk(77, 2, 26, 0, Recording::Fm)));
    writeFileBytes(folder.file("360k.td0"), td0File(td0LayoutOf(uniformDisk(40, 2, 9, 2, Recording::Mfm))));
    DiskModel partial = smallN5200Disk(3);
    partial.track(2, 1)->sectors.clear();
    partial.track(2, 1)->readBlank = true;
    writeFileBytes(folder.file("partial.d88"), encodeD88(partial));
    DiskModel filled = smallN5200Disk(77);
    for (unsigned record : {3u, 9u}) {
        std::vector<std::uint8_t>& data = filled.sector(1, 0, record)->data;
        for (std::size_t at = 0; at < data.size(); ++at) data[at] = static_cast<std::uint8_t>(badSectorFiller[at % 16]);
    }
    filled.sector(1, 0, 9)->status = biosResult::dataCrcError;
    filled.sector(4, 1, 2)->deleted = true;
    filled.sector(4, 1, 3)->status = biosResult::missingDataMark;
    filled.sector(4, 1, 3)->data.clear();
    filled.track(5, 0)->sectors.resize(20);
    writeFileBytes(folder.file("filler.imd"), encodeImd(filled, imdHeaderLine(0)));
    DiskModel faults = smallN5200Disk(77);
    faults.sector(7, 0, 1)->status = biosResult::idCrcError;
    faults.sector(7, 0, 2)->status = biosResult::missingIdMark;
    faults.sector(7, 0, 3)->status = biosResult::dataCrcError;
    faults.sector(7, 0, 3)->deleted = true;
    for (SectorRecord& sector : faults.track(0, 0)->sectors) sector.recording = Recording::Mfm;
    writeFileBytes(folder.file("faults.d88"), encodeD88(faults));
    for (const std::string& name : folder.names()) expectAgreement(folder.file(name));
}

}  // namespace
