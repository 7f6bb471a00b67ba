// Engine sounds by slot with real riders: voices only with an output, the profile found through
// the bike's texture, and the frame update's gains, distance, pan and silence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "bike/bike.h"
#include "demo/state_history.h"
#include "platform/audio.h"
#include "platform/audio_mixer.h"
#include "resources/data.h"
#include "resources/shape.h"
#include "sound/sound_files.h"
#include "sound/sound_slots.h"
#include "test_support.h"

namespace {

struct SoundSlots : ::testing::Test {
  TempDir home;
  VelkAudioDevice* device = nullptr;
  Rider* near_rider = nullptr;
  Rider* far_rider = nullptr;
  SoundSlotView views[sound_slot_count] = {};
  SoundFrame frame{};

  void SetUp() override {
    setenv("KV_HOME", KV_GAME_DIR, 1);
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    data_reset_for_tests();
    shape_cache_clear();
    sound_caches_clear();
    clear_history();
    physics_init();
    device = velk_audio_open_readback(nullptr, 88320, 690);
    ASSERT_NE(device, nullptr);
    near_rider = bike_create("crf450(2013)", 0, "1");
    far_rider = bike_create("cr125", 1, "2");
    // 48 ft to the right of the first, both at rest facing -z.
    bike_translate(far_rider, 48, 0, 0);
    views[0] = SoundSlotView{near_rider, false, 1};
    views[1] = SoundSlotView{far_rider, false, 1};
    frame.master_gain = 1;
    frame.competitor_gain = 0.5f;
    frame.view_slot = 0;
    sound_listener_from_rider(&frame.listener, near_rider);
  }
  void TearDown() override {
    sound_slots_release_all();
    bike_free(near_rider);
    bike_free(far_rider);
    physics_shutdown();
    shape_cache_clear();
    sound_caches_clear();
    if (device) velk_audio_close(device);
    unsetenv("KV_HOME");
    unsetenv("XDG_DATA_HOME");
    data_reset_for_tests();
  }
  void load_both() {
    sound_slot_load(0, near_rider, nullptr);
    sound_slot_load(1, far_rider, nullptr);
    ASSERT_NE(sound_slot(0), nullptr);
    ASSERT_NE(sound_slot(1), nullptr);
  }
};

TEST_F(SoundSlots, VoicesOnlyWithAnOutputAndProfilesFromTheTexture) {
  velk_audio_close(device);
  device = nullptr;
  sound_slot_load(0, near_rider, nullptr);
  EXPECT_EQ(sound_slot(0), nullptr);
  device = velk_audio_open_readback(nullptr, 88320, 690);
  load_both();
  EXPECT_STREQ(sound_slot(0)->profile.table->name, "@sounds/450f.table");
  EXPECT_STREQ(sound_slot(1)->profile.table->name, "@sounds/125.table");
  // A chosen texture of a 350 finds its own profile.
  sound_slot_load(0, near_rider, "@350sxfv2013.png");
  EXPECT_STREQ(sound_slot(0)->profile.table->name, "@sounds/350f.table");
  sound_slot_release(1);
  EXPECT_EQ(sound_slot(1), nullptr);
  EXPECT_EQ(sound_slot(-1), nullptr);
  EXPECT_EQ(sound_slot(sound_slot_count), nullptr);
}

TEST_F(SoundSlots, FrameUpdateSetsGainsDistanceAndPan) {
  load_both();
  sound_frame_update(views, 2, &frame);
  const VelkVoice* a = sound_slot(0)->voice;
  const VelkVoice* b = sound_slot(1)->voice;
  EXPECT_EQ(a->volume, 32767);  // the listener rides this one
  EXPECT_EQ(a->pan, 0);
  EXPECT_EQ(a->rate, 44100);
  EXPECT_EQ(b->volume, static_cast<int>(std::nearbyint(0.5 * 32767 / (1 + 47 / 48.0))));
  EXPECT_EQ(b->pan, 32767);
  // Viewing the other rider: the competitor gain moves with the view.
  frame.view_slot = 1;
  sound_frame_update(views, 2, &frame);
  EXPECT_EQ(a->volume, 16384);
  EXPECT_EQ(b->volume, static_cast<int>(std::nearbyint(32767 / (1 + 47 / 48.0))));
  // A paused game: the synthesis goes on, nothing is heard.
  frame.master_gain = 0;
  const int before = sound_slot(0)->write_position;
  for (int i = 0; i < 8; ++i) velk_audio_readback(device);
  sound_frame_update(views, 2, &frame);
  EXPECT_EQ(a->volume, 0);
  EXPECT_EQ(b->volume, 0);
  EXPECT_NE(sound_slot(0)->write_position, before);
}

TEST_F(SoundSlots, ReplayedRidersFallSilent) {
  load_both();
  // A replayed rider with no history reaching the tick is silent; so is one whose demo record
  // for the tick was missing.
  views[1].replayed = true;
  frame.race_tick = 100;
  sound_frame_update(views, 2, &frame);
  EXPECT_EQ(sound_slot(1)->voice->volume, 0);
  EXPECT_TRUE(sound_slot_silent(1, true, 100));
  EXPECT_FALSE(sound_slot_silent(1, false, 100));
  StateRecord r{};
  add_state_to_history(1, &r, 104);
  EXPECT_FALSE(sound_slot_silent(1, true, 100));
  sound_frame_update(views, 2, &frame);
  EXPECT_GT(sound_slot(1)->voice->volume, 0);
  EXPECT_TRUE(sound_slot_silent(1, true, 105));
  views[1].replay_gain = 0;
  sound_frame_update(views, 2, &frame);
  EXPECT_EQ(sound_slot(1)->voice->volume, 0);
  EXPECT_EQ(sound_slot(1)->replay_gain, 0);
  // A slot with a rider but no engine sound, and one with a sound but no rider: left alone.
  views[2] = SoundSlotView{near_rider, false, 1};
  views[0].rider = nullptr;
  const int before = sound_slot(0)->write_position;
  sound_frame_update(views, 3, &frame);
  EXPECT_EQ(sound_slot(0)->write_position, before);
}

}  // namespace
