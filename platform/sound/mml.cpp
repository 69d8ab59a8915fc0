/*
 * Turns a PLAY string into notes with a frequency, a length and a sounding time. `MmlReader::read`
 * takes one command letter at a time from a `Cursor`, which hides blanks and letter case, then
 * reads the number or dots that belong to it. Setting commands change members that later notes,
 * and later calls, start from; notes and rests go through `note`, which works out the times. A
 * command that cannot be read is passed to `fail`, and reading goes on with the next one.
 */
#include "platform/sound/mml.h"

#include <cctype>
#include <cmath>
#include <optional>

namespace platform {

namespace {

// Semitones of the letters A-G above C.
constexpr int kLetterSemitone[7] = {9, 11, 0, 2, 4, 5, 7};

// A forward-only position in the text. Each look at a character skips blanks first, so callers
// need not deal with them. It holds a view, so the text must outlive it.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}
    void skipBlanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    }
    bool atEnd() {
        skipBlanks();
        return pos_ >= text_.size();
    }
    // At the end this gives '\0', which matches no command, accidental or dot.
    char peek() {
        skipBlanks();
        return pos_ < text_.size() ? char(std::toupper(static_cast<unsigned char>(text_[pos_])))
                                   : '\0';
    }
    // Does not move past the end, so `pos_` stays within the text.
    char take() {
        char c = peek();
        if (pos_ < text_.size()) ++pos_;
        return c;
    }
    // A number of at most four digits (longer runs are read whole and give
    // a value no command accepts).
    std::optional<int> number() {
        skipBlanks();
        int value = 0, digits = 0;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            // Stopping after five digits keeps `value` from overflowing however long the run is.
            // The remaining digits are still consumed, or they would be read as commands.
            if (digits < 5) value = value * 10 + (text_[pos_] - '0');
            ++digits;
            ++pos_;
        }
        // No digits is different from 0: a note then uses the default length, while `O` or `T`
        // reports an error.
        if (digits == 0) return std::nullopt;
        return digits > 4 ? 99999 : value;
    }
    int dots() {
        int count = 0;
        while (peek() == '.') {
            take();
            ++count;
        }
        return count;
    }
    std::size_t position() const { return pos_; }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

double noteFrequency(int octave, int semitone) {
    // Semitones away from A in octave 4, which is semitone 9. C in octave 4 gives -9, and 440 *
    // 2^(-9/12) is about 261.63 Hz.
    const int fromA4 = (octave - 4) * 12 + semitone - 9;
    return 440.0 * std::pow(2.0, fromA4 / 12.0);
}

// Works out one note from the current tempo and articulation. `length` is a divisor and must not
// be 0; `read` admits 1 to 64.
Note MmlReader::note(int octave, int semitone, int length, int dots) const {
    // A whole note is four beats of the tempo.
    double seconds = 240.0 / tempo_ / length;
    // At tempo 120 a quarter is 240 / 120 / 4 = 0.5 s. Two dots add 0.25 and then 0.125, giving
    // 0.875 s.
    for (double added = seconds / 2; dots > 0; --dots, added /= 2) seconds += added;
    Note n;
    n.lengthSeconds = seconds;
    // A rest keeps its length, while its frequency and sounding time stay 0.
    if (semitone >= 0) {
        n.frequencyHz = noteFrequency(octave, semitone);
        const double share = articulation_ == Articulation::Legato   ? 1.0
                             : articulation_ == Articulation::Normal ? 7.0 / 8.0
                                                                     : 3.0 / 4.0;
        n.soundingSeconds = seconds * share;
    }
    return n;
}

void MmlReader::fail(std::string_view what, std::size_t at) {
    // The first problem is kept; later ones in the same string are dropped, as they may merely
    // follow from it.
    if (error_.empty()) error_ = std::string(what) + " at " + std::to_string(at);
}

