// The audio output kinds behind one table of operations: the choice at open time, the readback
// output (the mixer without a device), and the platform-mixed kind, which Linux does not offer.
#include "platform/audio.h"

#include <cstdlib>

#include "base/log.h"
#include "platform/audio_mixer.h"
#include "platform/audio_output.h"

namespace {

// The output table that every velk_ call dispatches through. It is null while nothing is open, and
// both open paths refuse to open while it is set.
const AudioOutput* current = nullptr;
// The handle returned by the current output's open; it is set and cleared together with current.
VelkAudioDevice* current_device = nullptr;
// Stays null until audio_register_wave_output sets it. audio_output_valid rejects null, so an
// unregistered wave kind is skipped at open.
const AudioOutput* wave_output = nullptr;

// The platform-mixed kind: no platform here mixes voices for us, so its open fails and the
// choice falls through to the mixing thread. It never has a voice.
VelkAudioDevice* none_open(VelkWindow*) { return nullptr; }
VelkAudioDevice* none_open_readback(VelkWindow*, int, int) { return nullptr; }
void none_close(VelkAudioDevice*) {}
// Reports success, so an update through this kind never signals a failure.
bool none_update(VelkAudioDevice*) { return true; }
const uint8_t* none_readback(VelkAudioDevice*) { return nullptr; }
VelkVoice* none_create(VelkAudioDevice*, int, const uint8_t*, int) { return nullptr; }
VelkVoice* none_duplicate(VelkVoice*) { return nullptr; }
void none_release(VelkVoice*) {}
bool none_voice(VelkVoice*) { return false; }
bool none_voice_int(VelkVoice*, int) { return false; }
bool none_voice_bool(VelkVoice*, bool) { return false; }
int none_position(VelkVoice*) { return 0; }
bool none_write(VelkVoice*, int, const uint8_t*, int) { return false; }

// The fields follow AudioOutput's order: none_voice fills both start and stop, and none_voice_int
// fills rate, volume and pan. Every slot is filled, so audio_output_valid accepts the table and
// velk_audio_open reaches its open, which returns null.
const AudioOutput platform_mixed = {
    "dsnd",         none_open,      none_open_readback, none_close,     none_update,
    none_readback,  none_create,    none_duplicate,     none_release,   none_voice,
    none_voice,     none_voice_int, none_voice_int,     none_voice_int, none_voice_bool,
    none_position,  none_write,
};

// The readback output: one block holds both accumulators and the output buffer.
struct Readback {
  // Its left, right and output pointers all point into block.
  Mixer mixer;
  // The single allocation that close frees, apart from the Readback itself.
  void* block;
};

VelkAudioDevice* readback_open_readback(VelkWindow*, int rate, int chunk_frames) {
  velk_log("Opening readback audio...\n");
  if (rate < 1 || chunk_frames < 1) return nullptr;
  // calloc zeroes the Mixer fields that are not set below.
  Readback* rb = static_cast<Readback*>(calloc(1, sizeof(Readback)));
  // Ten bytes per frame: a 4-byte left and a 4-byte right accumulator, plus two output bytes. For
  // 512 frames that is 5120 bytes: left at 0..2047, right at 2048..4095, output at 4096..5119.
  void* block = malloc(static_cast<size_t>(chunk_frames) * 10);
  if (!rb || !block) {
    free(rb);
    free(block);
    velk_log("Malloc failed\n");
    return nullptr;
  }
  rb->block = block;
  Mixer& m = rb->mixer;
  m.left = static_cast<int32_t*>(block);
  m.right = m.left + chunk_frames;
  m.output = reinterpret_cast<uint8_t*>(m.right + chunk_frames);
  // A negative option comes back as 0, which leaves every voice mixed silently.
  m.voice_limit = mixer_voice_limit_option();
  // Always stereo, so voices made here get voice_stereo and link their right node.
  m.stereo = true;
  m.rate = rate;
  m.chunk = chunk_frames;
  velk_log("Audio opened!\n");
  return reinterpret_cast<VelkAudioDevice*>(rb);
}

void readback_close(VelkAudioDevice* device) {
  Readback* rb = reinterpret_cast<Readback*>(device);
  if (!rb) return;
  free(rb->block);
  free(rb);
}

// Each call mixes one whole chunk into the same buffer, so the previous result is overwritten.
const uint8_t* readback_readback(VelkAudioDevice* device) {
  Readback* rb = reinterpret_cast<Readback*>(device);
  if (!rb) return nullptr;
  mixer_mix(&rb->mixer, rb->mixer.chunk);
  return rb->mixer.output;
}

// Voices are resampled to the rate given at open time, because the mixer's rate is fixed there.
VelkVoice* readback_create(VelkAudioDevice* device, int count, const uint8_t* samples, int source_rate) {
  Readback* rb = reinterpret_cast<Readback*>(device);
  return rb ? soft_voice_create(&rb->mixer, count, samples, source_rate) : nullptr;
}

// soft_voice_position takes a const pointer, which does not match the table's slot type, so this
// wrapper forwards to it.
int readback_position(VelkVoice* v) { return soft_voice_position(v); }

// open is none_open, so velk_audio_open can never make this kind current. update is none_update
// because mixing happens in readback.
const AudioOutput readback = {
    "readback",          none_open,             readback_open_readback, readback_close,
    none_update,         readback_readback,     readback_create,        soft_voice_duplicate,
    soft_voice_release,  soft_voice_start,      soft_voice_stop,        soft_voice_set_rate,
    soft_voice_set_volume, soft_voice_set_pan,  soft_voice_set_loop,    readback_position,
    soft_voice_write,
};

}  // namespace

