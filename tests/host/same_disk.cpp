/*
 * Compares two disk models sector by sector and reports differences as GoogleTest failures.
 */
#include "host/same_disk.h"

#include <gtest/gtest.h>

#include <string>

void expectSameDisk(const DiskModel& want, const DiskModel& got, bool marks) {
    // A failed ASSERT returns from this function but not from the calling test. Equal counts are
    // settled first, as the loops use want's limits to reach into got.
    ASSERT_EQ(got.cylinders(), want.cylinders());
    ASSERT_EQ(got.heads(), want.heads());
    for (unsigned cylinder = 0; cylinder < want.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < want.heads(); ++head) {
            const auto& a = want.track(cylinder, head)->sectors;
            const auto& b = got.track(cylinder, head)->sectors;
            // Guards the shared index below, which would otherwise run past the shorter track.
            ASSERT_EQ(b.size(), a.size()) << cylinder << "/" << head;
            for (std::size_t i = 0; i < a.size(); ++i) {
                const std::string at =
                    std::to_string(cylinder) + "/" + std::to_string(head) + "/" + std::to_string(a[i].record);
                EXPECT_EQ(b[i].cylinder, a[i].cylinder) << at;
                EXPECT_EQ(b[i].head, a[i].head) << at;
                EXPECT_EQ(b[i].record, a[i].record) << at;
                EXPECT_EQ(b[i].sizeCode, a[i].sizeCode) << at;
                EXPECT_EQ(b[i].recording, a[i].recording) << at;
                ASSERT_EQ(b[i].data, a[i].data) << at;
                // With marks false, the deleted mark, status and lost data are left uncompared,
                // though ID, recording and contents still count.
                if (!marks) continue;
                EXPECT_EQ(b[i].deleted, a[i].deleted) << at;
                EXPECT_EQ(b[i].status, a[i].status) << at;
                EXPECT_EQ(b[i].dataLost, a[i].dataLost) << at;
            }
        }
    }
}
