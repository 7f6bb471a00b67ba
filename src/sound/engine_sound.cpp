// Engine sound synthesis and spatialisation. The stretch of a frame is made in blocks that end
// at firings and never reach past the shortest pipe delay, so every tap reads samples made
// before the block and each block is plain arithmetic over arrays.
#include "sound/engine_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bike/bike.h"
#include "bike/engine.h"
#include "platform/audio.h"
#include "sound/engine_sound_internal.h"
#include "sound/sound_files.h"

namespace {

// sound_ring_size is a power of two, so AND with this mask wraps an index into the ring; for
// example, 32770 & ring_mask is 2.
constexpr int ring_mask = sound_ring_size - 1;
// One whole firing interval in the 24-bit fixed point of firing_phase; the clock fires when the
// phase reaches it.
constexpr int firing_one = 1 << 24;
// The longest block the block synthesis makes at once; it sizes its scratch array and caps its
// reach.
constexpr int block_max = 256;
// The taps feed the ring back into itself, so values are clamped to ±16 to keep that feedback
// bounded.
constexpr float ring_limit = 16;
// Below this a ring value is stored as 0: a fading pipe never reaches the slow denormals.
constexpr float ring_floor = 1e-20f;
// Half of sound_rate; the firing clock is never set faster.
constexpr float max_firing_frequency = 22050;

// A GCC vector of four floats: arithmetic, comparisons and ?: act lane by lane.
typedef float v4f __attribute__((vector_size(16)));

// Four floats from anywhere in a float array, and back: a copy the compiler turns into one
// unaligned load or store.
v4f load4(const float* p) {
  v4f v;
  memcpy(&v, p, sizeof v);
  return v;
}
void store4(float* p, v4f v) { memcpy(p, &v, sizeof v); }

// Phase advance per output sample, frequency / rate × 2^24. For example, 441 Hz gives 0.01 ×
// 16777216 = 167772, so a firing comes about every 100 samples.
int firing_step(float frequency) {
  return static_cast<int>(std::nearbyint(static_cast<double>(frequency) / sound_rate * firing_one));
}

// Scalar form of store_ring: clamp to ±16, then flush tiny values to 0.
float ring_value(float x) {
  x = std::clamp(x, -ring_limit, ring_limit);
  return std::fabs(x) < ring_floor ? 0.0f : x;
}

// A table's row or column for a value: the two neighbours and the blend between them.
struct Pick {
  int lo, hi;
  float f;
};

// Binary search for the first key above value, so keys must never descend. With keys {1000, 3000,
// 5000} and value 2000: a = 1, lo = 0, hi = 1, f = 0.5. A value of 500 gives lo = hi = 0; 6000
// gives lo = hi = 2; both have f = 1. When lo differs from hi, key(hi) > value ≥ key(lo), so the
// divisor is never 0.
template <typename KeyOf>
Pick pick(int count, float value, KeyOf key) {
  int a = 0, b = count;  // the first index whose key is greater than value
  while (a < b) {
    const int m = (a + b) / 2;
    if (key(m) > value) b = m;
    else a = m + 1;
  }
  Pick p;
  p.lo = std::clamp(a - 1, 0, count - 1);
  p.hi = std::clamp(a, 0, count - 1);
  p.f = p.lo == p.hi ? 1.0f : std::clamp((value - key(p.lo)) / (key(p.hi) - key(p.lo)), 0.0f, 1.0f);
  return p;
}

// A firing at sample i of a stretch of n: the table cells and the clock's next rate.
void fire(EngineSound* es, int i, int n, float rpm, float load, int* d) {
  const SoundProfile& p = es->profile;
  const unsigned k = es->firing_count;
  // The rpm is blended across the stretch by the firing's place in it: previous 2000, rpm 4000, i
  // = 25 of n = 100 gives 2500.
  const float r = es->previous_rpm + (rpm - es->previous_rpm) * static_cast<float>(i) / static_cast<float>(n);
  // Bias and scale entries are used in turn by firing count; the built-in single 0 and 1 leave r
  // unchanged.
  float f = (r + p.bias[k % static_cast<unsigned>(p.bias_count)]) * p.scale[k % static_cast<unsigned>(p.scale_count)];
  // The negated test also replaces NaN with min_rpm.
  if (!(f >= p.min_rpm)) f = p.min_rpm;
  const SoundTable* t = p.table;
  const int columns = t->columns;
  // Row keys are read down the first column and column keys along the first row.
  const Pick row = pick(t->rows, f, [&](int j) { return t->cells[j * columns].row_key; });
  const Pick col = pick(columns, load, [&](int j) { return t->cells[j].column_key; });
  // Subtracting instead of zeroing keeps the overshoot, so firings stay at their fractional times.
  es->firing_phase -= firing_one;
  es->firing_count = k + 1;
  // Firings per second: 6000 rpm at 0.5 firings per revolution is 50 Hz; the floor is 5 Hz.
  float frequency = std::max(5.0f, f * p.firings_per_revolution / 60.0f);
  if (!(frequency <= max_firing_frequency)) frequency = max_firing_frequency;
  es->firing_frequency = frequency;
  *d = firing_step(frequency);
  // Bilinear blend of the four surrounding cells; the weights sum to 1. With row.f 0.25 and col.f
  // 0.5 they are 0.375, 0.125, 0.375 and 0.125.
  const int cells[sound_player_count] = {row.lo * columns + col.lo, row.hi * columns + col.lo,
                                         row.lo * columns + col.hi, row.hi * columns + col.hi};
  const float weights[sound_player_count] = {(1 - row.f) * (1 - col.f), row.f * (1 - col.f),
                                             (1 - row.f) * col.f, row.f * col.f};
  const unsigned next = k + 1;
  for (int q = 0; q < sound_player_count; ++q) {
    const SoundTableEntry& c = t->cells[cells[q]];
    SamplePlayer& pl = es->players[q];
    // The cycle this firing starts on: the remap entry for the firing count when the cell has a
    // remap list, otherwise the count itself.
    const unsigned u = c.remap ? static_cast<unsigned>(c.remap[next % static_cast<unsigned>(c.remap_count)]) : next;
    const unsigned cycle = u % static_cast<unsigned>(c.period);
    pl.samples = c.samples;
    pl.length = c.length;
    pl.weight = weights[q];
    // Start of that cycle in 10-bit fixed point: length 4000, period 4, cycle 2 gives sample 2000,
    // phase 2048000.
    pl.phase = static_cast<uint32_t>(std::nearbyint(static_cast<double>(cycle) * c.length / c.period)) * 1024u;
    // Plays one cycle (length / period samples) per firing interval: 50 Hz with 1000-sample cycles
    // gives 50 / 44100 × 1000 × 1024 ≈ 1161.
    pl.step = static_cast<int>(
        std::nearbyint(static_cast<double>(frequency) / sound_rate * c.length / c.period * 1024.0));
  }
}

// Torque is mapped linearly onto 0..1 between low and high torque; with −2.5 and 2.5, a torque of
// 0 gives 0.5. NaN, as from equal bounds, becomes 0.
float load_of(const SoundProfile& p, float torque) {
  const float load = std::clamp((torque - p.low_torque) / (p.high_torque - p.low_torque), 0.0f, 1.0f);
  return load == load ? load : 0.0f;
}

// The n new ring values, ending at the write position, into the voice.
void write_voice(EngineSound* es, int n) {
  // Without a voice the ring still advances, but nothing is sent out.
  if (!es->voice) return;
  uint8_t bytes[sound_stretch_max];
  // Both the voice and the ring are sound_ring_size long, so the bytes land at the same index as
  // their ring values.
  const int start = (es->write_position - n) & ring_mask;
  for (int i = 0; i < n; ++i) bytes[i] = engine_sound_byte(es->ring[(start + i) & ring_mask]);
  velk_voice_write(es->voice, n, bytes, start);
}

// x[j] += g * src[j] for j < n, four at a time.
void add_scaled(float* x, const float* src, float g, int n) {
  int j = 0;
  const v4f gv = {g, g, g, g};
  for (; j + 4 <= n; j += 4) {
    store4(x + j, load4(x + j) + gv * load4(src + j));
  }
  for (; j < n; ++j) x[j] += g * src[j];
}

// Must give exactly what ring_value gives per element, or the block synthesis would stop matching
// the plain one.
void store_ring(float* dst, const float* x, int n) {
  int j = 0;
  const v4f hi = {ring_limit, ring_limit, ring_limit, ring_limit};
  const v4f lo = -hi;
  const v4f floor = {ring_floor, ring_floor, ring_floor, ring_floor};
  const v4f zero = {0, 0, 0, 0};
  for (; j + 4 <= n; j += 4) {
    v4f v = load4(x + j);
    v = v < lo ? lo : v;
    v = hi < v ? hi : v;
    const v4f mag = v < zero ? -v : v;
    v = mag < floor ? zero : v;
    store4(dst + j, v);
  }
  for (; j < n; ++j) dst[j] = ring_value(x[j]);
}

}  // namespace

