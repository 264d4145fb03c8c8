/*
 * Checks how the drive, cylinder, head and sector fields are typed, refused, reset and left with
 * ESC. The ParameterEntry tests play runs of the viewer and judge an accepted address by the
 * registers of the first disk read, while the InputNumber tests call one field alone on a bare
 * console. Screens during a run are taken just before a key is read, so index n shows the effect
 * of keys 0 to n-1.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/parameter_entry.h"
#include "doubles/sjis.h"
#include "doubles/viewer_rig.h"

namespace {

// The screen as it stood just before the key with this index was read.
struct Snapshot {
    explicit Snapshot(ViewerRig& rig, std::size_t keyIndex) {
        // The callback keeps this object's address, so a Snapshot must stay where it is until the
        // run has ended. If the key is not reached, both members keep their initial values.
        rig.console.onBeforeKey([this, &rig, keyIndex](std::size_t read) {
            if (read == keyIndex) {
                screen = rig.screen();
                state = rig.viewer.state;
            }
        });
    }
    VirtualScreen screen;
    ViewerState state;
};

const BiosCall& firstRead(const ViewerRig& rig) {
    for (const MemoryDisk::Call& call : rig.disk.calls()) {
        if ((call.registers.command & 0x0F) == 0x06) return call.registers;
    }
    // Gives the reference something to name when there was no read; the failure is recorded and
    // the test goes on.
    static BiosCall none;
    ADD_FAILURE() << "no read";
    return none;
}

}  // namespace

TEST(ParameterEntry, returnFourTimesAcceptsTheShownValues) {
    ViewerRig rig("\r\r\r\r");
    Snapshot before(rig, 0);
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(before.screen.utf8At(23, 1, 75),
              " FDno:0  Cilinder:01   Head:0   Sector:01  Status:0000  Code:N52JIS  [カラ]");
    EXPECT_TRUE(before.screen.cursor().visible);
    EXPECT_EQ(before.screen.cursor().row, 23);
    EXPECT_EQ(before.screen.cursor().column, 7);
    const BiosCall& read = firstRead(rig);
    EXPECT_EQ(read.unit, 0x90);
    EXPECT_EQ(read.cylinder, 1);
    EXPECT_EQ(read.head, 0);
    EXPECT_EQ(read.sector, 1);
}

TEST(ParameterEntry, aTypedAddressIsReadAndShownWithLeadingZeros) {
    ViewerRig rig("0\r7\r1\r5\r");
    // Key 7 is the last RETURN. Before it the accepted 7 still has a blank in front; the leading
    // zeros come later.
    Snapshot typed(rig, 7);
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(typed.screen.utf8At(23, 19, 2), " 7");
    EXPECT_EQ(typed.screen.utf8At(23, 40, 2), " 5");
    EXPECT_EQ(rig.screen().utf8At(23, 1, 41), " FDno:0  Cilinder:07   Head:1   Sector:05");
    const BiosCall& read = firstRead(rig);
    EXPECT_EQ(read.cylinder, 7);
    EXPECT_EQ(read.head, 1);
    EXPECT_EQ(read.sector, 5);
}

TEST(ParameterEntry, valuesOutOfRangeAreRefusedAndReset) {
    struct Case {
        const char* name;
        std::string keys;
        std::size_t snapshotAt;  // the key read right after the error
        int column;              // first cell of the field asked again
        const char* shown;       // what the field shows then
        std::uint16_t wantCylinder, wantHead, wantSector, wantDrive;
    };
    // snapshotAt counts the keys up to and including the refused RETURN. A refused field goes back
    // to its starting value, not to the one accepted before: head shows 0 although 1 had been
    // entered. The new value stands in the last cell, so a refused 80 leaves its 8 beside the 1
    // and reads 81, yet the next RETURN accepts 1.
    const Case cases[] = {
        {"drive 4", "4\r\r\r\r\r", 2, 7, "0", 1, 0, 1, 0},
        {"cylinder 80", "\r80\r\r\r\r", 4, 19, "81", 1, 0, 1, 0},
        {"head 2", "\r\r2\r\r\r", 4, 29, "0", 1, 0, 1, 0},
        {"head 2 after head 1 was typed", "\r\r1\r\x1b" "2\r" "\r\r", 7, 29, "0", 1, 0, 1, 0},
        {"sector 0", "\r\r\r0\r\r", 5, 40, " 1", 1, 0, 1, 0},
        {"sector 27", "\r\r\r" "27\r\r", 6, 40, "21", 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerRig rig(c.keys);
        Snapshot after(rig, c.snapshotAt);
        EXPECT_EQ(rig.run(), 0);
        EXPECT_EQ(after.screen.utf8At(22, 21, 12), "input error!");
        EXPECT_EQ(after.screen.bells(), 1);
        EXPECT_EQ(after.screen.utf8At(23, c.column, static_cast<int>(std::strlen(c.shown))), c.shown);
        // Accepting a value erases the message.
        EXPECT_EQ(rig.screen().utf8At(22, 21, 18), std::string(18, ' '));
        const BiosCall& read = firstRead(rig);
        EXPECT_EQ(read.cylinder, c.wantCylinder);
        EXPECT_EQ(read.head, c.wantHead);
        EXPECT_EQ(read.sector, c.wantSector);
        EXPECT_EQ(read.unit, 0x90 + c.wantDrive);
    }
}

TEST(InputNumber, editsOneFieldByItsRules) {
    struct Case {
        const char* name;
        int width, value;
        std::string keys;
        int want;
        const char* cells;  // the field's cells afterwards
        int bells;
    };
    // The first digit replaces the old value and later ones append until the width is full; a
    // digit too many rings the bell and changes nothing. BS cuts the last digit, so 12 becomes 1,
    // but the next digit still starts anew and gives 5, not 15. An emptied field counts as 0, and
    // -1 stands for leaving by ESC or end of input, whatever the cells show.
    const Case cases[] = {
        {"return keeps the value", 2, 12, "\r", 12, "12", 0},
        {"first digit replaces", 2, 12, "5\r", 5, " 5", 0},
        {"third digit refused", 2, 1, "123\r", 12, "12", 1},
        {"second digit refused in width 1", 1, 0, "12\r", 1, "1", 1},
        {"bs then digit starts anew", 2, 12, "\x08" "5\r", 5, " 5", 0},
        {"bs then return", 2, 12, "\x08\r", 1, " 1", 0},
        {"bs to empty", 2, 12, "\x08\x08\r", 0, " 0", 0},
        {"bs on empty stays empty", 2, 7, "\x08\x08\x08\r", 0, " 0", 0},
        {"zero then five", 2, 1, "05\r", 5, "05", 0},
        {"other keys ignored", 2, 3, "a Q\x0a\x0b\x0c" "4\r", 4, " 4", 0},
        {"esc", 2, 12, "3\x1b", -1, " 3", 0},
        {"end of input leaves like esc", 2, 12, "", -1, "12", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestConsole console(c.keys);
        console.write("\x1b[23;1H        ");
        // The arguments are lower than the screen positions: 5 leads to a first cell in column 7,
        // and 22 to row 23.
        EXPECT_EQ(inputNumber(console, 5, 22, c.width, c.value), c.want);
        EXPECT_EQ(console.screen().utf8At(23, 7, c.width), c.cells);
        EXPECT_EQ(console.screen().bells(), c.bells);
        EXPECT_EQ(console.screen().cursor().row, 23);
    }
}

TEST(InputNumber, showsZeroInTheLastCellOfAnEmptyFieldWithTheCursorOnIt) {
    TestConsole console("\x08\x08");
    console.write("\x1b[23;1H    ");
    console.onBeforeKey([&](std::size_t read) {
        // After two keys both digits of 12 are gone and the field waits for a third; the script
        // has none, hence the -1.
        if (read == 2) {
            EXPECT_EQ(console.screen().utf8At(23, 19, 2), " 0");
            EXPECT_EQ(console.screen().cursor().column, 20);
        }
    });
    EXPECT_EQ(inputNumber(console, 17, 22, 2, 12), -1);
}

TEST(ParameterEntry, escStepsBackOneFieldWithItsResets) {
    // Sector ESC keeps the head; Head ESC sets the cylinder to 1; Cilinder ESC sets the drive to 0.
    ViewerRig rig("2\r" "45\r" "1\r" "\x1b\x1b\x1b" "\r\r\r\r");
    std::vector<std::pair<VirtualScreen, ViewerState>> seen;
    rig.console.onBeforeKey([&](std::size_t) { seen.emplace_back(rig.screen(), rig.viewer.state); });
    EXPECT_EQ(rig.run(), 0);
    // Keys 7, 8 and 9 are the three ESCs, so entries 8, 9 and 10 show Head, Cilinder and FDno just
    // after each was entered again. The drive is still 2 in Cilinder and turns 0 with the third
    // ESC.
    ASSERT_GE(seen.size(), 11u);
    struct {
        VirtualScreen screen;
        ViewerState state;
    } inHead{seen[8].first, seen[8].second}, inCilinder{seen[9].first, seen[9].second},
        inFdno{seen[10].first, seen[10].second};
    EXPECT_EQ(inFdno.state.drive, 0);
    EXPECT_EQ(inFdno.screen.cursor().column, 7);
    EXPECT_EQ(inHead.state.head, 1);
    EXPECT_EQ(inHead.screen.cursor().column, 29);
    EXPECT_EQ(inCilinder.state.cylinder, 1);
    EXPECT_EQ(inCilinder.state.drive, 2);
    EXPECT_EQ(inCilinder.screen.cursor().column, 20);
    const BiosCall& read = firstRead(rig);
    EXPECT_EQ(read.unit, 0x90);  // drive went back to 0
    EXPECT_EQ(read.cylinder, 1);
    EXPECT_EQ(read.head, 1);
}

TEST(ParameterEntry, escChainsBackToTheEndOfTheProgram) {
    // Three RETURNs reach Sector; the ESCs go back through Head, Cilinder and FDno, and the fourth
    // ends the program before a sector is read.
    ViewerRig rig("\r\r\r\x1b\x1b\x1b\x1b");
    EXPECT_EQ(rig.run(), 0);
    EXPECT_TRUE(rig.disk.calls().empty());
    EXPECT_EQ(rig.console.keysRead(), 7u);
    EXPECT_EQ(rig.keys.installed, rig.keys.userTable);
    // The cursor stays shown after ESC in FDno.
    EXPECT_TRUE(rig.screen().cursor().visible);
}

TEST(ParameterEntry, typedTextNotAcceptedDisappearsAfterEsc) {
    ViewerRig rig("\r" "7" "\x1b");
    Snapshot back(rig, 3);
    rig.run();
    EXPECT_EQ(back.screen.utf8At(23, 1, 41), " FDno:0  Cilinder:01   Head:0   Sector:01");
}
