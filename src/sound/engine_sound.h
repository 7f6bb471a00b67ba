// Every rider's engine, synthesised once per drawn frame into a looping voice of its own: a
// firing clock, four sample players on an rpm-by-load table of engine cycles, and a comb of
// delayed taps that colours it like an exhaust pipe; then Doppler, distance and pan.
#pragma once
#include <cstdint>

struct Rider;
struct VelkAudioDevice;
struct VelkVoice;

constexpr int sound_ring_size = 32768;         // samples of the signal ring and of the voice
constexpr int sound_rate = 44100;              // nominal synthesis rate, samples per second
constexpr int sound_lead = 4410;               // samples written ahead of the play position
constexpr int sound_stretch_max = 8820;        // samples made per frame at most
constexpr int pipe_tap_count = 16;
constexpr int sound_player_count = 4;
constexpr int profile_list_max = 100;          // bias and scale values
constexpr float speed_of_sound = 1140.63f;     // ft/s

// One cell of a sound table: one or more engine cycles at its rpm and load.
struct SoundTableEntry {
  const float* samples;  // -1..1; shared through the sample cache
  int length;            // samples
  int period;            // cycles the samples hold end to end, 1..length
  int* remap;            // cycle to start each firing on, each below period; null when absent
  int remap_count;
  float row_key;         // rpm
  float column_key;      // load 0..1
};

// Rows stand for rpm, columns for load; loaded tables live until the program ends.
struct SoundTable {
  const char* name;
  int rows, columns;      // 1..1024 each
  SoundTableEntry* cells; // rows x columns, row by row
};

struct SoundProfile {
  const SoundTable* table;
  float firings_per_revolution;
  float low_torque, high_torque;  // ft lbf counted as load 0 and load 1
  float min_rpm;                  // the firing clock never runs slower
  int tap_delay[pipe_tap_count];  // stored as 32768 minus the delay in samples
  float tap_gain[pipe_tap_count];
  float bias[profile_list_max];   // rpm added per firing, in turn
  int bias_count;                 // at least 1 after loading
  float scale[profile_list_max];  // rpm factor per firing, in turn
  int scale_count;
};

struct SamplePlayer {
  const float* samples;
  int length;
  float weight;
  uint32_t phase;  // sample index with 10 fractional bits
  int step;        // phase advance per output sample
};

struct EngineSound {
  VelkVoice* voice;                // null when no output was open
  SoundProfile profile;
  float ring[sound_ring_size];     // the synthesised signal
  float firing_frequency;          // Hz
  float replay_gain;               // 0 while a replayed rider's record is missing
  float previous_rpm;              // at the end of the last stretch
  int write_position;              // next ring and voice index to make
  int firing_phase;                // fraction of the firing interval, 24-bit fixed point
  unsigned firing_count;
  SamplePlayer players[sound_player_count];
};

// Where the sound is heard from: the camera the frame is drawn from.
struct Listener {
  float position[3];     // ft, world
  float orientation[9];  // row-major rotation; its first column is the right-hand axis
  float velocity[3];     // ft/s, world
};

// The built-in profile of an engine class: "50", a four-stroke ("...f") or a two-stroke.
SoundProfile engine_sound_builtin_profile(const char* engine_class);
// The comb from lengths a and b (ft) with total gain g over taps first..last; other taps keep
// what they had.
void pipe_setup(SoundProfile* profile, float a, float b, float gain, int first, int last);

// Makes the rider's voice on device (when it is not null), resets the synthesis and finds the
// profile from the bike texture name (null: the record's own) and the engine class.
void engine_sound_create(EngineSound* sound, VelkAudioDevice* device, const Rider* rider,
                         const char* bike_texture);
// The same from the parts a rider gives: its engine class and bike texture name.
void engine_sound_create_for(EngineSound* sound, VelkAudioDevice* device, const char* engine_class,
                             const char* bike_texture);
// Releases the voice; the record can be made again.
void engine_sound_release(EngineSound* sound);

// Once per drawn frame: synthesis from the rider's rpm and engine torque, then rate, volume and
// pan from its frame body against the listener.
void engine_sound_update(EngineSound* sound, const Rider* rider, float gain, const Listener* listener);
// The synthesis of one stretch: what the rider gives, and the voice's play position.
void engine_sound_synthesise(EngineSound* sound, float rpm, float torque, int play_position);
// Rate (samples per second), volume (0..32767) and pan (-32768..32767) of a source at
// position and velocity heard by the listener.
struct VoiceSettings {
  int rate, volume, pan;
};
VoiceSettings engine_sound_spatialise(const float position[3], const float velocity[3],
                                      const Listener* listener, float gain);