// The error starts afresh with each call, but octave, tempo, length and articulation do not.
std::vector<Note> MmlReader::read(std::string_view mml) {
    error_.clear();
    std::vector<Note> notes;
    Cursor in(mml);
    // A missing number fails just like one out of range. The position reported is the one after
    // the number.
    auto inRange = [&](std::optional<int> value, int low, int high, std::string_view what) {
        if (value && *value >= low && *value <= high) return true;
        fail(what, in.position());
        return false;
    };
    while (!in.atEnd()) {
        // Takes at least one character on each pass, so the loop ends even on text it cannot read.
        const char command = in.take();
        if (command >= 'A' && command <= 'G') {
            int semitone = kLetterSemitone[command - 'A'];
            const char accidental = in.peek();
            if (accidental == '+' || accidental == '#') {
                in.take();
                ++semitone;
            } else if (accidental == '-') {
                in.take();
                --semitone;
            }
            int length = length_;
            if (std::optional<int> given = in.number()) {
                // Drops this note only; the default length is untouched.
                if (!inRange(given, 1, 64, "note length 1-64")) continue;
                length = *given;
            }
            // C- and B+ leave the octave, as on the machine; beyond O1 and
            // O8 there is nothing to sound.
            int octave = octave_;
            // C- in octave 4 is semitone -1, which becomes 11 in octave 3. The octave is a local
            // copy, so the notes that follow stay where they were.
            if (semitone < 0) {
                semitone += 12;
                --octave;
            } else if (semitone > 11) {
                semitone -= 12;
                ++octave;
            }
            // Turned into a rest rather than dropped, so the timing of the tune is kept.
            if (octave < 1 || octave > 8) semitone = -1;
            notes.push_back(note(octave, semitone, length, in.dots()));
        } else if (command == 'P' || command == 'R') {
            int length = length_;
            if (std::optional<int> given = in.number()) {
                if (!inRange(given, 1, 64, "pause length 1-64")) continue;
                length = *given;
            }
            notes.push_back(note(octave_, -1, length, in.dots()));
        } else if (command == 'N') {
            std::optional<int> number = in.number();
            if (!inRange(number, 0, 96, "note number 0-96")) continue;
            // Read before the choice below, so that the dots are consumed for a rest as well.
            const int dots = in.dots();
            if (*number == 0) {
                notes.push_back(note(octave_, -1, length_, dots));
            } else {
                // Note 46 gives 45 / 12 = 3 and remainder 9: octave 4, A. Note 96 gives octave 8,
                // semitone 11.
                notes.push_back(note(1 + (*number - 1) / 12, (*number - 1) % 12, length_, dots));
            }
        } else if (command == 'O') {
            std::optional<int> value = in.number();
            if (inRange(value, 1, 8, "octave 1-8")) octave_ = *value;
        } else if (command == '<') {
            // At either end a step is ignored without an error.
            if (octave_ > 1) --octave_;
        } else if (command == '>') {
            if (octave_ < 8) ++octave_;
        } else if (command == 'L') {
            std::optional<int> value = in.number();
            if (inRange(value, 1, 64, "length 1-64")) length_ = *value;
        } else if (command == 'T') {
            std::optional<int> value = in.number();
            if (inRange(value, 32, 255, "tempo 32-255")) tempo_ = *value;
        } else if (command == 'V') {
            std::optional<int> value = in.number();
            // The result does not matter, but the number has to be consumed and a bad one
            // reported.
            inRange(value, 0, 15, "volume 0-15");
        } else if (command == 'M') {
            // The letter is consumed even when it is unknown, so `MX A` reports one problem and
            // still plays the A.
            const char mode = in.take();
            if (mode == 'L')
                articulation_ = Articulation::Legato;
            else if (mode == 'N')
                articulation_ = Articulation::Normal;
            else if (mode == 'S')
                articulation_ = Articulation::Staccato;
            else if (mode == 'B')
                background_ = true;
            else if (mode == 'F')
                background_ = false;
            else
                fail("M must be followed by L, N, S, B or F", in.position());
        } else {
            // The letter appears in upper case here, because `take` has already converted it.
            fail(std::string("unknown command '") + command + "'", in.position());
        }
    }
    return notes;
}

}  // namespace platform
