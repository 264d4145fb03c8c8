/*
 * Drives commandKey with scripted keys through a ViewerRig and checks the state it leaves. A rig
 * gets its whole key script when it is made, and the test adjusts the state before the call. A
 * return of 0 goes on and 1 ends. askParametersFirst is 1 in a new state, so tests of a plain
 * command key clear it first; otherwise the call would open parameter entry.
 */
#include <gtest/gtest.h>

#include "app/command_key.h"
#include "doubles/sjis.h"
#include "doubles/viewer_rig.h"

namespace {

struct StepCase {
    int cylinder, sector;
    char key;
    int wantCylinder, wantSector;
};

class Stepping : public ::testing::TestWithParam<StepCase> {};

}  // namespace

TEST_P(Stepping, wrapsAtTheEdgesOfTheDisk) {
    const StepCase& c = GetParam();
    // Both heads are tried because a step must leave head and drive as they are, even when it
    // wraps.
    for (int head = 0; head < 2; ++head) {
        ViewerRig rig(std::string(1, c.key));
        rig.viewer.state.askParametersFirst = 0;
        rig.viewer.state.cylinder = static_cast<std::uint16_t>(c.cylinder);
        rig.viewer.state.sector = static_cast<std::uint16_t>(c.sector);
        rig.viewer.state.head = static_cast<std::uint16_t>(head);
        EXPECT_EQ(commandKey(rig.viewer), 0);
        EXPECT_EQ(rig.viewer.state.cylinder, c.wantCylinder);
        EXPECT_EQ(rig.viewer.state.sector, c.wantSector);
        EXPECT_EQ(rig.viewer.state.head, head);
        EXPECT_EQ(rig.viewer.state.drive, 0);
    }
}

// 0x0A and 0x0D step a sector forward, 0x0B a sector back, 0x0C a cylinder forward and 0x08 a
// cylinder back. Sector steps carry over: 5/26 goes forward to 6/1, and 5/1 goes back to 4/26.
// Cylinder steps keep the sector: 76/7 goes forward to 0/7.
INSTANTIATE_TEST_SUITE_P(Keys, Stepping, ::testing::Values(
    StepCase{76, 26, '\x0a', 0, 1}, StepCase{76, 26, '\x0d', 0, 1},
    StepCase{0, 1, '\x0b', 0, 26},
    StepCase{5, 26, '\x0d', 6, 1}, StepCase{5, 1, '\x0b', 4, 26},
    StepCase{5, 10, '\x0a', 5, 11}, StepCase{5, 10, '\x0b', 5, 9},
    StepCase{0, 7, '\x08', 76, 7}, StepCase{76, 7, '\x0c', 0, 7},
    StepCase{40, 3, '\x0c', 41, 3}, StepCase{40, 3, '\x08', 39, 3},
    StepCase{0, 26, '\x0a', 1, 1}, StepCase{1, 1, '\x0b', 0, 26}));

