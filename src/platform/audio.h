// VELK audio: voices of unsigned 8-bit mono samples (128 is silence) played through one current
// output, chosen at open time from a table of operations per output kind.
#pragma once
#include <cstdint>

struct VelkWindow;
struct VelkAudioDevice;  // opaque; what an open returns
struct VelkVoice;        // opaque; owned by whoever created it, freed by velk_voice_release

// Chooses and opens a device output ("dsnd", then "waveout"); null when an output is already
// current or none opens (the game then runs silent). The window may be null.
VelkAudioDevice* velk_audio_open(VelkWindow* window);
// The readback output: no device, the caller pulls chunk_frames stereo frames at a time. Null
// when an output is current or the rate or chunk is below 1.
VelkAudioDevice* velk_audio_open_readback(VelkWindow* window, int rate, int chunk_frames);
// Closes the current output; voices are left as they are (release them first).
void velk_audio_close(VelkAudioDevice* device);
// Once per drawn frame, after the engine sounds were written.
bool velk_audio_update(VelkAudioDevice* device);
// The readback output mixes its next chunk (left byte, then right byte per frame) and returns
// it; valid until the next call or the close. Null for the other outputs.
const uint8_t* velk_audio_readback(VelkAudioDevice* device);
// True while an output is current.
bool velk_audio_is_open();
// The handle the current output's open returned, or null.
VelkAudioDevice* velk_audio_device();

// count samples at source_rate per second (0: the output's rate, no conversion). Null when no
// output is current, the voice would hold no sample, or memory runs out.
VelkVoice* velk_voice_create(VelkAudioDevice* device, int count, const uint8_t* samples, int source_rate);
// Shares the samples; the copy starts stopped.
VelkVoice* velk_voice_duplicate(VelkVoice* voice);
void velk_voice_release(VelkVoice* voice);
bool velk_voice_start(VelkVoice* voice);  // restarts from the first sample when playing
bool velk_voice_stop(VelkVoice* voice);   // silent from the next zero crossing
bool velk_voice_set_rate(VelkVoice* voice, int samples_per_second);  // 1..1000000
bool velk_voice_set_volume(VelkVoice* voice, int volume);            // 0..32767
bool velk_voice_set_pan(VelkVoice* voice, int pan);                  // -32768..32767, + right
bool velk_voice_set_loop(VelkVoice* voice, bool loop);
// The sample the output reads next (moves a whole mixing chunk at a time); 0 when stopped.
int velk_voice_position(VelkVoice* voice);
// count bytes from index on (modulo the voice length, wrapping at its end); of more bytes than
// the voice holds only the last ones land, as if written one after another.
bool velk_voice_write(VelkVoice* voice, int count, const uint8_t* bytes, int index);
