// The software mixer behind the wave and readback outputs: voices on level lists, gain tables
// instead of multiplications, fixed-point resampling. Only platform/ and its tests include it.
#pragma once
#include <cstdint>

#include "platform/audio.h"

constexpr int mixer_level_count = 32;        // levels 0..31; 0 is inaudible
constexpr int voice_rate_min = 1;
constexpr int voice_rate_max = 1000000;
constexpr int64_t voice_length_max = 0x7FFFFFF0;  // positions and lengths fit an int

enum VoiceFlag : unsigned {
  voice_loop = 1,
  voice_playing = 2,   // the nodes are on the level lists
  voice_stereo = 4,    // made on a stereo mixer: only then is the right node ever linked
  voice_restart = 8,   // back to the first sample at the next mix
  voice_stopping = 16, // unlinked at the end of the next mix
};

// Shared by a voice and its duplicates; the last release frees it.
struct SampleBlock {
  int32_t refs;
  int64_t length;    // samples, at least 1
  uint8_t* samples;  // length bytes and 3 spare ones, in the same allocation
};

struct MixNode {
  VelkVoice* voice;
  MixNode* next;
  MixNode* prev;
  int64_t position;   // next sample to read, below the length between mixes
  uint32_t fraction;  // 2^-32 sample
  int level;          // 0..31 from volume and pan
  int level_in_use;   // the level the node was last mixed with
};

struct VelkVoice {
  MixNode node[2];  // left (or mono), right
  int output_rate;  // the mixer's when the voice was made
  int rate;         // samples per second
  int volume;       // 0..32767
  int pan;          // -32768..32767
  unsigned flags;   // VoiceFlag bits
  SampleBlock* block;
};

struct Mixer {
  uint8_t* output;  // frames bytes (mono) or 2 x frames (left, right)
  int32_t* left;    // one accumulator per frame (the only one in mono)
  int32_t* right;   // stereo only
  int voice_limit;  // nodes mixed audibly per chunk ("sound-channels")
  bool stereo;
  int rate;         // output frames per second
  int chunk;        // frames per mixing call
};

// "sound-channels" (default 16): how many nodes one chunk mixes audibly.
int mixer_voice_limit_option();
// Mixes frames (at most the chunk the accumulators hold) of every playing voice into output.
void mixer_mix(Mixer* mixer, int frames);
// The gain table of a level 1..31: signed contribution of each sample byte.
const int8_t* mixer_gain_table(int level);

// The voice operations of the software outputs; the wave output calls them under its lock.
VelkVoice* soft_voice_create(const Mixer* mixer, int count, const uint8_t* samples, int source_rate);
VelkVoice* soft_voice_duplicate(VelkVoice* voice);
void soft_voice_release(VelkVoice* voice);
bool soft_voice_start(VelkVoice* voice);
bool soft_voice_stop(VelkVoice* voice);
bool soft_voice_set_rate(VelkVoice* voice, int rate);
bool soft_voice_set_volume(VelkVoice* voice, int volume);
bool soft_voice_set_pan(VelkVoice* voice, int pan);
bool soft_voice_set_loop(VelkVoice* voice, bool loop);
int soft_voice_position(const VelkVoice* voice);
bool soft_voice_write(VelkVoice* voice, int count, const uint8_t* bytes, int index);
