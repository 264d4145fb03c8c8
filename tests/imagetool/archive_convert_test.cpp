// Converting a read-only archive: the protection the viewer gives it is
// not a flag of the file, so it is no loss; an NFD's own flag is.

#include "doubles/nfd_writer.h"
#include "doubles/td0_writer.h"
#include "host/image_fixtures.h"
#include "host/formats/image_format_table.h"
#include "host/formats/nfd_image.h"
#include "host/formats/td0_image.h"
#include "imagetool/convert_verb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ArchiveConvert, countsOnlyTheFilesOwnWriteProtectFlagAsALoss) {
    const Td0Image td0("disk.td0", td0File(td0LayoutOf(smallN5200Disk(n5200::cylinders))));
    const NfdImage open("open.nfd", nfdR0File(smallN5200Disk(n5200::cylinders)));
    const NfdImage locked("locked.nfd", nfdR0File(smallN5200Disk(n5200::cylinders), true));
    EXPECT_EQ(conversionLosses(td0, *formatNamed("imd")), std::vector<std::string>{});
    EXPECT_EQ(conversionLosses(open, *formatNamed("raw")), std::vector<std::string>{});
    EXPECT_EQ(conversionLosses(locked, *formatNamed("imd")), std::vector<std::string>{"the write-protect flag"});
    EXPECT_EQ(conversionLosses(locked, *formatNamed("d88")), std::vector<std::string>{});
}

}  // namespace
