// The music macro language of the machine's PLAY statement, as notes.
//
// A string is a run of commands, blanks between them carrying no meaning:
//
//   A-G [+|#|-] [n] [.]...  a note: + or # sharp, - flat; n its length
//                           (1 whole .. 64), else the default length; each
//                           dot adds half of what the last one added
//   P n [.]... , R n [.]... a pause (rest) of length n (default: L)
//   N n                     note number n (0 = rest, 1-96 = O1 C .. O8 B)
//   O n                     octave 1-8 (O4 A is 440 Hz)
//   < , >                   octave down, up
//   L n                     default length 1-64
//   T n                     tempo: quarter notes a minute, 32-255
//   ML, MN, MS              legato (notes sound their whole length),
//                           normal (7/8), staccato (3/4)
//   MB, MF                  background, foreground play (recorded, the
//                           player decides what it means)
//   V n                     volume: accepted and ignored (one beeper level)
//
// The settings (octave, tempo, length, articulation) carry over from one
// string to the next, as they do between PLAY statements.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Note {
    double frequencyHz = 0;  // 0 = a rest
    double lengthSeconds = 0;
    double soundingSeconds = 0;  // of lengthSeconds; the rest of it is silent
    bool operator==(const Note&) const = default;
};

class MmlReader {
  public:
    // The notes of one string. A command that cannot be read is skipped and
    // named in error(); what could be read is kept.
    std::vector<Note> read(std::string_view mml);
    // What the last read() could not make sense of, or "".
    const std::string& error() const { return error_; }

    int octave() const { return octave_; }
    int tempo() const { return tempo_; }
    int defaultLength() const { return length_; }
    bool background() const { return background_; }

  private:
    enum class Articulation { Legato, Normal, Staccato };
    // A note of `semitone` (0 = C .. 11 = B) in `octave`, or a rest when
    // `semitone` is negative.
    Note note(int octave, int semitone, int length, int dots) const;
    void fail(std::string_view what, std::size_t at);

    int octave_ = 4, tempo_ = 120, length_ = 4;
    Articulation articulation_ = Articulation::Normal;
    bool background_ = false;
    std::string error_;
};

// The frequency of note `semitone` (0 = C) of `octave`, equal temperament
// from O4 A = 440 Hz.
double noteFrequency(int octave, int semitone);

}  // namespace platform
