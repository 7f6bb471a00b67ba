// Clearing and reading back the whole frame.
#include "render/frame.h"

#include <GL/gl.h>

void frame_clear(int width, int height) {
  glViewport(0, 0, width, height);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Rows are packed with alignment 1, so rgb must hold exactly width * height * 3 bytes. Returns
// false if GL reports any pending error.
bool frame_read(int width, int height, unsigned char* rgb) {
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  return glGetError() == GL_NO_ERROR;
}
