// The whole frame: clearing it and reading it back (video recording and tests).
#pragma once

// Viewport over the drawable, colour and depth cleared.
void frame_clear(int width, int height);
// The frame buffer as RGB bytes, rows from the bottom (as GL reads them back).
bool frame_read(int width, int height, unsigned char* rgb);
