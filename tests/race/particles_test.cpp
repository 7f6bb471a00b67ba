// The particle pool and roost emission: bounds, flight and landing, counts and spreads with a
// fixed seed, splash directions, and the same particles from the same seed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/constants.h"
#include "bike/rider.h"
#include "base/memory.h"
#include "base/random.h"
#include "race/particles.h"
#include "race/race.h"
#include "track/track.h"
#include "track/track_objects.h"

namespace {


// Each test gets a flat world: 17 by 17 heights at 2 ft spacing (extent 32 ft), all zeroed so the
// ground is y = 0, and an 8 by 8 tile map of zeros so every tile uses type 0, whose roost kinds
// the tests fill through kind().
struct Particles : ::testing::Test {
  void SetUp() override {
    Terrain& t = track_terrain;
    t = Terrain{};
    t.size_log2 = 3;
    t.dim = (1 << 4) + 1;
    t.spacing = 2;
    t.tile_size = 4;
    t.extent = 2.0f * (t.dim - 1);
    // Zeroed heights mean every "below the ground" check in these tests is simply y < 0.
    t.heights = static_cast<float*>(xcalloc(static_cast<size_t>(t.dim) * t.dim, sizeof(float)));
    t.tile_map = static_cast<uint8_t*>(xcalloc(64, 1));
    t.tile_types = static_cast<TileType*>(xcalloc(max_tile_types, sizeof(TileType)));
    t.tile_type_count = 1;
    track_objects.roost_billboard_first = 0;
    // One billboard per pool particle, starting at index 0; a spawn writes its kind's texture
    // there and a removal writes 0.
    for (int i = 0; i < roost_particle_count; ++i) array_push(&track_objects.billboards, Billboard{});
    race = RaceState{};
    particles_reset();
    // The fixed seed makes the random counts and spreads the same on every run.
    rng_seed(1234);
  }
  void TearDown() override {
    free(track_terrain.heights);
    free(track_terrain.tile_map);
    free(track_terrain.tile_types);
    track_terrain = Terrain{};
    array_free(&track_objects.billboards);
  }
  RoostKind& kind(int k = 0) { return track_terrain.tile_types[0].roost[k]; }
  // Spread narrows from slow_angle to fast_angle as slip goes from slow_speed to fast_speed; the
  // colour and size are arbitrary but checked through the billboard.
  RoostKind roost(float count) {
    RoostKind r{};
    r.kind = roost_roost;
    r.texture = 7;
    r.count = count;
    r.slip_threshold = 1;
    r.slow_angle = pi_f / 2;
    r.fast_angle = pi_f / 16;
    r.slow_speed = 10;
    r.fast_speed = 100;
    r.size = 0.5f;
    r.vscale = 1;
    r.r = r.g = r.b = 100;
    r.a = 200;
    return r;
  }
  // Walks the pool's active list from active_head along next links until a negative index.
  std::vector<const Particle*> active() {
    std::vector<const Particle*> out;
    for (int i = particle_pool.active_head; i >= 0; i = particle_pool.nodes[i].next)
      out.push_back(&particle_pool.nodes[i]);
    return out;
  }
};

// A wheel of radius 1 standing at the origin, riding toward -z at 20 ft/s.
struct Wheel {
  WheelContact contact{};
  WheelMotion motion{};
  explicit Wheel(float spin) {
    motion.centre[1] = 1;
    motion.axle[0] = 1;
    motion.velocity[2] = -20;
    motion.angular[0] = spin;  // -20 rolls; below -20 the tread runs backward at the ground
    // Positive depth counts as ground contact; setting it to 0 is how the no-contact case is made.
    contact.depth = 0.05f;
    contact.normal[1] = 1;
    // v + w x r at the bottom (r = (0, -1, 0)): z = -20 - spin
    contact.point_velocity[2] = -20 - spin;
  }
};

TEST_F(Particles, PoolHoldsTwoThousandAndDropsTheRest) {
  RoostKind k = roost(1);
  float p[3] = {1, -5, 1}, v[3] = {0, -1, 0};
  // Every slot must take a particle; one more spawn on a full pool is refused with 0.
  for (int i = 0; i < particle_pool_size; ++i) ASSERT_EQ(particle_spawn(p, v, &k), 1);
  EXPECT_EQ(particle_spawn(p, v, &k), 0);
  EXPECT_EQ(particle_pool.active_count, particle_pool_size);
  EXPECT_EQ(track_objects.billboards.items[5].texture, 7u);
  // Spawned at y = -5 moving down, every particle counts as landed on the first update, which
  // frees its slot and clears its billboard.
  particles_update();  // all below the ground and falling
  EXPECT_EQ(particle_pool.active_count, 0);
  EXPECT_EQ(track_objects.billboards.items[5].texture, 0u);
  // The freed slots can be reused.
  EXPECT_EQ(particle_spawn(p, v, &k), 1);
}

TEST_F(Particles, FlightFadeAndLandingOnlyWhileFalling) {
  RoostKind k = roost(1);
  k.grow = 1.28f;
  k.fade_a = -50;
  float p[3] = {4, -1, 4}, v[3] = {0, 10, 0};  // launched upward from below the surface
  ASSERT_EQ(particle_spawn(p, v, &k), 1);
  // The reference stays valid because nothing grows the billboard array during the test.
  const Billboard& b = track_objects.billboards.items[active()[0]->billboard];
  EXPECT_FLOAT_EQ(b.height, 0.5f);
  EXPECT_EQ(b.a, 200);
  int ticks = 0;
  while (particle_pool.active_count > 0 && ticks < 1000) {
    particles_update();
    ++ticks;
    if (particle_pool.active_count > 0) {
      const Particle* q = active()[0];
      // Still below the ground only while it rises.
      if (q->position[1] < 0) {
        EXPECT_GE(q->velocity[1], 0);
      }
    }
  }
  EXPECT_GT(ticks, 40);  // 10 ft/s upward takes 40 ticks to turn
  EXPECT_LT(ticks, 200);
  EXPECT_EQ(b.a, 0);  // faded and clamped
  EXPECT_EQ(b.texture, 0u);
  // At 128 ticks a second, a grow of 1.28 per second adds 0.01 ft of height per tick.
  EXPECT_NEAR(b.height, 0.5f + 0.01f * ticks, 1e-3f);
}

// A rate of 250 gives 2 whole particles plus a 50% chance of a third, so in 400 draws each outcome
// should pass 100.
TEST_F(Particles, RateGivesWholeHundredsAndAChanceForTheRest) {
  int seen[12] = {};
  for (int i = 0; i < 400; ++i) {
    EXPECT_EQ(roost_count_for_rate(0), 0);
    EXPECT_EQ(roost_count_for_rate(1000), 10);
    int n = roost_count_for_rate(250);
    ASSERT_TRUE(n == 2 || n == 3) << n;
    seen[n]++;
  }
  EXPECT_GT(seen[2], 100);
  EXPECT_GT(seen[3], 100);
}

// A count of 2.5 with randomize 0 gives 2 or 3 when the cap is 10, and with a cap of 2 it is held
// at 2.
TEST_F(Particles, CountFractionGivesTwoOrThreeAndNeverMoreThanN) {
  kind() = roost(2.5f);
  kind().randomize = 0;
  // Tread speed at the ground is -20 + 60 = 40 ft/s, above the slip threshold of 1.
  Wheel w(-60);
  int seen[8] = {};
  for (int i = 0; i < 300; ++i) {
    particles_reset();
    roost_emit_wheel(&w.contact, &w.motion, 10, 2 * pi_f);
    ASSERT_LE(particle_pool.active_count, 3);
    ASSERT_GE(particle_pool.active_count, 2);
    seen[particle_pool.active_count]++;
    particles_reset();
    roost_emit_wheel(&w.contact, &w.motion, 2, 2 * pi_f);
    ASSERT_EQ(particle_pool.active_count, 2);
  }
  EXPECT_GT(seen[2], 100);
  EXPECT_GT(seen[3], 100);
}

// Angles behind the contact point (toward +z) of emissions of one particle each.
std::vector<float> emission_angles(Particles* f, Wheel& w, float max_spread, int tries) {
  std::vector<float> out;
  for (int i = 0; i < tries; ++i) {
    particles_reset();
    roost_emit_wheel(&w.contact, &w.motion, 1, max_spread);
    for (const Particle* q : f->active()) {
      float y = q->position[1] - w.motion.centre[1], z = q->position[2] - w.motion.centre[2];
      // The angle is 0 straight below the centre and grows toward +z behind the wheel.
      out.push_back(std::atan2(z, -y));
    }
  }
  return out;
}

TEST_F(Particles, RoostSpreadsBySpinAndKeepsToTheWheelsLimit) {
  kind() = roost(1);
  Wheel spinning(-60);  // omega^2 3600: f = 3500 / 9900 of the way from pi_f/2 to pi_f/16
  // As the test reads it, the spin squared 3600 lies 3500/9900 of the way from 10² to 100², so the
  // widest angle is about 1.085 rad.
  float spread = pi_f / 2 + (pi_f / 16 - pi_f / 2) * (3500.0f / 9900.0f);
  struct Case {
    const char* what;
    Wheel wheel;
    float max_spread;
    float widest;
  };
  const Case cases[] = {
      {"rear, spinning", spinning, 2 * pi_f, spread},
      {"front, spinning", spinning, pi_f / 8, pi_f / 8},
      {"locked and sliding", Wheel(0), 2 * pi_f, pi_f / 64},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> a = emission_angles(this, c.wheel, c.max_spread, 400);
    // One particle per emission, so 400 angles means no emission made zero or two.
    ASSERT_EQ(a.size(), 400u);
    float lo = 10, hi = -10;
    for (float x : a) {
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    EXPECT_GE(lo, -1e-5f);  // never ahead of the contact
    EXPECT_LE(hi, c.widest + 1e-4f);
    // Reaching 95% of the limit shows the full spread is used, not only bounded.
    EXPECT_GE(hi, c.widest * 0.95f);
  }
}

// The pool is not reset between stages, so a count of 0 at each check means none of the three
// emitted.
TEST_F(Particles, NoRoostBelowTheSlipThresholdOrWithoutContact) {
  kind() = roost(3);
  kind().slip_threshold = 50;
  Wheel w(-60);  // slips at 40 ft/s
  roost_emit_wheel(&w.contact, &w.motion, 10, 2 * pi_f);
  EXPECT_EQ(particle_pool.active_count, 0);
  kind().slip_threshold = 1;
  w.contact.depth = 0;
  roost_emit_wheel(&w.contact, &w.motion, 10, 2 * pi_f);
  EXPECT_EQ(particle_pool.active_count, 0);
  kind().kind = roost_none;
  w.contact.depth = 0.1f;
  roost_emit_wheel(&w.contact, &w.motion, 10, 2 * pi_f);
  EXPECT_EQ(particle_pool.active_count, 0);
}

TEST_F(Particles, SplashThrowsFortyFiveDegreesToEitherSide) {
  kind() = roost(2);
  kind().kind = roost_splash;
  Wheel w(-20);
  race.race_tick = 0;
  roost_emit_wheel(&w.contact, &w.motion, 10, 2 * pi_f);
  std::vector<const Particle*> a = active();
  ASSERT_EQ(a.size(), 2u);
  int left = 0, right = 0;
  for (const Particle* q : a) {
    // |vx| equal to vy and vz of 0 means 45 degrees sideways, and vy is at most 20·sin 45° for a
    // 20 ft/s wheel.
    EXPECT_NEAR(std::fabs(q->velocity[0]), q->velocity[1], 1e-4f);
    EXPECT_NEAR(q->velocity[2], 0, 1e-5f);
    EXPECT_LE(q->velocity[1], 20 * 0.70710677f + 1e-4f);
    (q->velocity[0] < 0 ? left : right)++;
  }
  EXPECT_EQ(left, 1);
  EXPECT_EQ(right, 1);
}

// Two kinds on the tile, one a splash with randomize and drag, so every random draw path is used.
// run reseeds and resets, so the two float vectors must match exactly.
TEST_F(Particles, SameSeedSameParticles) {
  kind() = roost(2.5f);
  kind().randomize = 3;
  kind().drag = 0.5f;
  kind(1) = roost(1.5f);
  kind(1).kind = roost_splash;
  kind(1).randomize = 2;
  auto run = [&]() {
    rng_seed(99);
    particles_reset();
    Wheel w(-70);
    std::vector<float> out;
    for (int t = 0; t < 50; ++t) {
      race.race_tick = t;
      roost_emit_wheel(&w.contact, &w.motion, 4, 2 * pi_f);
      particles_update();
    }
    for (const Particle* q : active())
      for (int j = 0; j < 3; ++j) {
        out.push_back(q->position[j]);
        out.push_back(q->velocity[j]);
      }
    return out;
  };
  std::vector<float> a = run(), b = run();
  // Two empty runs would compare equal without proving anything.
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
}

}  // namespace
