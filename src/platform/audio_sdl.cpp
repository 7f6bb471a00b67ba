// The wave output on SDL2: a thread of ours mixes one fragment of rate/64 frames at a time under
// the voices' lock and queues it on the device, keeping at most "fragments ahead" queued.
#include "platform/audio_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "base/log.h"
#include "platform/audio_mixer.h"
#include "platform/audio_output.h"

namespace {

constexpr int fragment_count = 64;
constexpr int wait_ms = 15;
constexpr int timeout_ms = 1000;

struct WaveOut {
  bool open;
  SDL_AudioDeviceID device;
  long long written;       // fragments since opening
  int ahead;               // fragments queued at most
  int fragment_frames;
  int fragment_bytes;      // frames x channels
  uint8_t* fragments;      // fragment_count of them
  int32_t* accumulators;
  SDL_mutex* lock;
  SDL_Thread* thread;
  std::atomic<bool> running;
  std::atomic<bool> stop_request;
  Mixer mixer;
};

WaveOut wave;

// Waits until the oldest of the queued fragments has been played: afterwards at most ahead - 1
// are queued. A device that stops taking data is reset every second.
void wait_for_room() {
  // The queue limit is (ahead - 1) whole fragments. For example, at 22050 Hz stereo with the
  // default 8 fragments ahead, a fragment is 688 bytes and the limit is 7 x 688 = 4816 bytes.
  const Uint32 limit = static_cast<Uint32>(wave.ahead - 1) * static_cast<Uint32>(wave.fragment_bytes);
  if (SDL_GetQueuedAudioSize(wave.device) <= limit) return;
  int waited = 0;
  do {
    // After a second without progress, the queue is emptied. The `continue` then reaches the loop
    // condition, which now ends the wait because nothing is queued. waited restarts, so a stall
    // that lasts is logged once per second.
    if (waited >= timeout_ms) {
      SDL_ClearQueuedAudio(wave.device);
      velk_log("Audio thread: Timeout on fragment %d\n", static_cast<int>(wave.written));
      waited = 0;
      continue;
    }
    SDL_Delay(wait_ms);
    waited += wait_ms;
  } while (SDL_GetQueuedAudioSize(wave.device) > limit && !wave.stop_request);
}

int audio_thread(void*) {
  velk_log("Audio thread begin\n");
  int b = 0;
  while (!wave.stop_request) {
    // written counts every fragment mixed since opening. It decides when priming ends and is the
    // number in the timeout log.
    wave.written++;
    uint8_t* fragment = wave.fragments + static_cast<size_t>(b) * static_cast<size_t>(wave.fragment_bytes);
    // The mix runs under the same lock as every wave_* voice call, so voice changes land between
    // fragments.
    SDL_LockMutex(wave.lock);
    wave.mixer.output = fragment;
    // The mixer writes this fragment into the ring slot b. After fragment_count fragments the same
    // slot is used again.
    mixer_mix(&wave.mixer, wave.fragment_frames);
    SDL_UnlockMutex(wave.lock);
    if (SDL_QueueAudio(wave.device, fragment, static_cast<Uint32>(wave.fragment_bytes)) != 0)
      velk_log("Audio thread: Write error\n");
    b = (b + 1) % fragment_count;
    // The first `ahead` fragments are queued back to back to fill the device. From then on, each
    // new fragment waits until one has played, which keeps about `ahead` fragments queued.
    if (wave.written >= wave.ahead) wait_for_room();
  }
  velk_log("Audio thread end\n");
  // stop_request is cleared last because that is the signal wave_close spins on before it joins
  // the thread.
  wave.running = false;
  wave.stop_request = false;
  return 0;
}

void release_wave() {
  // Undoes wave_open from whatever point it reached. Each member is checked or reset, so it serves
  // the failure paths of wave_open as well as a normal close.
  if (wave.lock) SDL_DestroyMutex(wave.lock);
  wave.lock = nullptr;
  if (wave.device) {
    SDL_ClearQueuedAudio(wave.device);
    SDL_CloseAudioDevice(wave.device);
  }
  wave.device = 0;
  free(wave.fragments);
  wave.fragments = nullptr;
  free(wave.accumulators);
  wave.accumulators = nullptr;
  // Pairs with the SDL_InitSubSystem call in wave_open.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  wave.open = false;
}

void wave_close(VelkAudioDevice*) {
  if (!wave.open) {
    velk_log("Can't close audio, not open\n");
    return;
  }
  velk_log("Closing audio\n");
  // thread is still null when wave_open failed before starting it. In that case only the resources
  // are released.
  if (wave.thread) {
    wave.stop_request = true;
    while (wave.stop_request) SDL_Delay(0);
    SDL_WaitThread(wave.thread, nullptr);
    wave.thread = nullptr;
  }
  release_wave();
}

SDL_AudioDeviceID open_device(int rate, int frames, SDL_AudioSpec* have) {
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_U8;
  want.channels = 2;
  // The device buffer size in frames is the smallest power of two at least `frames`, capped at
  // 4096. For example, 22050 Hz gives 344 frames, so samples becomes 512; 192000 Hz gives 3000
  // frames, so samples is capped at 4096.
  want.samples = 1;
  while (want.samples < frames && want.samples < 4096) want.samples = static_cast<Uint16>(want.samples * 2);
  // Mono or stereo as the device has it; anything else SDL converts from stereo.
  SDL_AudioDeviceID d = SDL_OpenAudioDevice(nullptr, 0, &want, have, SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  // The device is reopened with no allowed changes, so `have` matches `want`.
  if (d && have->channels != 1 && have->channels != 2) {
    SDL_CloseAudioDevice(d);
    d = SDL_OpenAudioDevice(nullptr, 0, &want, have, 0);
  }
  return d;
}

VelkAudioDevice* wave_open(VelkWindow*) {
  velk_log("Opening waveOut audio...\n");
  if (wave.open) {
    velk_log("Audio already open\n");
    return nullptr;
  }
  // The state is reset before anything can fail, so a new open never sees values left by an
  // earlier one.
  wave.written = 0;
  wave.thread = nullptr;
  wave.running = false;
  wave.stop_request = false;
  wave.mixer = Mixer{};
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    velk_log("No audio device\n");
    return nullptr;
  }
  const char* name = SDL_GetAudioDeviceName(0, 0);
  if (!name) name = SDL_GetCurrentAudioDriver();
  velk_log("Found a %s\n", name ? name : "sound device");
  const int voice_limit = mixer_voice_limit_option();
  const int rate = std::clamp(velk_option_int("sound-rate", 22050), 8000, 192000);
  // A fragment lasts 1/64 second, so 22050 >> 6 = 344 frames.
  const int frames = rate >> 6;
  const int mixahead = std::clamp(velk_option_int("sound-mixahead", 125), 0, 1000000);
  // The mixahead milliseconds become 1/64-second fragments: 125 * 64 / 1000 = 8. The clamp keeps 1
  // to 32 fragments, up to 500 ms. The log below converts back: 8 * 1000 / 64 = 125.
  wave.ahead = std::clamp(mixahead * 64 / 1000, 1, 32);
  velk_log("Waveout rate: %d\n", rate);
  velk_log("Waveout channels: %d\n", voice_limit);
  velk_log("Waveout mixahead: %d\n", wave.ahead * 1000 / 64);
  SDL_AudioSpec have{};
  wave.device = open_device(rate, frames, &have);
  if (!wave.device) {
    velk_log("Can't open waveOut\n");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  // open is set as soon as the device exists. This lets the failure paths below go through
  // wave_close, which does nothing unless open is true.
  wave.open = true;
  const bool stereo = have.channels == 2;
  const int channels = stereo ? 2 : 1;
  wave.fragment_frames = frames;
  // AUDIO_U8 stores one byte per sample. So 344 stereo frames take 688 bytes.
  wave.fragment_bytes = frames * channels;
  wave.fragments = static_cast<uint8_t*>(malloc(static_cast<size_t>(fragment_count) * static_cast<size_t>(wave.fragment_bytes)));
  if (!wave.fragments) {
    velk_log("GlobalAlloc() failed\n");
    wave_close(nullptr);
    return nullptr;
  }
  wave.accumulators = static_cast<int32_t*>(malloc(sizeof(int32_t) * static_cast<size_t>(frames * channels)));
  if (!wave.accumulators) {
    velk_log("malloc() failed\n");
    wave_close(nullptr);
    return nullptr;
  }
  wave.lock = SDL_CreateMutex();
  if (!wave.lock) {
    velk_log("Can't create mutex\n");
    wave_close(nullptr);
    return nullptr;
  }
  Mixer& m = wave.mixer;
  m.left = wave.accumulators;
  // The left accumulator takes the first `frames` ints. When stereo, the right one takes the next
  // `frames` ints, which is why the allocation is frames * channels.
  m.right = stereo ? wave.accumulators + frames : nullptr;
  m.output = wave.fragments;
  m.voice_limit = voice_limit;
  m.stereo = stereo;
  m.rate = rate;
  m.chunk = frames;
  // running is set before the thread exists because the thread may begin and end at once.
  wave.running = true;
  wave.thread = SDL_CreateThread(audio_thread, "velk audio", nullptr);
  if (!wave.thread) {
    wave.running = false;
    velk_log("Can't create thread\n");
    wave_close(nullptr);
    return nullptr;
  }
  // SDL opens devices paused, so playback starts only once the mixing thread is running.
  SDL_PauseAudioDevice(wave.device, 0);
  velk_log("Audio opened!\n");
  // The handle is the address of the single global state. wave_close and the voice calls ignore
  // their device argument.
  return reinterpret_cast<VelkAudioDevice*>(&wave);
}

// Readback is not offered. Opening it yields null, and update reports success without doing
// anything.
VelkAudioDevice* wave_open_readback(VelkWindow*, int, int) { return nullptr; }
bool wave_update(VelkAudioDevice*) { return true; }
const uint8_t* wave_readback(VelkAudioDevice*) { return nullptr; }

// Every voice operation runs whole under the lock, so the thread never mixes half a change.
struct Locked {
  Locked() { SDL_LockMutex(wave.lock); }
  ~Locked() { SDL_UnlockMutex(wave.lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

VelkVoice* wave_create(VelkAudioDevice*, int count, const uint8_t* samples, int source_rate) {
  Locked l;
  return soft_voice_create(&wave.mixer, count, samples, source_rate);
}
VelkVoice* wave_duplicate(VelkVoice* v) {
  Locked l;
  return soft_voice_duplicate(v);
}
void wave_release(VelkVoice* v) {
  Locked l;
  soft_voice_release(v);
}
bool wave_start(VelkVoice* v) {
  Locked l;
  return soft_voice_start(v);
}
bool wave_stop(VelkVoice* v) {
  Locked l;
  return soft_voice_stop(v);
}
bool wave_set_rate(VelkVoice* v, int rate) {
  Locked l;
  return soft_voice_set_rate(v, rate);
}
bool wave_set_volume(VelkVoice* v, int volume) {
  Locked l;
  return soft_voice_set_volume(v, volume);
}
bool wave_set_pan(VelkVoice* v, int pan) {
  Locked l;
  return soft_voice_set_pan(v, pan);
}
bool wave_set_loop(VelkVoice* v, bool loop) {
  Locked l;
  return soft_voice_set_loop(v, loop);
}
int wave_position(VelkVoice* v) {
  Locked l;
  return soft_voice_position(v);
}
bool wave_write(VelkVoice* v, int count, const uint8_t* bytes, int index) {
  Locked l;
  return soft_voice_write(v, count, bytes, index);
}

// This is a positional initializer, so the order follows the member order of AudioOutput.
const AudioOutput wave_table = {
    "waveout",     wave_open,     wave_open_readback, wave_close,    wave_update,
    wave_readback, wave_create,   wave_duplicate,     wave_release,  wave_start,
    wave_stop,     wave_set_rate, wave_set_volume,    wave_set_pan,  wave_set_loop,
    wave_position, wave_write,
};

}  // namespace

void velk_audio_sdl_install() { audio_register_wave_output(&wave_table); }
