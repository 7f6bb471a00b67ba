// The engine sounds of the rider slots: made when a rider is created in a slot, released when
// it goes, and updated once per drawn frame from what the caller gathers of the race.
#pragma once
#include "sound/engine_sound.h"

constexpr int sound_slot_count = 160;

// What the frame update needs of one slot.
struct SoundSlotView {
  const Rider* rider;  // null: nothing to hear
  bool replayed;       // replayed riders fall silent once their history runs out
  float replay_gain;   // the demo reader's: 0 for a tick whose record it could not read
};

struct SoundFrame {
  float master_gain;      // 0 paused or editing; 1, or 0.25 under a menu; times "volume" / 10
  float competitor_gain;  // "comp_volume" / 10, for every slot but the viewed one
  int view_slot;
  int race_tick;
  Listener listener;
};

// Makes the slot's engine sound when an audio output is open (otherwise the slot has none).
// bike_texture: the chosen texture name, or null for the bike record's.
void sound_slot_load(int slot, const Rider* rider, const char* bike_texture);
// Releases the slot's voice and forgets its engine sound.
void sound_slot_release(int slot);
// The slot's engine sound, or null.
EngineSound* sound_slot(int slot);
// Releases every slot (before the audio output closes).
void sound_slots_release_all();

// A replayed slot whose state history no longer reaches the race tick is silent.
bool sound_slot_silent(int slot, bool replayed, int race_tick);
// The listener riding along with a rider: its frame body's position, rotation and velocity.
void sound_listener_from_rider(Listener* listener, const Rider* rider);
// Step 9 of a frame: every slot with a rider and a voice synthesises its stretch and gets its
// rate, volume and pan. slots holds count views, indexed by slot.
void sound_frame_update(const SoundSlotView* slots, int count, const SoundFrame* frame);
