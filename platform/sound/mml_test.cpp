/*
 * Checks the reader from text to notes. A table compares frequency, length and sounding time for
 * each construct, with a new reader per row so that no setting leaks into the next. The other
 * tests look at what remains in the reader: settings kept between strings, the error text after a
 * bad command, and the octave held at its limits.
 */
#include "platform/sound/mml.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Rounded to four decimals, which is why frequencies are compared to within 0.01 Hz.
constexpr double kC4 = 261.6256, kA4 = 440.0;

// A string that must be read without error, and exactly the notes it gives.
struct MmlCase {
    const char* mml;
    // Each note: frequency (0 = rest), length and sounding time in seconds.
    std::vector<Note> notes;
};

// Tempo 120: a quarter note is half a second.
const MmlCase kCases[] = {
    {"T120 A", {{kA4, 0.5, 0.4375}}},       // default L4, normal 7/8
    {"T120 L8 A", {{kA4, 0.25, 0.21875}}},  // L sets the default length
    {"T120 A2 A16", {{kA4, 1.0, 0.875}, {kA4, 0.125, 0.109375}}},
    {"T120 ML A", {{kA4, 0.5, 0.5}}},                              // legato
    {"T120 MS A", {{kA4, 0.5, 0.375}}},                            // staccato
    {"T120 ML A. A..", {{kA4, 0.75, 0.75}, {kA4, 0.875, 0.875}}},  // dots add halves
    {"T120 O4 C", {{kC4, 0.5, 0.4375}}},
    {"T120 O5 C", {{2 * kC4, 0.5, 0.4375}}},
    {"T120 O4 < C > > C", {{kC4 / 2, 0.5, 0.4375}, {2 * kC4, 0.5, 0.4375}}},
    {"T120 A+ A# B-", {{466.1638, 0.5, 0.4375}, {466.1638, 0.5, 0.4375}, {466.1638, 0.5, 0.4375}}},
    {"T120 O4 C- B+", {{246.9417, 0.5, 0.4375}, {2 * kC4, 0.5, 0.4375}}},  // leave the octave
    {"T120 P4 P8 R1 P4.", {{0, 0.5, 0}, {0, 0.25, 0}, {0, 2.0, 0}, {0, 0.75, 0}}},
    {"T120 N46 N0", {{kA4, 0.5, 0.4375}, {0, 0.5, 0}}},  // note numbers from O1 C = 1
    {"T180 L4 A", {{kA4, 1.0 / 3, 7.0 / 24}}},           // T is quarters a minute
    {"t120 l8 a", {{kA4, 0.25, 0.21875}}},               // case does not matter
    {"T 120  L 8 A\tMB", {{kA4, 0.25, 0.21875}}},        // nor do blanks
};

TEST(MmlReader, ReadsEachConstruct) {
    for (const MmlCase& c : kCases) {
        SCOPED_TRACE(c.mml);
        MmlReader reader;
        const std::vector<Note> notes = reader.read(c.mml);
        EXPECT_EQ(reader.error(), "");
        // An ASSERT, because the loop below indexes both lists with the same `i`.
        ASSERT_EQ(notes.size(), c.notes.size());
        for (std::size_t i = 0; i < notes.size(); ++i) {
            EXPECT_NEAR(notes[i].frequencyHz, c.notes[i].frequencyHz, 0.01) << "note " << i;
            // The times follow from simple divisions, so the tolerance only has to absorb
            // floating-point rounding.
            EXPECT_NEAR(notes[i].lengthSeconds, c.notes[i].lengthSeconds, 1e-9) << "note " << i;
            EXPECT_NEAR(notes[i].soundingSeconds, c.notes[i].soundingSeconds, 1e-9) << "note " << i;
        }
    }
}

// The first string has no notes, so everything checked on the later A comes from settings carried
// over: octave 3 gives 220 Hz, and 240 / 240 / 8 = 0.125 s, sounding in full because of `ML`.
TEST(MmlReader, SettingsCarryOverFromStringToString) {
    MmlReader reader;
    reader.read("O3 T240 L8 ML MB");
    EXPECT_EQ(reader.octave(), 3);
    EXPECT_EQ(reader.tempo(), 240);
    EXPECT_EQ(reader.defaultLength(), 8);
    EXPECT_TRUE(reader.background());
    const std::vector<Note> notes = reader.read("A");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NEAR(notes[0].frequencyHz, 220.0, 0.01);
    EXPECT_NEAR(notes[0].lengthSeconds, 0.125, 1e-9);
    EXPECT_NEAR(notes[0].soundingSeconds, 0.125, 1e-9);
}

// `notesKept` shows how much a bad command costs. In `A X B` both notes survive, while `A65 B`
// loses the A along with its length. In `O9 A` the setting is refused and the A still plays.
TEST(MmlReader, SkipsWhatItCannotReadAndSaysSo) {
    struct Bad {
        const char* mml;
        const char* error;
        std::size_t notesKept;
    };
    // The row with the long run of digits makes sure it is refused as a length instead of
    // overflowing.
    const Bad kBad[] = {
        {"A X B", "unknown command 'X'", 2}, {"O9 A", "octave 1-8", 1},
        {"L0 A", "length 1-64", 1},          {"T20 A", "tempo 32-255", 1},
        {"A65 B", "note length 1-64", 1},    {"L99999999999 A", "length 1-64", 1},
        {"MX A", "M must be followed", 1},   {"O", "octave 1-8", 0},
        {"N97", "note number 0-96", 0},
    };
    for (const Bad& c : kBad) {
        SCOPED_TRACE(c.mml);
        MmlReader reader;
        EXPECT_EQ(reader.read(c.mml).size(), c.notesKept);
        // Looks for part of the text only, as the position is appended to it.
        EXPECT_NE(reader.error().find(c.error), std::string::npos) << reader.error();
        // A refused `O` must leave the octave as it was, here at the initial 4.
        EXPECT_EQ(reader.octave(), 4);
    }
}

TEST(MmlReader, OctaveStepsStopAtTheEnds) {
    MmlReader reader;
    // The first string ends at the upper limit, so it proves nothing about the lower one; the
    // second string checks that by itself.
    reader.read("O1 <<< O8 >>>");
    EXPECT_EQ(reader.octave(), 8);
    reader.read("O1 <<<");
    EXPECT_EQ(reader.octave(), 1);
}

}  // namespace
}  // namespace platform