// Maps −1..1 onto 0..254; clamped ring values up to ±16 saturate. For example, x = 0.5 gives
// 190.5, which rounds to 190. The trick needs round-to-nearest and unreassociated float
// arithmetic.
uint8_t engine_sound_byte(float x) {
  const float y = 127.0f * x + 127.0f;
  // Adding and taking away 1.5 x 2^23 rounds to the nearest whole number, halves to even.
  const float r = (y + 12582912.0f) - 12582912.0f;
  return static_cast<uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

// "50" uses the two-stroke table with a lower high_torque; a class ending in 'f' is four-stroke;
// null or anything else is two-stroke.
SoundProfile engine_sound_builtin_profile(const char* engine_class) {
  const bool fifty = engine_class && strcmp(engine_class, "50") == 0;
  const size_t n = engine_class ? strlen(engine_class) : 0;
  const bool four = !fifty && n > 0 && engine_class[n - 1] == 'f';
  SoundProfile p{};
  p.table = sound_table_builtin(four);
  p.firings_per_revolution = four ? 0.5f : 1.0f;
  p.low_torque = four ? -2.5f : -3.5f;
  p.high_torque = four ? 2.5f : fifty ? 1.5f : 3.5f;
  p.min_rpm = 1000;
  if (four) pipe_setup(&p, 5.0f, 0.91820717f, -0.85f, 0, 15);
  else pipe_setup(&p, 1.75f, 0.3f, -0.75f, 0, 15);
  // One bias of 0 and one scale of 1 make fire use the blended rpm unchanged.
  p.bias[0] = 0;
  p.bias_count = 1;
  p.scale[0] = 1;
  p.scale_count = 1;
  return p;
}

// Tap lengths fall from a at the first tap to a − min(a, b) at the last, and the gain is split
// evenly. For a = 5, b = 0.918 over taps 0..15, delays run from round(88200 × 5 / 1140.63) = 387
// down to 316 samples, each tap with gain −0.85 / 16. A single tap gets length a.
void pipe_setup(SoundProfile* p, float a, float b, float gain, int first, int last) {
  first = std::clamp(first, 0, pipe_tap_count - 1);
  last = std::clamp(last, first, pipe_tap_count - 1);
  const int n = last - first + 1;
  const double m = std::min(a, b);
  for (int k = first; k <= last; ++k) {
    const double x = k - first;
    double length = a;
    if (first < last) {
      const double q = x / (last - first);
      length = a - (x + q * q) * m / n;
    }
    // Down the pipe and back; a delay of at least one sample, at most the ring.
    double delay = std::nearbyint(2.0 * sound_rate * length / static_cast<double>(speed_of_sound));
    // The negated test also turns NaN into 1.
    if (!(delay >= 1)) delay = 1;
    if (delay > sound_ring_size - 1) delay = sound_ring_size - 1;
    // Stored as ring size minus the delay, so (w + tap_delay) & ring_mask is the sample that many
    // places before w.
    p->tap_delay[k] = sound_ring_size - static_cast<int>(delay);
    p->tap_gain[k] = gain / static_cast<float>(n);
  }
}

// Volume stays 0 until the first update sets it. The built-in profile is made first, and a found
// profile file then overwrites the fields it names.
void engine_sound_create_for(EngineSound* es, VelkAudioDevice* device, const char* engine_class,
                             const char* bike_texture) {
  es->voice = nullptr;
  if (device) {
    uint8_t silence[sound_ring_size];
    memset(silence, 128, sizeof silence);
    es->voice = velk_voice_create(device, sound_ring_size, silence, 0);
    if (es->voice) {
      velk_voice_set_loop(es->voice, true);
      velk_voice_set_volume(es->voice, 0);
      velk_voice_start(es->voice);
    }
  }
  memset(es->ring, 0, sizeof es->ring);
  es->firing_frequency = 10;
  es->replay_gain = 1;
  es->previous_rpm = 1000;
  es->write_position = 11025;
  es->firing_phase = 0;
  es->firing_count = 0;
  es->profile = engine_sound_builtin_profile(engine_class);
  sound_profile_find(&es->profile, bike_texture, engine_class);
  const SoundTableEntry& first = es->profile.table->cells[0];
  // Every player starts on cell 0 with weight 0, so none sounds until the first firing sets the
  // weights.
  for (SamplePlayer& pl : es->players) pl = SamplePlayer{first.samples, first.length, 0, 0, 0};
}

// A null bike_texture falls back to the rider's own.
void engine_sound_create(EngineSound* es, VelkAudioDevice* device, const Rider* rider, const char* bike_texture) {
  engine_sound_create_for(es, device, rider->info.engine_class,
                          bike_texture ? bike_texture : rider->info.bike_texture);
}

void engine_sound_release(EngineSound* es) {
  if (es->voice) velk_voice_release(es->voice);
  // Nulling makes engine_sound_update and a second release do nothing.
  es->voice = nullptr;
}

// Samples from the write position up to play_position + 4410, wrapped by the ring. Write 1000 and
// play 0 give 3410; write 5000 and play 0 wrap to 32178, which is capped to 8820.
int engine_sound_stretch(const EngineSound* es, int play_position) {
  int n = (play_position + sound_lead - es->write_position) % sound_ring_size;
  if (n < 0) n += sound_ring_size;
  return std::min(n, sound_stretch_max);
}

void engine_sound_synthesise_plain(EngineSound* es, float rpm, float torque, int play_position) {
  const int n = engine_sound_stretch(es, play_position);
  if (n == 0) return;
  if (!std::isfinite(rpm)) rpm = 0;
  const SoundProfile& p = es->profile;
  const float load = load_of(p, torque);
  int d = firing_step(es->firing_frequency);
  int w = es->write_position;
  for (int i = 0; i < n; ++i) {
    float x = 0;
    // Each tap reads a sample already written, its delay before w.
    for (int k = 0; k < pipe_tap_count; ++k) x += p.tap_gain[k] * es->ring[(w + p.tap_delay[k]) & ring_mask];
    for (SamplePlayer& pl : es->players) {
      // Past the end of the samples a player holds the last one.
      if (pl.weight != 0) x += pl.weight * pl.samples[std::min(static_cast<int>(pl.phase >> 10), pl.length - 1)];
      pl.phase += static_cast<uint32_t>(pl.step);
    }
    es->ring[w] = ring_value(x);
    es->firing_phase += d;
    // The firing is checked after sample i is made, and fire blends rpm at that i.
    if (es->firing_phase >= firing_one) fire(es, i, n, rpm, load, &d);
    w = (w + 1) & ring_mask;
  }
  es->previous_rpm = rpm;
  es->write_position = w;
  write_voice(es, n);
}

void engine_sound_synthesise(EngineSound* es, float rpm, float torque, int play_position) {
  const int n = engine_sound_stretch(es, play_position);
  if (n == 0) return;
  if (!std::isfinite(rpm)) rpm = 0;
  const SoundProfile& p = es->profile;
  const float load = load_of(p, torque);
  int d = firing_step(es->firing_frequency);
  // A block may not reach a sample its own taps read: the shortest delay of a sounding tap.
  int reach = block_max;
  // A block's samples are all made from the ring before any is stored, so a block must stay
  // shorter than every sounding tap's delay; with delays 316..387 the reach is 256.
  for (int k = 0; k < pipe_tap_count; ++k)
    if (p.tap_gain[k] != 0) reach = std::min(reach, sound_ring_size - p.tap_delay[k]);
  int w = es->write_position;
  alignas(16) float x[block_max];
  for (int i = 0; i < n;) {
    // Samples until the phase reaches firing_one, rounded up. For phase 16000000 and d 167772, the
    // remaining 777216 / 167772 = 4.63 rounds up to 5. The block thus ends on the sample where the
    // plain loop would fire.
    const int to_firing = (firing_one - es->firing_phase + d - 1) / d;
    // Ending before the ring's end keeps the write contiguous for store_ring.
    const int len = std::min({n - i, to_firing, reach, sound_ring_size - w});
    memset(x, 0, sizeof(float) * static_cast<size_t>(len));
    for (int k = 0; k < pipe_tap_count; ++k) {
      const float g = p.tap_gain[k];
      if (g == 0) continue;
      const int start = (w + p.tap_delay[k]) & ring_mask;
      // The tap's source may wrap past the ring's end; the rest is read from index 0.
      const int first = std::min(len, sound_ring_size - start);
      add_scaled(x, es->ring + start, g, first);
      if (first < len) add_scaled(x + first, es->ring, g, len - first);
    }
    for (SamplePlayer& pl : es->players) {
      if (pl.weight != 0) {
        const float* s = pl.samples;
        const uint32_t last = static_cast<uint32_t>(pl.length - 1);
        const uint32_t step = static_cast<uint32_t>(pl.step);
        const float wt = pl.weight;
        uint32_t phase = pl.phase;
        for (int j = 0; j < len; ++j) {
          const uint32_t idx = phase >> 10;
          x[j] += wt * s[idx < last ? idx : last];
          phase += step;
        }
      }
      // Every player advances, silent ones too, exactly as in the plain loop.
      pl.phase += static_cast<uint32_t>(pl.step) * static_cast<uint32_t>(len);
    }
    store_ring(es->ring + w, x, len);
    es->firing_phase += len * d;
    i += len;
    w = (w + len) & ring_mask;
    // i − 1 is the block's last sample, the same index the plain loop passes.
    if (es->firing_phase >= firing_one) fire(es, i - 1, n, rpm, load, &d);
  }
  es->previous_rpm = rpm;
  es->write_position = w;
  write_voice(es, n);
}

// u points from source to listener, giving the Doppler ratio (1 − vl/c) / (1 − vsu/c). A source
// closing at 114 ft/s gives b ≈ 0.9, ratio ≈ 1.11 and rate ≈ 49000. When a exceeds 8b the ratio is
// set to 0.125.
VoiceSettings engine_sound_spatialise(const float s[3], const float vs[3], const Listener* l, float gain) {
  const double c = speed_of_sound;
  double dv[3], d2 = 0;
  for (int i = 0; i < 3; ++i) {
    dv[i] = static_cast<double>(l->position[i]) - s[i];
    d2 += dv[i] * dv[i];
  }
  double ratio = 1, pan = 0, distance = std::sqrt(d2);
  if (!std::isfinite(d2)) {
    // A source or listener that left the numbers is not heard.
    return VoiceSettings{sound_rate, 0, 0};
  }
  // Closer than 1/32 ft there is no direction, so the ratio stays 1 and the pan 0.
  if (d2 >= 1.0 / 1024) {
    double u[3], vl = 0, vsu = 0, right = 0;
    for (int i = 0; i < 3; ++i) {
      u[i] = dv[i] / distance;
      vl += static_cast<double>(l->velocity[i]) * u[i];
      vsu += static_cast<double>(vs[i]) * u[i];
      // The dot product with the first column (elements 0, 3, 6); a source on the right makes u
      // point left, so the pan comes out positive.
      right += u[i] * l->orientation[i * 3];
    }
    const double a = 1 - vl / c;
    const double b = 1 - vsu / c;
    ratio = a <= 8 * b ? a / b : 0.125;
    pan = -right * 32767;
  }
  double rate = ratio * sound_rate;
  rate = rate == rate ? std::clamp(rate, 100.0, 1000000.0) : static_cast<double>(sound_rate);
  // Full volume out to 1 ft, then 1 / (1 + (d − 1) / 48): half at 49 ft.
  double volume = static_cast<double>(gain) * 32767 / std::max(1.0, 1 + (distance - 1) / 48);
  volume = volume == volume ? std::clamp(volume, 0.0, 32767.0) : 0.0;
  pan = pan == pan ? std::clamp(pan, -32768.0, 32767.0) : 0.0;
  return VoiceSettings{static_cast<int>(std::nearbyint(rate)), static_cast<int>(std::nearbyint(volume)),
                       static_cast<int>(std::nearbyint(pan))};
}

void engine_sound_update(EngineSound* es, const Rider* rider, float gain, const Listener* listener) {
  if (!es->voice) return;
  // The voice's play position sets how much is made, so synthesis keeps pace with playback.
  engine_sound_synthesise(es, bike_engine_rpm(rider), engine_torque(rider), velk_voice_position(es->voice));
  float position[3], velocity[3];
  bike_body_position(rider, body_frame, position);
  bike_body_velocity(rider, body_frame, velocity);
  const VoiceSettings v = engine_sound_spatialise(position, velocity, listener, gain * es->replay_gain);
  velk_voice_set_rate(es->voice, v.rate);
  velk_voice_set_volume(es->voice, v.volume);
  velk_voice_set_pan(es->voice, v.pan);
}
