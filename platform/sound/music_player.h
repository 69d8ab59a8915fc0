// The machine's background music: strings of the music macro language
// queued on a note queue of fixed size and played while the program goes on.
//
// play() returns as soon as the string's notes are queued; only while the
// queue is full does it wait (through Platform::wait, taking no keys), as the
// machine's PLAY does in background mode. The queue's timeline follows the
// platform's clock, so on a fake clock the player keeps time without a sound
// device. Samples go to an AudioOutput: a sound device, or nowhere.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/sound/mml.h"
#include "platform/sound/square_wave.h"

namespace platform {

class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    // Plays the samples (16-bit mono at kSampleRate) after what is queued.
    virtual void queue(const std::vector<int16_t>& samples) = 0;
};

// An output that drops everything: no sound device, or tests.
std::unique_ptr<AudioOutput> makeSilentOutput();
// The machine's sound device, or nothing when there is none (or the program
// was built without sound support); `why` then says why.
std::unique_ptr<AudioOutput> openSoundDevice(std::string& why);
// The sound device, opened when the first samples come (silent when there is
// none), so that what is drawn before them does not wait for its set-up.
std::unique_ptr<AudioOutput> openSoundDeviceAtFirstSound();

class MusicPlayer {
  public:
    // Notes the queue holds, as the machine's background buffer did.
    static constexpr std::size_t kQueueNotes = 32;

    MusicPlayer(Platform& platform, AudioOutput& output);

    // Queues the notes of `mml`, waiting while the queue is full (a request
    // to stop the program ends the waiting, and the rest of the string is
    // dropped). Settings carry over from string to string. Returns what could
    // not be read, or "".
    std::string play(std::string_view mml);
    // Notes queued and not yet finished.
    std::size_t queued();

  private:
    void dropFinished(std::chrono::milliseconds now);

    Platform& platform_;
    AudioOutput& output_;
    MmlReader reader_;
    SquareWave wave_;
    std::deque<std::chrono::milliseconds> ends_;  // when each queued note ends
    double lastEndMs_ = 0;
};

// The samples of a run of strings read in order (settings carried over), as
// the player would play them back to back.
std::vector<int16_t> renderTune(const std::vector<std::string>& strings);

}  // namespace platform
