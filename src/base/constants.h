// Constants of the simulation that every layer shares.
#pragma once

constexpr double tick_seconds = 0.0078125;  // 1/128 s, the simulation step
constexpr int ticks_per_second = 128;
constexpr int max_riders = 160;             // rider slots of a race
constexpr double pi = 3.14159265358979323846;
constexpr float pi_f = static_cast<float>(pi);
