/*
 * Compares two disk models, sector by sector in stored order. expectSameDisk reports through the
 * test framework and gives up at the first difference that makes going on pointless.
 * readDifferences needs no framework: it gathers the differences as text and leaves the verdict to
 * its caller, passing over what a read of the disk would not show.
 */
#include "host/same_disk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

void expectSameDisk(const DiskModel& want, const DiskModel& got, bool marks) {
    // The loops run over want's size and dereference got's tracks, so the sizes must agree first.
    // A failed ASSERT returns from this function only; the calling test goes on.
    ASSERT_EQ(got.cylinders(), want.cylinders());
    ASSERT_EQ(got.heads(), want.heads());
    for (unsigned cylinder = 0; cylinder < want.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < want.heads(); ++head) {
            const auto& a = want.track(cylinder, head)->sectors;
            const auto& b = got.track(cylinder, head)->sectors;
            // b is indexed with a's positions below, so the counts have to match.
            ASSERT_EQ(b.size(), a.size()) << cylinder << "/" << head;
            for (std::size_t i = 0; i < a.size(); ++i) {
                const std::string at =
                    std::to_string(cylinder) + "/" + std::to_string(head) + "/" + std::to_string(a[i].record);
                EXPECT_EQ(b[i].cylinder, a[i].cylinder) << at;
                EXPECT_EQ(b[i].head, a[i].head) << at;
                EXPECT_EQ(b[i].record, a[i].record) << at;
                EXPECT_EQ(b[i].sizeCode, a[i].sizeCode) << at;
                EXPECT_EQ(b[i].recording, a[i].recording) << at;
                // An ASSERT, unlike the checks above: one sector with other data ends the
                // comparison instead of printing byte dumps for the rest of the disk.
                ASSERT_EQ(b[i].data, a[i].data) << at;
                if (!marks) continue;
                EXPECT_EQ(b[i].deleted, a[i].deleted) << at;
                EXPECT_EQ(b[i].status, a[i].status) << at;
                EXPECT_EQ(b[i].dataLost, a[i].dataLost) << at;
            }
        }
    }
}

std::string readDifferences(const DiskModel& want, const DiskModel& got) {
    std::string text;
    for (unsigned cylinder = 0; cylinder < want.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < want.heads(); ++head) {
            const std::string track = std::to_string(cylinder) + "/" + std::to_string(head);
            // Only want's side is filtered. If want holds 26 sectors and one has status noData,
            // got must hold 25; a noData sector still present in got counts as one too many.
            std::vector<SectorRecord> expected;
            for (const SectorRecord& sector : want.track(cylinder, head)->sectors)
                if (sector.status != biosResult::noData) expected.push_back(sector);
            const TrackRecord* found = got.track(cylinder, head);
            // A track got does not have counts as one with no sectors, so it matches a track where
            // nothing is expected.
            const std::size_t count = found == nullptr ? 0 : found->sectors.size();
            if (count != expected.size()) {
                text += track + ": " + std::to_string(count) + " sectors, not " + std::to_string(expected.size()) + "\n";
                // Sectors are paired by position. With one missing, those after it would be paired
                // with the wrong neighbour and each reported, so the count line stands for the
                // whole track.
                continue;
            }
            for (std::size_t i = 0; i < count; ++i) {
                const SectorRecord& a = expected[i];
                const SectorRecord& b = found->sectors[i];
                const std::string at = track + "/" + std::to_string(a.record) + ": ";
                if (a.cylinder != b.cylinder || a.head != b.head || a.record != b.record || a.sizeCode != b.sizeCode)
                    text += at + "another ID\n";
                if (a.recording != b.recording) text += at + "another recording\n";
                if (a.deleted != b.deleted) text += at + "another mark\n";
                if (a.status != b.status) {
                    char line[64];
                    // snprintf cuts the text at the buffer's size; with two digits for each status
                    // it takes 17 characters of the 64.
                    std::snprintf(line, sizeof line, "status %02X not %02X\n", b.status, a.status);
                    text += at + line;
                }
                // A sector without a data field has no bytes of the disk's.
                if (a.status != biosResult::missingDataMark && a.data != b.data) text += at + "other data\n";
            }
        }
    }
    return text;
}
