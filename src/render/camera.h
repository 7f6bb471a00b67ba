// The projection from a window size and view angle, and the frustum tangents every overlay uses:
// on the plane z = -1 in eye space the window spans x from -tx to tx and y from -ty to ty.
#pragma once

extern float frustum_tx, frustum_ty;  // of the last projection_set

// t = tan(angle / 2); a window wider than 4:3 keeps the vertical extent of a 4:3 one
// (ty = 0.75 t, tx = ty W / H), a narrower one the horizontal (tx = t, ty = tx H / W).
void projection_tangents(float width, float height, float angle_degrees, float* tx, float* ty);
// Viewport and a perspective projection between the track's near and far planes; stores the
// tangents and leaves the model-view matrix the identity.
void projection_set(float width, float height, float angle_degrees);
