// The table of operations every audio output kind fills, and where the device kinds register.
// Only platform/ and its tests include it.
#pragma once
#include <cstdint>

#include "platform/audio.h"

struct AudioOutput {
  const char* name;
  VelkAudioDevice* (*open)(VelkWindow* window);
  VelkAudioDevice* (*open_readback)(VelkWindow* window, int rate, int chunk_frames);
  void (*close)(VelkAudioDevice* device);
  bool (*update)(VelkAudioDevice* device);
  const uint8_t* (*readback)(VelkAudioDevice* device);
  VelkVoice* (*voice_create)(VelkAudioDevice* device, int count, const uint8_t* samples, int source_rate);
  VelkVoice* (*voice_duplicate)(VelkVoice* voice);
  void (*voice_release)(VelkVoice* voice);
  bool (*voice_start)(VelkVoice* voice);
  bool (*voice_stop)(VelkVoice* voice);
  bool (*voice_set_rate)(VelkVoice* voice, int rate);
  bool (*voice_set_volume)(VelkVoice* voice, int volume);
  bool (*voice_set_pan)(VelkVoice* voice, int pan);
  bool (*voice_set_loop)(VelkVoice* voice, bool loop);
  int (*voice_position)(VelkVoice* voice);
  bool (*voice_write)(VelkVoice* voice, int count, const uint8_t* bytes, int index);
};

// True when all 16 operations are there: an output is made current only then.
bool audio_output_valid(const AudioOutput* output);

// The device kinds in the order velk_audio_open tries them, each behind its switch: the
// platform-mixed one ("dsnd") and the mixing thread's ("waveout"). A kind nobody registered
// fails to open. Null unregisters.
void audio_register_wave_output(const AudioOutput* output);
// The kinds as they stand, for the tests: the platform-mixed, the wave and the readback table.
const AudioOutput* audio_platform_mixed_output();
const AudioOutput* audio_wave_output();
const AudioOutput* audio_readback_output();
// The current output, or null.
const AudioOutput* audio_current_output();
