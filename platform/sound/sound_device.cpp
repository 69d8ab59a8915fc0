// The sound device through SDL2 audio; without SDL2 there is none.
#include "platform/quiet_stderr.h"
#include "platform/sound/music_player.h"

#if STATION_WITH_SDL2
#include <SDL.h>
#endif

namespace platform {

#if STATION_WITH_SDL2

namespace {

// Owns an open SDL device and one reference to the audio subsystem, and gives both up in its
// destructor.
class SdlAudioOutput : public AudioOutput {
  public:
    explicit SdlAudioOutput(SDL_AudioDeviceID device) : device_(device) {
        // SDL opens a device paused; without this the queued samples would not be heard.
        SDL_PauseAudioDevice(device_, 0);
    }
    ~SdlAudioOutput() override {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void queue(const std::vector<int16_t>& samples) override {
        if (!samples.empty())
            SDL_QueueAudio(device_, samples.data(), Uint32(samples.size() * sizeof(int16_t)));
    }

  private:
    SDL_AudioDeviceID device_;
};

}  // namespace

std::unique_ptr<AudioOutput> openSoundDevice(std::string& why) {
    QuietStandardError quiet;
    // Has to come before the initialisation, or SDL may catch SIGINT and SIGTERM itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = std::string("no sound: ") + SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = kSampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = 1024;
    // Passing no callback is what allows SDL_QueueAudio() later. With no changes allowed, SDL
    // converts for the hardware if need be, so the samples can stay as they are.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (device == 0) {
        why = std::string("no sound: ") + SDL_GetError();
        // SDL counts the subsystem's users, so a failed open has to give back its own reference;
        // after a success the SdlAudioOutput does it. The error text is fetched first, as later
        // SDL calls may replace it.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return std::make_unique<SdlAudioOutput>(device);
}

#else

std::unique_ptr<AudioOutput> openSoundDevice(std::string& why) {
    why = "no sound: this build has no sound support (SDL2 was not found when it was built)";
    return nullptr;
}

#endif

namespace {

// Opens the device at the first samples: setting a device up can take longer
// than drawing a whole screen, and the picture should not wait for it.
class DeviceAtFirstSound : public AudioOutput {
  public:
    void queue(const std::vector<int16_t>& samples) override {
        if (!tried_) {
            // Set before the attempt, so a failed open is not tried again at the next note; the
            // samples are then dropped.
            tried_ = true;
            std::string why;
            device_ = openSoundDevice(why);
        }
        if (device_) device_->queue(samples);
    }

  private:
    bool tried_ = false;
    std::unique_ptr<AudioOutput> device_;
};

}  // namespace

std::unique_ptr<AudioOutput> openSoundDeviceAtFirstSound() {
    return std::make_unique<DeviceAtFirstSound>();
}

}  // namespace platform
