// The world pass's decisions that need no GL: ghost fading, statue culling and facing, the sky
// box size, and where a lens flare lands and how bright it is.
#pragma once

// Visibility of a replayed rider at distance d from the local rider with fade distance D: none
// within D/2, full beyond D. A fade distance of 0 draws it fully.
float ghost_visibility(float distance, float fade_distance);

// Whether a statue at squared distance d2 is left out at this model detail (only at 10 or less).
bool statue_culled(double model_detail, double distance2);
// The camera-facing orientation (stored rows: x, y, z axes) of a statue with a face distance
// when the camera is far enough; false leaves the orientation as it was.
bool statue_facing(float face_distance, const float statue[3], const float camera[3], double lod_bias,
                   double lod_scale, float orientation[9]);

// Half size of the sky box: its corners stay within the far plane.
float sky_half_size(float far_plane);

// A flare's anchor in eye coordinates: relative to the camera (point) or a direction (vector).
void flare_eye(const float anchor[3], bool at_infinity, const float camera[3], const float rotation[9], float e[3]);
// Its point on the plane z = -1 and the window pixel; false when it is behind the camera, off the
// frustum or outside the window.
bool flare_screen(const float e[3], float tx, float ty, int width, int height, float* sx, float* sy, int* column,
                  int* row);
// The depth buffer value as a fraction of the near-far range.
double flare_linear_depth(double depth, double near_plane, double far_plane);
// Whether nothing nearer than the anchor covers it (point) or the sky is there (vector).
bool flare_unblocked(double linear_depth, bool at_infinity, float eye_z, double near_plane, double far_plane);
// 0 at a screen edge, 1 from min(tx, ty)/32 inside it.
float flare_edge_fade(float sx, float sy, float tx, float ty);