// Checks every operation slot; name is not checked.
bool audio_output_valid(const AudioOutput* o) {
  return o && o->open && o->open_readback && o->close && o->update && o->readback && o->voice_create &&
         o->voice_duplicate && o->voice_release && o->voice_start && o->voice_stop && o->voice_set_rate &&
         o->voice_set_volume && o->voice_set_pan && o->voice_set_loop && o->voice_position && o->voice_write;
}

// Registering null makes velk_audio_open skip the wave kind.
void audio_register_wave_output(const AudioOutput* output) { wave_output = output; }
const AudioOutput* audio_platform_mixed_output() { return &platform_mixed; }
const AudioOutput* audio_wave_output() { return wave_output; }
const AudioOutput* audio_readback_output() { return &readback; }
const AudioOutput* audio_current_output() { return current; }

// The platform-mixed kind is tried first. Its open always returns null, so in practice the
// registered wave kind decides the result.
VelkAudioDevice* velk_audio_open(VelkWindow* window) {
  if (current) return nullptr;
  // Both switches default to on; each one only lets its kind be tried.
  if (velk_option_bool("dsnd", 1) && audio_output_valid(&platform_mixed)) {
    if (VelkAudioDevice* d = platform_mixed.open(window)) {
      current = &platform_mixed;
      current_device = d;
      return d;
    }
  }
  if (velk_option_bool("waveout", 1) && audio_output_valid(wave_output)) {
    if (VelkAudioDevice* d = wave_output->open(window)) {
      current = wave_output;
      current_device = d;
      return d;
    }
  }
  return nullptr;
}

VelkAudioDevice* velk_audio_open_readback(VelkWindow* window, int rate, int chunk_frames) {
  // Two current outputs would mix the same level lists twice.
  if (current) return nullptr;
  // Current and the device are set only on success, so a failed open leaves audio closed.
  VelkAudioDevice* d = readback.open_readback(window, rate, chunk_frames);
  if (d) {
    current = &readback;
    current_device = d;
  }
  return d;
}

// Current is copied and cleared before close runs, so the saved table still receives the call. The
// handle closed is the caller's, not current_device.
void velk_audio_close(VelkAudioDevice* device) {
  if (!current) return;
  const AudioOutput* o = current;
  current = nullptr;
  current_device = nullptr;
  o->close(device);
}

// Returns false when nothing is open.
bool velk_audio_update(VelkAudioDevice* device) { return current ? current->update(device) : false; }

const uint8_t* velk_audio_readback(VelkAudioDevice* device) {
  return current ? current->readback(device) : nullptr;
}

bool velk_audio_is_open() { return current != nullptr; }
VelkAudioDevice* velk_audio_device() { return current_device; }

VelkVoice* velk_voice_create(VelkAudioDevice* device, int count, const uint8_t* samples, int source_rate) {
  return current ? current->voice_create(device, count, samples, source_rate) : nullptr;
}

VelkVoice* velk_voice_duplicate(VelkVoice* voice) {
  return current && voice ? current->voice_duplicate(voice) : nullptr;
}

void velk_voice_release(VelkVoice* voice) {
  // A null voice is ignored whether or not an output is open.
  if (!voice) return;
  // A voice outliving its output is still freed: no thread mixes it any more.
  if (current) current->voice_release(voice);
  else soft_voice_release(voice);
}

// These voice calls return false without touching the table when no output is current or the voice
// is null.
bool velk_voice_start(VelkVoice* voice) { return current && voice && current->voice_start(voice); }
bool velk_voice_stop(VelkVoice* voice) { return current && voice && current->voice_stop(voice); }
bool velk_voice_set_rate(VelkVoice* voice, int rate) {
  return current && voice && current->voice_set_rate(voice, rate);
}
bool velk_voice_set_volume(VelkVoice* voice, int volume) {
  return current && voice && current->voice_set_volume(voice, volume);
}
bool velk_voice_set_pan(VelkVoice* voice, int pan) { return current && voice && current->voice_set_pan(voice, pan); }
bool velk_voice_set_loop(VelkVoice* voice, bool loop) {
  return current && voice && current->voice_set_loop(voice, loop);
}
// Returns 0, like a stopped voice, when nothing is open or the voice is null.
int velk_voice_position(VelkVoice* voice) { return current && voice ? current->voice_position(voice) : 0; }
bool velk_voice_write(VelkVoice* voice, int count, const uint8_t* bytes, int index) {
  return current && voice && current->voice_write(voice, count, bytes, index);
}