TEST(CommandKey, changesStateAsEachKeySays) {
    struct Case {
        char key;
        void (*check)(const ViewerState&);
    };
    const Case cases[] = {
        {'X', [](const ViewerState& s) { EXPECT_EQ(s.codeMode, 2); }},
        {'x', [](const ViewerState& s) { EXPECT_EQ(s.codeMode, 2); }},
        {'J', [](const ViewerState& s) { EXPECT_EQ(s.copyRequested, 1); }},
        {'j', [](const ViewerState& s) { EXPECT_EQ(s.copyRequested, 1); }},
        {'M', [](const ViewerState& s) { EXPECT_EQ(s.modifyRequested, 1); EXPECT_EQ(s.codeMode, 1); }},
        {'m', [](const ViewerState& s) { EXPECT_EQ(s.modifyRequested, 1); EXPECT_EQ(s.codeMode, 1); }},
        {'1', [](const ViewerState& s) { EXPECT_EQ(s.head, 1); }},
        {'Y', [](const ViewerState& s) { EXPECT_EQ(s.memoryState, 1); EXPECT_EQ(s.copyRequested, 0); }},
        {'y', [](const ViewerState& s) { EXPECT_EQ(s.memoryState, 1); EXPECT_EQ(s.copyRequested, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("key ") + c.key);
        ViewerRig rig(std::string(1, c.key));
        rig.viewer.state.askParametersFirst = 0;
        rig.viewer.state.codeMode = 1;
        // Y must clear the flag and J must set it, so each starts from the opposite value;
        // otherwise a key without effect would pass.
        rig.viewer.state.copyRequested = c.key == 'Y' || c.key == 'y' ? 1 : 0;
        // A mark that Y must copy from n52View to memoryBuffer.
        rig.viewer.views.n52View[0] = 0x5A;
        EXPECT_EQ(commandKey(rig.viewer), 0);
        c.check(rig.viewer.state);
        if (c.key == 'Y' || c.key == 'y') {
            EXPECT_EQ(rig.viewer.memory.memoryBuffer[0], 0x5A);
        }
    }
    // The 0 key needs a rig of its own with head at 1, since head starts at 0 and the check would
    // prove nothing.
    ViewerRig zero("0");
    zero.viewer.state.askParametersFirst = 0;
    zero.viewer.state.head = 1;
    EXPECT_EQ(commandKey(zero.viewer), 0);
    EXPECT_EQ(zero.viewer.state.head, 0);
}

TEST(CommandKey, xCyclesThroughTheFourCodesAndBack) {
    ViewerRig rig("XXXX");
    rig.viewer.state.askParametersFirst = 0;
    // A new state starts at code 1, and one rig serves the four calls, each reading one X.
    const std::uint16_t expected[] = {2, 3, 0, 1};
    for (std::uint16_t want : expected) {
        EXPECT_EQ(commandKey(rig.viewer), 0);
        EXPECT_EQ(rig.viewer.state.codeMode, want);
    }
}

TEST(CommandKey, escEndsAndAnyOtherKeyOpensParameterEntryAtCilinder) {
    ViewerRig esc("\x1b");
    esc.viewer.state.askParametersFirst = 0;
    EXPECT_EQ(commandKey(esc.viewer), 1);
    EXPECT_TRUE(esc.console.output().empty());

    for (char key : std::string("2 9Qq?\x01")) {
        SCOPED_TRACE(int(key));
        // Three RETURNs accept Cilinder, Head and Sector: FDno is not offered again.
        ViewerRig rig(std::string(1, key) + "\r\r\r");
        rig.viewer.state.askParametersFirst = 0;
        rig.viewer.state.cylinder = 9;
        EXPECT_EQ(commandKey(rig.viewer), 0);
        EXPECT_EQ(rig.console.keysRead(), 4u);
        EXPECT_EQ(rig.viewer.state.cylinder, 9);
        EXPECT_EQ(rig.screen().utf8At(23, 1, 20), " FDno:0  Cilinder:09");
        EXPECT_FALSE(rig.screen().cursor().visible);
    }
}

TEST(CommandKey, firstCallReadsNoKeyAndOpensFdno) {
    ViewerRig rig("3\r\r\r\r");
    EXPECT_EQ(commandKey(rig.viewer), 0);
    EXPECT_EQ(rig.viewer.state.drive, 3);
    EXPECT_EQ(rig.viewer.state.askParametersFirst, 0);
    // The 3 and a RETURN settle FDno, and one RETURN each accepts the other three fields.
    EXPECT_EQ(rig.console.keysRead(), 5u);
}

TEST(CommandKey, everyCommandIsFollowedByAFreshRead) {
    for (char key : std::string("XPYJMx01\x0a")) {
        SCOPED_TRACE(int(key));
        // Four RETURNs answer the first parameter entry, so key is the first real command. One
        // read follows the entry and one follows the key, which makes two; none of these keys may
        // cause a write.
        ViewerRig rig(std::string("\r\r\r\r") + key);
        EXPECT_EQ(rig.run(), 0);
        EXPECT_EQ(rig.disk.countOperation(biosOperation::readData), 2);
        EXPECT_EQ(rig.disk.countOperation(biosOperation::writeData) + rig.disk.countOperation(biosOperation::writeDeletedData), 0);
    }
}
