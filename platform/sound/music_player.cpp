/*
 * Turns music strings into samples and paces them against the platform's clock. play() reads the
 * notes, waits while kQueueNotes of them are unfinished, works out when the next one will end and
 * hands its samples to the output. The end times in ends_ are the sole measure of how full the
 * queue is; the output is not asked.
 */
#include "platform/sound/music_player.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

using std::chrono::milliseconds;

class SilentOutput : public AudioOutput {
  public:
    void queue(const std::vector<int16_t>&) override {}
};

}  // namespace

std::unique_ptr<AudioOutput> makeSilentOutput() {
    return std::make_unique<SilentOutput>();
}

MusicPlayer::MusicPlayer(Platform& platform, AudioOutput& output)
    : platform_(platform), output_(output) {}

// End times are pushed in rising order, so the loop can stop at the first one still ahead. A note
// that ends exactly at `now` counts as finished.
void MusicPlayer::dropFinished(milliseconds now) {
    while (!ends_.empty() && ends_.front() <= now) ends_.pop_front();
}

std::size_t MusicPlayer::queued() {
    dropFinished(platform_.monotonic());
    return ends_.size();
}

std::string MusicPlayer::play(std::string_view mml) {
    const std::vector<Note> notes = reader_.read(mml);
    std::vector<int16_t> samples;
    for (const Note& note : notes) {
        while (queued() >= kQueueNotes) {
            if (platform_.stopRequested()) return reader_.error();
            // Until the oldest note has finished; keys wait for the caller.
            const milliseconds left = ends_.front() - platform_.monotonic();
            // At least 1 ms, because the clock may have passed the oldest end since queued()
            // looked.
            platform_.wait(std::max(left, milliseconds(1)), Platform::WaitFor{false, false});
        }
        // A queue that ran dry starts again now, not where it stopped.
        const double now = double(platform_.monotonic().count());
        const double start = std::max(now, lastEndMs_);
        lastEndMs_ = start + note.lengthSeconds * 1000.0;
        // Rounded up so that a note is not dropped early; lastEndMs_ keeps the fraction, so the
        // rounding does not add up.
        ends_.push_back(milliseconds(static_cast<long long>(std::ceil(lastEndMs_))));
        samples.clear();
        wave_.render(note, samples);
        output_.queue(samples);
    }
    return reader_.error();
}

std::vector<int16_t> renderTune(const std::vector<std::string>& strings) {
    MmlReader reader;
    SquareWave wave;
    std::vector<int16_t> samples;
    for (const std::string& text : strings) {
        for (const Note& note : reader.read(text)) wave.render(note, samples);
    }
    return samples;
}

}  // namespace platform
