// Engine sounds by rider slot. A record is made with its rider and freed with it, so a field of
// 160 costs its rings only while the riders exist.
#include "sound/sound_slots.h"

#include <cstdlib>

#include "base/memory.h"
#include "bike/bike.h"
#include "demo/state_history.h"
#include "platform/audio.h"

namespace {

// Each slot owns at most one heap record, freed by sound_slot_release; a null entry means the slot
// makes no sound.
EngineSound* slots[sound_slot_count];

bool valid_slot(int s) { return s >= 0 && s < sound_slot_count; }

}  // namespace

void sound_slot_load(int slot, const Rider* rider, const char* bike_texture) {
  if (!valid_slot(slot) || !rider) return;
  // Releasing first means loading into an occupied slot replaces the old sound instead of leaking
  // it.
  sound_slot_release(slot);
  if (!velk_audio_is_open()) return;
  EngineSound* es = static_cast<EngineSound*>(xcalloc(1, sizeof(EngineSound)));
  engine_sound_create(es, velk_audio_device(), rider, bike_texture);
  // A record whose voice could not be made is dropped, so every non-null slot has a voice.
  if (!es->voice) {
    free(es);
    return;
  }
  slots[slot] = es;
}

void sound_slot_release(int slot) {
  if (!valid_slot(slot) || !slots[slot]) return;
  engine_sound_release(slots[slot]);
  free(slots[slot]);
  slots[slot] = nullptr;
}

EngineSound* sound_slot(int slot) { return valid_slot(slot) ? slots[slot] : nullptr; }

void sound_slots_release_all() {
  for (int s = 0; s < sound_slot_count; ++s) sound_slot_release(s);
}

bool sound_slot_silent(int slot, bool replayed, int race_tick) {
  if (!replayed) return false;
  int before = -1, after = -1;
  // Only replayed slots can fall silent: when history_span finds no span for the race tick, or
  // finds no record after it.
  return !history_span(slot, race_tick, &before, &after) || after < 0;
}

void sound_listener_from_rider(Listener* l, const Rider* rider) {
  bike_body_position(rider, body_frame, l->position);
  bike_body_rotation(rider, body_frame, l->orientation);
  bike_body_velocity(rider, body_frame, l->velocity);
}

void sound_frame_update(const SoundSlotView* views, int count, const SoundFrame* frame) {
  // Views past sound_slot_count are ignored, so a larger count never indexes past the slot array.
  if (count > sound_slot_count) count = sound_slot_count;
  for (int s = 0; s < count; ++s) {
    EngineSound* es = slots[s];
    const SoundSlotView& v = views[s];
    if (!es || !v.rider) continue;
    // Example: master_gain 1 and competitor_gain 0.5 (comp_volume 5) give the viewed slot 1 and
    // every other slot 0.5; a silent replayed slot gets 0 either way.
    float gain = sound_slot_silent(s, v.replayed, frame->race_tick) ? 0.0f : frame->master_gain;
    if (s != frame->view_slot) gain *= frame->competitor_gain;
    es->replay_gain = v.replay_gain;
    engine_sound_update(es, v.rider, gain, &frame->listener);
  }
}
