// Our engine sounds: for each engine a table of recorded-like cycles by rpm and load, its raw
// samples and its ".braap" profile. A cycle is one firing interval at its row's rpm: an exhaust
// pulse (steep rise, decaying ring) exciting fixed resonances of pipe, silencer and airbox, so
// that the harmonics follow the firing frequency while the resonances stay where they are.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "datagen.h"

namespace {

constexpr double rate = 44100;
constexpr double pi = 3.14159265358979323846;
constexpr int cycles_per_cell = 8;  // the period of every cell
constexpr int column_count = 3;     // load 0 (overrun), 0.5, 1 (full)

struct Resonance {
  double hz;
  double decay_ms;
  double gain;
};

struct Engine {
  const char* name;          // file stem
  const char* profile;       // the ".braap" files that use this table
  const char* profile2;      // a second one, or null
  bool four_stroke;
  double idle_rpm, limit_rpm;
  double attack_ms;          // rise of the exhaust pulse
  Resonance exhaust[4];      // rung by the exhaust pulse
  double rasp, rasp_hz, rasp_decay_ms;  // a noise burst in a band: the two-strokes' edge
  double intake;             // four-strokes: the intake event half a cycle on, relative
  Resonance airbox;
  double lobe, lobe_ms;      // the pressure pulse itself, one-sided: the firing frequency's weight
  double level;              // peak of the loudest cell
  double low_torque, high_torque, min_rpm;
  double pipe_a, pipe_b, pipe_gain;
  uint32_t seed;
};

// 450f deepest; the 350 between; 250f revs higher; 250 big and raspy; 125 sharper; 50 thin.
const Engine engines[] = {
    {"450f", "default450f.braap", nullptr, true, 1500, 12000, 0.6,
     {{72, 30, 1.0}, {185, 14, 0.55}, {410, 7, 0.3}, {1150, 3, 0.12}}, 0.05, 2200, 2,
     0.16, {240, 8, 1.0}, 0.7, 7, 0.85, -3, 15, 1200, 5.0, 0.91820717, -0.35, 450},
    {"350f", "350sxfv2013.braap", "350sxfv2011.braap", true, 1600, 13000, 0.5,
     {{88, 25, 1.0}, {215, 12, 0.55}, {470, 6, 0.32}, {1300, 3, 0.14}}, 0.05, 2400, 2,
     0.15, {260, 7, 1.0}, 0.65, 6, 0.92, -3, 12, 1300, 4.5, 0.85, -0.35, 350},
    {"250f", "default250f.braap", nullptr, true, 1800, 13250, 0.45,
     {{105, 20, 1.0}, {255, 10, 0.6}, {560, 5, 0.35}, {1500, 2.5, 0.16}}, 0.06, 2600, 2,
     0.14, {300, 6, 1.0}, 0.6, 5, 0.88, -2, 9, 1400, 4.0, 0.8, -0.35, 251},
    {"250", "default250.braap", nullptr, false, 1500, 10500, 0.25,
     {{135, 16, 0.8}, {285, 24, 1.0}, {820, 6, 0.45}, {1900, 3, 0.3}}, 0.38, 2600, 4,
     0, {0, 1, 0}, 0.5, 3, 0.95, -3, 15, 1200, 1.75, 0.3, -0.35, 250},
    {"125", "default125.braap", nullptr, false, 1700, 12750, 0.18,
     {{180, 12, 0.6}, {380, 17, 1.0}, {1050, 5, 0.5}, {2400, 2.5, 0.35}}, 0.42, 3200, 3,
     0, {0, 1, 0}, 0.5, 2.5, 0.82, -2, 8, 1300, 1.5, 0.26, -0.35, 125},
    {"50", "default50.braap", nullptr, false, 2000, 12750, 0.2,
     {{300, 7, 0.5}, {620, 9, 1.0}, {1500, 4, 0.45}, {3400, 2, 0.3}}, 0.3, 4000, 2,
     0, {0, 1, 0}, 0.5, 1.8, 0.5, -0.5, 2, 1500, 1.0, 0.18, -0.3, 50},
};

// A small generator of our own, so that every build makes the same bytes.
struct Noise {
  uint32_t state;
  double next() {  // [0, 1)
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double>(state) / 4294967296.0;
  }
  double signed_next() { return 2 * next() - 1; }
};

uint32_t hash32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// One firing: when its pulses start, how strong they are and how bright.
struct Event {
  int start;      // samples into its cycle
  double amp;     // exhaust pulse
  double intake;  // intake pulse (four-strokes)
  double bright;  // weight of the resonances above 500 Hz and of the rasp
  uint32_t noise_seed;
};

// Adds g r^n sin(w n) for n = 0..count-1 into out, turning a phasor instead of calling sin and
// exp per sample.
void add_ring(double* out, int count, double hz, double decay_ms, double g, const double* rise) {
  const double r = std::exp(-1000 / (decay_ms * rate));
  const double w = 2 * pi * hz / rate;
  const double cr = r * std::cos(w), sr = r * std::sin(w);
  double re = 1, im = 0;
  for (int n = 0; n < count; ++n) {
    out[n] += g * im * (rise ? rise[n] : 1);
    const double nr = re * cr - im * sr;
    im = re * sr + im * cr;
    re = nr;
  }
}

// The whole sound of one event from its start: the exhaust pulse with its rise and rings, the
// rasp, and the intake half a cycle later.
std::vector<double> event_sound(const Engine& e, const Event& ev, int len, int count) {
  std::vector<double> out(static_cast<size_t>(count), 0.0), rise(static_cast<size_t>(count));
  const double a = std::exp(-1000 / (e.attack_ms * rate));
  double fall = 1;
  for (double& x : rise) {
    x = 1 - fall;
    fall *= a;
  }
  for (const Resonance& r : e.exhaust)
    add_ring(out.data(), count, r.hz, r.decay_ms, ev.amp * (r.hz > 500 ? r.gain * ev.bright : r.gain), rise.data());
  // The gas leaving the port: a one-sided push, never longer than half the cycle.
  const int lobe = std::min(static_cast<int>(e.lobe_ms * rate / 1000), len / 2);
  for (int n = 0; n < lobe && n < count; ++n) {
    const double s = std::sin(pi * n / lobe);
    out[static_cast<size_t>(n)] += ev.amp * e.lobe * s * s;
  }
  if (e.rasp > 0) {
    // A burst of noise in a band: the two-strokes' edge.
    const double d = std::exp(-1000 / (e.rasp_decay_ms * rate));
    double env = ev.amp * ev.bright * e.rasp;
    const double w = 2 * pi * e.rasp_hz / rate;
    for (int n = 0; n < count && env > 1e-6; ++n) {
      const double noise = static_cast<double>(hash32(ev.noise_seed + static_cast<uint32_t>(n))) / 2147483648.0 - 1;
      out[static_cast<size_t>(n)] += env * rise[static_cast<size_t>(n)] * noise * std::sin(w * n);
      env *= d;
    }
  }
  if (e.four_stroke && e.airbox.gain > 0) {
    const int at = len / 2;
    if (at < count) {
      std::vector<double> in(static_cast<size_t>(count - at), 0.0);
      add_ring(in.data(), count - at, e.airbox.hz, e.airbox.decay_ms, ev.amp * ev.intake * e.airbox.gain, rise.data());
      for (int n = at; n < count; ++n) out[static_cast<size_t>(n)] += in[static_cast<size_t>(n - at)];
    }
  }
  return out;
}

// cycles_per_cell cycles of length len at a load. Each event rings on into the cycles after it,
// around the cell, so that any cycle follows any other without a step.
std::vector<double> make_cell(const Engine& e, int len, double load, uint32_t seed) {
  Noise n{hash32(seed) | 1u};
  double longest = std::max(e.rasp_decay_ms, e.airbox.decay_ms);
  for (const Resonance& r : e.exhaust) longest = std::max(longest, r.decay_ms);
  const int count = static_cast<int>(longest * 9 * rate / 1000) + len;
  const size_t total = static_cast<size_t>(len) * cycles_per_cell;
  std::vector<double> out(total, 0.0);
  for (int c = 0; c < cycles_per_cell; ++c) {
    Event x;
    // Overrun fires weak and uneven, now and then almost not at all; full load steady and bright.
    const double spread = 0.15 - 0.08 * load;
    x.amp = (0.4 + 0.6 * load) * (1 + spread * n.signed_next());
    if (load < 0.25 && n.next() < 0.2) x.amp *= 0.25;
    x.start = static_cast<int>(len * (0.01 + (0.015 + 0.03 * (1 - load)) * n.next()));
    x.intake = e.intake * (1 + 0.2 * n.signed_next());
    x.bright = 0.4 + 0.6 * load;
    x.noise_seed = hash32(seed + static_cast<uint32_t>(c) * 977u);
    const std::vector<double> sound = event_sound(e, x, len, count);
    const size_t base = static_cast<size_t>(c) * len + static_cast<size_t>(x.start);
    for (size_t k = 0; k < sound.size(); ++k) out[(base + k) % total] += sound[k];
  }
  // No standing offset: the push is balanced by the suck between the pulses.
  double mean = 0;
  for (double v : out) mean += v;
  mean /= static_cast<double>(total);
  for (double& v : out) v -= mean;
  return out;
}

std::vector<uint8_t> raw_bytes(const std::vector<double>& v, double scale) {
  std::vector<uint8_t> out;
  out.reserve(v.size() * 2);
  for (double x : v) {
    const long s = std::lround(std::clamp(x * scale, -1.0, 32767.0 / 32768) * 32768);
    const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(s));
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
  return out;
}

std::string number(double v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// A list of count values within +-range around base whose mean is base exactly.
std::vector<double> balanced_list(Noise* n, int count, double base, double range) {
  std::vector<double> v(static_cast<size_t>(count));
  double sum = 0;
  for (double& x : v) {
    x = std::round(n->signed_next() * range * 1000) / 1000;
    sum += x;
  }
  v[0] -= sum;
  if (std::fabs(v[0]) > range) v[0] = 0;
  for (double& x : v) x += base;
  return v;
}

void gen_engine(GenContext* ctx, const Engine& e) {
  const double firings = e.four_stroke ? 0.5 : 1.0;
  const int rows = static_cast<int>(std::ceil((e.limit_rpm - e.idle_rpm) / 1250)) + 1;
  const double step = (e.limit_rpm - e.idle_rpm) / (rows - 1);
  std::vector<std::vector<double>> cells;
  std::vector<double> keys;
  double peak = 0;
  for (int r = 0; r < rows; ++r) {
    const double rpm = std::round(e.idle_rpm + step * r);
    keys.push_back(rpm);
    // A row's cycle lasts one firing interval at its rpm.
    const int len = static_cast<int>(std::lround(rate * 60 / (rpm * firings)));
    for (int c = 0; c < column_count; ++c) {
      cells.push_back(make_cell(e, len, c * 0.5, e.seed * 1000 + static_cast<uint32_t>(r * 10 + c)));
      for (double x : cells.back()) peak = std::max(peak, std::fabs(x));
    }
  }
  const double scale = peak > 0 ? e.level / peak : 1;
  Noise n{e.seed * 7919u + 1};
  std::string table = "SOUNDTABLE " + std::to_string(rows) + " " + std::to_string(column_count) + "\n";
  for (double k : keys) table += number(k) + " ";
  table += "\n0 0.5 1\n";
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < column_count; ++c) {
      const std::string name = "sounds/" + std::string(e.name) + "_r" + (r < 10 ? "0" : "") + std::to_string(r) +
                               "_c" + std::to_string(c) + ".raw";
      std::vector<uint8_t> bytes = raw_bytes(cells[static_cast<size_t>(r * column_count + c)], scale);
      gen_write_file(ctx, name, bytes.data(), bytes.size());
      // Remap lists of 11 or 13 cycles: with bias and scale lists of 7 and 5, the pattern of
      // firings repeats only after hundreds of them.
      const int remap = (r + c) % 2 ? 13 : 11;
      for (int i = 0; i < remap; ++i) table += std::to_string(static_cast<int>(n.next() * cycles_per_cell)) + " ";
      table += "-1 " + std::to_string(cycles_per_cell) + " @" + name + "\n";
    }
  }
  const std::string table_name = "sounds/" + std::string(e.name) + ".table";
  gen_write_text(ctx, table_name, table);

  std::string profile = "# " + std::string(e.name) + (e.four_stroke ? " four-stroke" : " two-stroke") + "\n";
  profile += "soundtable @" + table_name + "\n";
  profile += "pipe " + number(e.pipe_a) + " " + number(e.pipe_b) + " " + number(e.pipe_gain) + "\n";
  profile += "minrpm " + number(e.min_rpm) + "\n";
  profile += "lowtorque " + number(e.low_torque) + "\nhightorque " + number(e.high_torque) + "\n";
  profile += "bias";
  for (double b : balanced_list(&n, 7, 0, 30)) profile += " " + number(b);
  profile += "\nscale";
  for (double s : balanced_list(&n, 5, 1, 0.02)) profile += " " + number(s);
  profile += "\n";
  gen_write_text(ctx, e.profile, profile);
  if (e.profile2) gen_write_text(ctx, e.profile2, profile);
}

}  // namespace

void gen_sounds(GenContext* ctx) {
  for (const Engine& e : engines) gen_engine(ctx, e);
}
