/*
 * Feeds terminal input to KeyDecoder and compares the PC-98 key bytes that come out. Input goes in
 * through feed, timeOut stands for a pause, and finished keys are fetched with hasKey and takeKey,
 * so no test really waits. Editing keys give the bytes defined in a KeyDefinitionStore, which is
 * why the tests set one up first. The table of cases runs twice, with whole chunks and byte by
 * byte, and random input then checks the same independence from how reads are cut.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/function_keys.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/key_definition_store.h"

namespace {

// The store as it stands while the viewer runs: DEL gives BS, INS nothing.
KeyDefinitionStore viewerKeys() {
    KeyDefinitionStore store;
    KeyDefinitionTable table;
    // Reads the whole table first, so that the slots not touched below keep their defaults when it
    // is written back.
    store.read(table);
    std::fill_n(table.begin() + keySlot::ins, keySlot::editingSize, std::uint8_t{0});
    // Clears the whole slot before its one byte is set, so the definition ends at the zero after
    // 08.
    std::fill_n(table.begin() + keySlot::del, keySlot::editingSize, std::uint8_t{0});
    table[keySlot::del] = 0x08;
    store.write(table);
    return store;
}

// Takes the finished keys only. An escape still waiting for its next byte is not a key yet and
// stays in the decoder.
std::string drain(KeyDecoder& decoder) {
    std::string keys;
    while (decoder.hasKey()) keys.push_back(static_cast<char>(decoder.takeKey()));
    return keys;
}

// Each chunk arrives at once; a pause long enough for every time-out follows it.
std::string decode(const KeyDefinitionStore& store, const std::vector<std::string>& chunks) {
    // One decoder serves all chunks, so state can carry over a pause: E6 followed later by BC A2
    // still gives one kanji. An open escape does not carry over: ESC, pause, [A gives three
    // separate keys.
    KeyDecoder decoder(store);
    for (const std::string& chunk : chunks) {
        decoder.feed(chunk);
        decoder.timeOut();
    }
    return drain(decoder);
}

struct DecodeCase {
    const char* name;
    std::vector<std::string> chunks;
    std::string keys;
};

// The test framework finds this by the argument's namespace and prints the case's name on a
// failure, so it must stay beside DecodeCase.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

}  // namespace

TEST_P(Decoding, givesThePc98Keys) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(decode(viewerKeys(), c.chunks), c.keys);
}

TEST_P(Decoding, givesTheSameKeysWhenEveryByteArrivesAlone) {
    // Bytes of one chunk come too close together for any time-out.
    const DecodeCase& c = GetParam();
    const KeyDefinitionStore store = viewerKeys();
    KeyDecoder decoder(store);
    for (const std::string& chunk : c.chunks) {
        for (const char byte : chunk) decoder.feed(static_cast<std::uint8_t>(byte));
        // The time-out comes after the chunk and not after each byte, so an ESC in the middle is
        // settled by the byte that follows it.
        decoder.timeOut();
    }
    EXPECT_EQ(drain(decoder), c.keys);
}

// Many cases end in x to show that the decoder is back to plain keys after a sequence that gives
// nothing. Literals are split where a hex digit follows an escape, as in "\xb1" "A", because \x
// takes in every hex digit after it. The control key case gives its length, 4, since a plain
// literal would end at the zero byte.
INSTANTIATE_TEST_SUITE_P(
    KeyDecoder, Decoding,
    ::testing::Values(
        DecodeCase{"arrows, CSI form", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, "\x0b\x0a\x0c\x08"},
        DecodeCase{"arrows, SS3 form", {"\x1bOA\x1bOB\x1bOC\x1bOD"}, "\x0b\x0a\x0c\x08"},
        DecodeCase{"backspace either way", {"\x7f\x08"}, "\x08\x08"},
        DecodeCase{"enter either way", {"\r\n"}, "\r\r"},
        DecodeCase{"delete gives the DEL definition", {"\x1b[3~"}, "\x08"},
        DecodeCase{"insert gives the INS definition: nothing", {"\x1b[2~" "a"}, "a"},
        DecodeCase{"lone escape after the time-out", {"\x1b"}, "\x1b"},
        DecodeCase{"escape, then a late bracket", {"\x1b", "[A"}, "\x1b[A"},
        DecodeCase{"two escapes in a row", {"\x1b\x1b"}, "\x1b\x1b"},
        DecodeCase{"escape then enter at once", {"\x1b\r"}, "\x1b\r"},
        DecodeCase{"function keys", {"\x1bOP\x1bOS\x1b[15~\x1b[24~" "x"}, "x"},
        DecodeCase{"linux console function keys", {"\x1b[[A\x1b[[E" "x"}, "x"},
        DecodeCase{"modified arrows and keys", {"\x1b[1;5A\x1b[1;2D\x1b[3;5~\x1bO2P\x1b[2;3~" "x"}, "x"},
        DecodeCase{"home end page keys", {"\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[5~\x1b[6~" "x"}, "x"},
        DecodeCase{"rxvt forms", {"\x1b[2$\x1b[3^\x1b[7~\x1b[a\x1bOa\x1b[2@" "x"}, "x"},
        // Only ESC [ and ESC O open a sequence: ESC and a key at once are both keys.
        DecodeCase{"escape then Y at once", {"\x1bY"}, "\x1bY"},
        DecodeCase{"escape then a key at once", {"\x1bq\x1b\x7f\x1bN\x1b" "0x"}, "\x1bq\x1b\x08\x1b" "N\x1b" "0x"},
        DecodeCase{"escape then an arrow at once", {"\x1b\x1b[A\x1b\x1bOB" "x"}, "\x1b\x0b\x1b\x0a" "x"},
        DecodeCase{"three escapes at once", {"\x1b\x1b\x1b"}, "\x1b\x1b\x1b"},
        DecodeCase{"escape then kanji at once", {"\x1b漢"}, "\x1b\x8a\xbf"},
        DecodeCase{"x10 mouse report", {"\x1b[M !!\x1b[M\xff\xa0\x80" "x"}, "x"},
        DecodeCase{"sgr mouse report", {"\x1b[<0;12;5M\x1b[<0;12;5m" "x"}, "x"},
        DecodeCase{"focus and paste marks", {"\x1b[I\x1b[O\x1b[200~" "x"}, "x"},
        DecodeCase{"sequence never finished", {"\x1b[1;", "x"}, "x"},
        DecodeCase{"long sequence", {"\x1b[1;2;3;4;5;6;7;8;9;10A" "x"}, "x"},
        DecodeCase{"control byte ends a sequence", {"\x1b[1\r"}, "\r"},
        DecodeCase{"control keys as their byte", {std::string("\x03\x1a\x09\x00", 4)}, std::string("\x03\x1a\x09\x00", 4)},
        DecodeCase{"kanji and kana as CP932", {"漢字ｱA"}, "\x8a\xbf\x8e\x9a\xb1" "A"},
        DecodeCase{"yen sign", {"¥"}, "\x5c"},
        DecodeCase{"characters CP932 lacks", {"é😀" "x"}, "x"},
        DecodeCase{"character cut by escape", {"\xe6\x1b[A"}, "\x0b"},
        DecodeCase{"character across reads", {"\xe6", "\xbc\xa2"}, "\x8a\xbf"},
        DecodeCase{"broken utf8", {"\xff\xc0\xaf\x80" "x"}, "x"}));

TEST(KeyDecoder, deliversEveryByteOfADefinitionInTurn) {
    KeyDefinitionStore store;
    // The defaults: INS is ESC P, DEL is DEL.
    EXPECT_EQ(decode(store, {"\x1b[2~\x1b[3~"}), "\x1bP\x7f");

    KeyDefinitionTable table;
    store.read(table);
    // Five bytes are the longest definition an editing slot gives. The literal is split so that c
    // and d are not read as part of the \x1b escape.
    const std::string five = "ab\x1b" "cd";
    std::copy(five.begin(), five.end(), table.begin() + keySlot::del);
    store.write(table);
    KeyDecoder decoder(store);
    decoder.feed("\x1b[3~Z");
    std::string keys;
    while (decoder.hasKey()) keys.push_back(static_cast<char>(decoder.takeKey()));
    // Definition bytes are keys as they are, ESC included; nothing waits for a time-out.
    EXPECT_EQ(keys, five + "Z");
    // The ESC inside the definition has not opened a sequence; otherwise a wait would be due here.
    EXPECT_EQ(decoder.waitMilliseconds(), -1);
}

// Follows one arrow key byte by byte: ESC asks for the escape wait, [ changes it to the sequence
// wait, and A completes the key, after which no wait is asked for (-1).
TEST(KeyDecoder, asksForATimeOutOnlyWhileAnEscapeIsOpen) {
    const KeyDefinitionStore store;
    KeyDecoder decoder(store);
    EXPECT_EQ(decoder.waitMilliseconds(), -1);
    decoder.feed(0x1b);
    EXPECT_EQ(decoder.waitMilliseconds(), KeyDecoder::escapeWaitMilliseconds);
    // An ESC may be a key or the start of a sequence, so it is held back until the next byte or
    // the time-out decides.
    EXPECT_FALSE(decoder.hasKey());
    decoder.feed('[');
    EXPECT_EQ(decoder.waitMilliseconds(), KeyDecoder::sequenceWaitMilliseconds);
    decoder.feed('A');
    EXPECT_EQ(decoder.waitMilliseconds(), -1);
    // Half a UTF-8 character waits for the rest however long it takes.
    decoder.feed(0xe6);
    EXPECT_EQ(decoder.waitMilliseconds(), -1);
    // Only the up arrow's 0B comes out; the lone E6 has given no key.
    EXPECT_EQ(drain(decoder), "\x0b");
}

TEST(KeyDecoder, survivesRandomInputAndCutsChangeNothing) {
    const KeyDefinitionStore store = viewerKeys();
    // A fixed seed gives the same inputs on each run, so a failing round number can be reproduced.
    std::mt19937 random(20240501);
    // Bytes that make sequences likely.
    const std::string alphabet = "\x1b\x1b\x1b[[O;0123~ABCDM$^\r\x7f\xe6\xbc\xa2\xff\x80q";
    for (int round = 0; round < 300; ++round) {
        std::string input;
        const int length = static_cast<int>(random() % 200);
        for (int i = 0; i < length; ++i) {
            // One byte in four may have any value; the others come from the alphabet, where ESC
            // and [ are repeated to come up more often.
            input.push_back(random() % 4 == 0 ? static_cast<char>(random() % 256)
                                              : alphabet[random() % alphabet.size()]);
        }
        KeyDecoder whole(store);
        whole.feed(input);
        KeyDecoder pieces(store);
        std::size_t at = 0;
        while (at < input.size()) {
            const std::size_t size = 1 + random() % 7;
            // Pieces are 1 to 7 bytes long. substr shortens the last one, and at may then pass the
            // end, which stops the loop.
            pieces.feed(std::string_view(input).substr(at, size));
            at += size;
        }
        // Compared before any time-out, since a cut without a pause must not change the keys.
        ASSERT_EQ(drain(pieces), drain(whole)) << "round " << round;
        whole.timeOut();
        // Whatever the input was, one time-out must close the open sequence.
        EXPECT_EQ(whole.waitMilliseconds(), -1);
    }
}
