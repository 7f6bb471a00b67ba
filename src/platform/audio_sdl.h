// The wave output on SDL2: our own thread mixes fragments and queues them on the device.
#pragma once

// Registers the wave output as a device kind of velk_audio_open (the front end calls it once).
void velk_audio_sdl_install();
