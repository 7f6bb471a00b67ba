// Contacts of the bike: tyre tori and collision spheres against the height-field triangles,
// statues and other bikes, each turned into an ODE contact joint or a penalty force.
#include "bike/contact.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "bike/bike.h"
#include "bike/bike_internal.h"
#include "resources/shape.h"
#include "base/memory.h"
#include "track/terrain.h"
#include "track/track_objects.h"

namespace {

Vec3 vec(const float* p) { return {p[0], p[1], p[2]}; }
void store(float* out, Vec3 v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

Vec3 closest_on_segment(Vec3 p, Vec3 a, Vec3 b) {
  const Vec3 ab = b - a;
  const float l2 = length2(ab);
  float t = l2 > 0 ? dot(p - a, ab) / l2 : 0;
  t = clampf(t, 0, 1);
  return a + ab * t;
}

// Up-facing unit normal of a triangle, or (0, 1, 0) for a degenerate one.
Vec3 face_normal(const Triangle& tri) {
  const Vec3 a = vec(tri.v[0]), b = vec(tri.v[1]), c = vec(tri.v[2]);
  Vec3 n = cross(b - a, c - a);
  if (n.y < 0) n = -n;
  const float l = length(n);
  return l > 0 ? n * (1 / l) : Vec3{0, 1, 0};
}

// Barycentric inside test of a point already in the triangle's plane.
bool inside(const Triangle& tri, Vec3 n, Vec3 p) {
  for (int k = 0; k < 3; ++k) {
    const Vec3 a = vec(tri.v[k]), b = vec(tri.v[(k + 1) % 3]);
    const Vec3 third = vec(tri.v[(k + 2) % 3]);
    const float side = dot(cross(b - a, p - a), n);
    const float ref = dot(cross(b - a, third - a), n);
    if (side * ref < 0) return false;
  }
  return true;
}

// Four floats worked on at once, each lane rounded exactly as the same float alone would be.
typedef float Lanes __attribute__((vector_size(16)));

inline Lanes lanes_sqrt(Lanes v) {
#if defined(__SSE__)
  return _mm_sqrt_ps(v);
#else
  for (int i = 0; i < 4; ++i) v[i] = std::sqrt(v[i]);
  return v;
#endif
}

typedef int LaneMask __attribute__((vector_size(16)));

// Whether any lane of a comparison holds.
inline bool lanes_any(LaneMask m) {
#if defined(__SSE__)
  return _mm_movemask_ps(reinterpret_cast<__m128>(m)) != 0;
#else
  return (m[0] | m[1] | m[2] | m[3]) != 0;
#endif
}

// An edge of a triangle searched for its point nearest to the tyre's centre circle.
struct EdgeSearch {
  Lanes p0x, p0y, p0z, ex, ey, ez;  // the point at t of each lane's edge is p0 + e t
  Vec3 c, axle, fallback;
  float radius;
};

inline Lanes lanes_of(float a, float b) { return Lanes{a, a, b, b}; }

// Lanes 0 and 1 on edge a, lanes 2 and 3 on edge b (the same edge twice for one alone).
EdgeSearch edge_search(Vec3 a0, Vec3 a1, Vec3 b0, Vec3 b1, Vec3 c, Vec3 axle, Vec3 fallback, float radius) {
  const Vec3 ea = a1 - a0, eb = b1 - b0;
  return {lanes_of(a0.x, b0.x), lanes_of(a0.y, b0.y), lanes_of(a0.z, b0.z),
          lanes_of(ea.x, eb.x), lanes_of(ea.y, eb.y), lanes_of(ea.z, eb.z),
          c, axle, fallback, radius};
}

// Points of an edge, the nearest points of the centre circle to them and their distances.
struct EdgeLanes {
  Lanes sx, sy, sz, kx, ky, kz, d;
};

// The distances from four points of the edge (parameters t) to the centre circle, and the circle
// points nearest to them; a point on the axle takes the fallback direction. Inlined: the edge
// search asks for some thirty of these per edge.
inline __attribute__((always_inline)) EdgeLanes circle_distances(const EdgeSearch& e, Lanes t) {
  EdgeLanes out;
  out.sx = e.p0x + e.ex * t;
  out.sy = e.p0y + e.ey * t;
  out.sz = e.p0z + e.ez * t;
  const Lanes dx = out.sx - e.c.x, dy = out.sy - e.c.y, dz = out.sz - e.c.z;
  const Lanes along = dx * e.axle.x + dy * e.axle.y + dz * e.axle.z;
  Lanes wx = dx - e.axle.x * along, wy = dy - e.axle.y * along, wz = dz - e.axle.z * along;
  Lanes wl = lanes_sqrt(wx * wx + wy * wy + wz * wz);
  const auto on_axle = wl < 1e-6f;
  if (lanes_any(on_axle)) {
    const Lanes zero = {0, 0, 0, 0};
    wx = on_axle ? zero + e.fallback.x : wx;
    wy = on_axle ? zero + e.fallback.y : wy;
    wz = on_axle ? zero + e.fallback.z : wz;
    wl = on_axle ? zero + 1.0f : wl;
  }
  const Lanes scale = e.radius / wl;
  out.kx = e.c.x + wx * scale;
  out.ky = e.c.y + wy * scale;
  out.kz = e.c.z + wz * scale;
  const Lanes ex = out.sx - out.kx, ey = out.sy - out.ky, ez = out.sz - out.kz;
  out.d = lanes_sqrt(ex * ex + ey * ey + ez * ez);
  return out;
}

// The part of a segment inside a ball; false when it misses the ball.
bool clip_to_ball(Vec3 a, Vec3 b, Vec3 c, float r, float* t0, float* t1) {
  const Vec3 d = b - a;
  const Vec3 f = a - c;
  const float qa = dot(d, d), qb = 2 * dot(f, d), qc = dot(f, f) - r * r;
  if (qa <= 0) {
    *t0 = *t1 = 0;
    return qc <= 0;
  }
  const float disc = qb * qb - 4 * qa * qc;
  if (disc < 0) return false;
  const float root = std::sqrt(disc);
  *t0 = std::max(0.0f, (-qb - root) / (2 * qa));
  *t1 = std::min(1.0f, (-qb + root) / (2 * qa));
  return *t0 <= *t1;
}

int body_of_part(int bit) {
  switch (bit) {
    case part_frame: return body_frame;
    case part_front_wheel: return body_front_wheel;
    case part_rear_wheel: return body_rear_wheel;
    case part_steering: return body_steering;
    case part_fork_lower: return body_fork_lower;
    case part_swingarm: return body_swingarm;
    default: return body_rider;
  }
}

CollisionShape* shape_of_part(Rider* r, int bit) {
  switch (bit) {
    case part_frame: return r->shapes[shape_frame];
    case part_front_wheel: return r->shapes[shape_front_wheel];
    case part_rear_wheel: return r->shapes[shape_rear_wheel];
    case part_steering: return r->shapes[shape_fork_upper];
    case part_fork_lower: return r->shapes[shape_fork_lower];
    case part_swingarm: return r->shapes[shape_swingarm];
    default: return r->shapes[shape_rider];
  }
}

void shape_world_centres(CollisionShape* s, Vec3 pos, const float rot[9]) {
  // A freshly parsed shape has no room for its world centres yet.
  if (!s->world_centres)
    s->world_centres = static_cast<double*>(xcalloc(static_cast<size_t>(s->sphere_count) * 3, sizeof(double)));
  for (int i = 0; i < s->sphere_count; ++i) {
    const float* c = s->spheres[i].centre;
    double* w = &s->world_centres[3 * i];
    for (int k = 0; k < 3; ++k)
      w[k] = rot[3 * k] * c[0] + rot[3 * k + 1] * c[1] + rot[3 * k + 2] * c[2] + (&pos.x)[k];
  }
}

void body_transform(dBodyID b, Vec3* pos, float rot[9]) {
  const dReal* m = dBodyGetRotation(b);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rot[3 * i + j] = static_cast<float>(m[4 * i + j]);
  *pos = body_pos(b);
}

Vec3 sphere_centre(const CollisionShape* s, int i) {
  const double* w = &s->world_centres[3 * i];
  return {static_cast<float>(w[0]), static_cast<float>(w[1]), static_cast<float>(w[2])};
}

void fix_normal(Vec3* n) {
  if (n->y < 0) {
    if (n->x * n->x + n->z * n->z >= 1.0f / 1024)
      n->y = 0;
    else
      *n = {0, 1, 0};
  }
  *n = normalise(*n);
}

struct CellRange {
  int c0, c1, r0, r1;  // columns c0..c1-1, rows r0..r1-1
};

CellRange cells_around(const Terrain* t, Vec3 c, float reach) {
  const float inv = 1 / t->spacing;
  return {static_cast<int>(std::floor((c.x - reach) * inv)),
          static_cast<int>(std::ceil((c.x + reach) * inv)),
          static_cast<int>(std::floor((c.z - reach) * inv)),
          static_cast<int>(std::ceil((c.z + reach) * inv))};
}

dJointID ground_joint(dBodyID body, dBodyID other, Vec3 p, Vec3 n, float depth, float mu,
                      float k, float c, bool fdir, Vec3 dir) {
  const float pos[3] = {p.x, p.y, p.z}, normal[3] = {n.x, n.y, n.z}, dir1[3] = {dir.x, dir.y, dir.z};
  return soft_friction_contact(body, other, pos, normal, depth, k, c, mu, fdir ? dir1 : nullptr);
}

bool enabled(dBodyID b) { return b && dBodyIsEnabled(b); }

Vec3 point_velocity(dBodyID b, Vec3 p) { return b ? body_point_velocity(b, p) : Vec3{0, 0, 0}; }

struct PairContext {
  int mode;  // 0 joints, 1 penalty forces
  bool touched;
};

// Sphere a against sphere b: the contact when they overlap (depth > 0).
bool sphere_touch(Vec3 a, float ra, Vec3 b, float rb, ContactPoint* out) {
  const Vec3 d = b - a;
  const float dist = length(d);
  // Coincident centres give no direction to push along.
  if (!(dist < ra + rb) || dist <= 0) return false;
  const float depth = ra + rb - dist;
  const Vec3 n = d * (1 / dist);
  const Vec3 p = a + d * ((ra - depth / 2) / dist);
  out->depth = depth;
  store(out->point, p);
  store(out->normal, n);
  return true;
}

// What a touching sphere pair does to its bodies: a contact joint (mode 0) or a penalty force.
void sphere_act(dBodyID ba, dBodyID bb, const ContactPoint& cp, float mu, float k, float c, int mode) {
  const Vec3 p = vec(cp.point), n = vec(cp.normal);
  const float depth = cp.depth;
  if (mode == 0) {
    ground_joint(bb, ba, p, n, depth, mu, k, c, false, Vec3{});
  } else {
    const Vec3 va = point_velocity(ba, p), vb = point_velocity(bb, p);
    // A penalty spring only ever pushes the spheres apart.
    const float f = clampf((dot(va, n) - dot(vb, n)) * c + depth * k, 0, 1000);
    if (enabled(bb)) dBodyAddForceAtPos(bb, f * n.x, f * n.y, f * n.z, p.x, p.y, p.z);
    if (enabled(ba)) dBodyAddForceAtPos(ba, -f * n.x, -f * n.y, -f * n.z, p.x, p.y, p.z);
  }
}

// Sphere a (body ba) against sphere b (body bb): step 5 of the rider pair rules. Returns the
// contact when touching (depth > 0) and acts on it unless detecting only.
bool sphere_pair(Vec3 a, float ra, const ShapeSphere& sa, dBodyID ba, Vec3 b, float rb,
                 const ShapeSphere& sb, dBodyID bb, int mode, bool detect_only,
                 ContactPoint* out) {
  ContactPoint cp;
  if (!sphere_touch(a, ra, b, rb, &cp)) return false;
  if (out) *out = cp;
  if (detect_only) return true;
  sphere_act(ba, bb, cp, std::min(sa.friction, sb.friction), std::min(sa.stiffness, sb.stiffness),
             std::min(sa.damping, sb.damping), mode);
  return true;
}

bool shape_vs_shape(const CollisionShape* sa, dBodyID ba, Vec3 pa, const CollisionShape* sb,
                    dBodyID bb, Vec3 pb, int mode, bool detect_only) {
  if (!(length(pb - pa) < sa->bound + sb->bound)) return false;
  bool touched = false;
  for (int i = 0; i < sa->sphere_count; ++i) {
    const Vec3 a = sphere_centre(sa, i);
    for (int j = 0; j < sb->sphere_count; ++j) {
      const Vec3 b = sphere_centre(sb, j);
      touched |= sphere_pair(a, sa->spheres[i].radius, sa->spheres[i], ba, b,
                             sb->spheres[j].radius, sb->spheres[j], bb, mode, detect_only,
                             nullptr);
    }
  }
  return touched;
}

// The sphere a tyre meets a shape with, on its centre circle; its radius is the tyre's own.
const ShapeSphere virtual_tyre = {{0, 0, 0}, 0, 1, 25000, 2500};

// The point of a tyre's centre circle (centre c, unit axle, radius torus_radius) nearest to p; a
// p on the axle itself, where every point is as near, takes the first direction across it.
Vec3 tyre_circle_point(Vec3 c, Vec3 axle, float torus_radius, float near_axle, Vec3 p) {
  Vec3 w = (p - c) - axle * dot(p - c, axle);
  if (length(w) < near_axle) {
    static const Vec3 tries[] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    for (const Vec3& t : tries) {
      w = t - axle * dot(t, axle);
      if (length(w) >= near_axle) break;
    }
  }
  return c + normalise(w) * torus_radius;
}

// The tyre of `wheel` against a shape: every sphere meets a virtual tyre sphere on the centre
// circle nearest to it. shape_first puts the shape's sphere in the role of sphere a.
bool wheel_vs_shape(WheelContact* wheel, const CollisionShape* s, dBodyID sbody, Vec3 spos,
                    int mode, bool detect_only, bool shape_first, bool wheel_grounded) {
  dBodyID wb = wheel->body;
  const Vec3 c = body_pos(wb);
  if (!(length(c - spos) < wheel->torus_radius + wheel->tyre_radius + s->bound)) return false;
  const Vec3 axle = normalise(body_axis(wb, 0));
  ShapeSphere virt = virtual_tyre;
  virt.radius = wheel->tyre_radius;
  const float near_axle = std::sqrt(1e-6f * wheel->torus_radius);
  bool touched = false;
  ContactPoint best{};
  for (int i = 0; i < s->sphere_count; ++i) {
    const Vec3 sc = sphere_centre(s, i);
    const Vec3 k = tyre_circle_point(c, axle, wheel->torus_radius, near_axle, sc);
    ContactPoint cp{};
    bool hit;
    if (shape_first)
      hit = sphere_pair(sc, s->spheres[i].radius, s->spheres[i], sbody, k, virt.radius, virt, wb,
                        mode, detect_only, &cp);
    else
      hit = sphere_pair(k, virt.radius, virt, wb, sc, s->spheres[i].radius, s->spheres[i], sbody,
                        mode, detect_only, &cp);
    if (!hit) continue;
    if (!shape_first)
      for (float& v : cp.normal) v = -v;  // the wheel's normal points toward the wheel
    if (!touched || cp.depth > best.depth) best = cp;
    touched = true;
  }
  if (touched && !wheel_grounded) {
    // A wheel resting on another bike counts as touching.
    memcpy(wheel->point, best.point, sizeof best.point);
    memcpy(wheel->normal, best.normal, sizeof best.normal);
    wheel->depth = best.depth;
    store(wheel->point_velocity, body_point_velocity(wb, vec(best.point)));
  }
  return touched;
}

constexpr int part_order[] = {part_front_wheel, part_rear_wheel, part_frame, part_steering,
                              part_fork_lower, part_swingarm, part_rider};

bool is_wheel(int bit) { return bit == part_front_wheel || bit == part_rear_wheel; }
WheelContact* wheel_of(Rider* r, int bit) { return &r->wheel[bit == part_rear_wheel ? 1 : 0]; }

void place_shape(Rider* r, int bit) {
  CollisionShape* s = shape_of_part(r, bit);
  if (!s) return;
  Vec3 pos;
  float rot[9];
  body_transform(r->body[body_of_part(bit)], &pos, rot);
  shape_world_centres(s, pos, rot);
}

float frame_speed(const Rider* r) { return length(body_vel(r->body[body_frame])); }

}  // namespace

void tyre_contact_terms(float depth, float tyre_radius, float* k, float* c) {
  // The tyre stiffens with the cube of its sinking until it is pressed flat.
  const float f = std::min(1.0f, depth / tyre_radius);
  const float f3 = f * f * f;
  *k = 1000 + 24000 * f3;
  *c = 200 + 2300 * f3;
}

bool tyre_friction_direction(const float normal[3], const float velocity[3], const float axle[3],
                             float out[3]) {
  const Vec3 n = vec(normal);
  Vec3 u = cross(n, vec(velocity));
  // Too slow to tell a sliding direction: take the rolling direction from the axle.
  if (length2(u) < 1.0f / 1024) u = cross(n, vec(axle));
  if (!(length2(u) > 0)) {
    out[0] = out[1] = out[2] = 0;
    return false;
  }
  store(out, normalise(u));
  return true;
}

ContactPoint sphere_triangle_depth(const float centre[3], float radius, const Triangle& tri) {
  const Vec3 c = vec(centre);
  const Vec3 n = face_normal(tri);
  const Vec3 a = vec(tri.v[0]);
  const float sd = dot(c - a, n);
  const Vec3 proj = c - n * sd;
  ContactPoint out{};
  Vec3 normal;
  if (inside(tri, n, proj)) {
    out.depth = radius - sd;
    normal = n;
  } else {
    Vec3 q = closest_on_segment(c, vec(tri.v[0]), vec(tri.v[1]));
    for (int k = 1; k < 3; ++k) {
      const Vec3 e = closest_on_segment(c, vec(tri.v[k]), vec(tri.v[(k + 1) % 3]));
      if (length2(c - e) < length2(c - q)) q = e;
    }
    const float dist = length(c - q);
    out.depth = radius - dist;
    normal = dist > 0 ? (c - q) * (1 / dist) : n;
  }
  store(out.normal, normal);
  store(out.point, c - normal * radius);
  return out;
}

namespace {

// A wheel lying flat has no deepest point; any direction toward the triangle serves.
Vec3 torus_fallback(Vec3 c, Vec3 axle, const Triangle& tri) {
  const Vec3 centroid = (vec(tri.v[0]) + vec(tri.v[1]) + vec(tri.v[2])) * (1.0f / 3);
  Vec3 fallback = (centroid - c) - axle * dot(centroid - c, axle);
  if (length(fallback) < 1e-6f) fallback = normalise(cross(axle, Vec3{1, 0, 0}));
  if (length(fallback) < 1e-6f) fallback = normalise(cross(axle, Vec3{0, 0, 1}));
  return normalise(fallback);
}

// The plane test of a triangle: the circle point deepest along -n and its distance from the
// plane. Kept by the wheel's search between its two passes over the triangles.
struct TorusPlane {
  Vec3 n, deepest, fallback;
  float bound;      // tyre radius less the plane distance: no point of the triangle is deeper
  bool lying_flat;  // the axle along n: fallback holds the direction toward the triangle
  bool inside;      // the deepest point's foot lies in the triangle: bound is the contact
};

// axle: the unit axle (normalise of the wheel's axle), worked out once per wheel.
TorusPlane torus_plane(Vec3 c, Vec3 axle, float torus_radius, float tyre_radius, const Triangle& tri) {
  TorusPlane p;
  p.n = face_normal(tri);
  const Vec3 n = p.n;
  const Vec3 a0 = vec(tri.v[0]);
  Vec3 down = -(n - axle * dot(n, axle));
  const float dl = length(down);
  // Most triangles are done with before the edge search, the only other user of the fallback.
  p.lying_flat = !(dl > 1e-6f);
  p.fallback = p.lying_flat ? torus_fallback(c, axle, tri) : Vec3{};
  p.deepest = c + (!p.lying_flat ? down * (torus_radius / dl) : p.fallback * torus_radius);
  const float plane_dist = dot(p.deepest - a0, n);
  p.bound = tyre_radius - plane_dist;
  p.inside = inside(tri, n, p.deepest - n * plane_dist);
  return p;
}

// The plane's answer: the deepest circle point pressed onto the plane.
ContactPoint plane_contact(const TorusPlane& p, float tyre_radius) {
  ContactPoint out{};
  out.depth = p.bound;
  store(out.normal, p.n);
  store(out.point, p.deepest - p.n * tyre_radius);
  return out;
}

// The rest of the torus test after the plane test p of the same triangle.
// skip_at_most: when even the triangle's plane cannot bring the tyre deeper than this, the
// edge search is left out and the plane bound comes back (with *exact false).
ContactPoint torus_depth_rest(Vec3 c, Vec3 axle, float torus_radius, float tyre_radius, const Triangle& tri,
                              const TorusPlane& p, float skip_at_most, bool* exact) {
  *exact = true;
  const Vec3 n = p.n;
  const Vec3 a0 = vec(tri.v[0]);
  const float bound = p.bound;
  // No point of the triangle can be closer than its plane: a shallow bound skips the edges.
  if (p.inside) return plane_contact(p, tyre_radius);
  if (bound <= 0 || bound <= skip_at_most) {
    *exact = bound <= 0;
    return plane_contact(p, tyre_radius);
  }
  ContactPoint out{};
  // A circle cutting the plane inside the triangle touches it although its lowest point lies
  // beyond an edge.
  {
    const Vec3 inplane = n - axle * dot(n, axle);
    const float ip = length(inplane);
    const float cd = dot(c - a0, n);
    if (ip > 1e-6f && std::fabs(cd) < torus_radius * ip) {
      const Vec3 u = inplane * (1 / ip);
      const Vec3 v = cross(axle, u);
      // Points c + R(u cos a + v sin a) with R ip cos a = -cd.
      const float ca = -cd / (torus_radius * ip);
      const float sa = std::sqrt(std::max(0.0f, 1 - ca * ca));
      for (float sign : {1.0f, -1.0f}) {
        const Vec3 q = c + (u * ca + v * (sign * sa)) * torus_radius;
        if (inside(tri, n, q - n * dot(q - a0, n))) {
          out.depth = tyre_radius;
          store(out.normal, n);
          store(out.point, q - n * tyre_radius);
          return out;
        }
      }
    }
  }
  // Edges and corners: the nearest point between the centre circle and each edge, searched on
  // the part of the edge that can reach the tyre at all.
  const Vec3 fallback = p.lying_flat ? p.fallback : torus_fallback(c, axle, tri);
  const float reach = torus_radius + tyre_radius;
  // The edges within reach and the part of each that can reach the tyre at all.
  struct Edge {
    Vec3 p0, p1;
    float t0, t1, bt, lo, hi;
  };
  Edge edges[3];
  int count = 0;
  for (int e = 0; e < 3; ++e) {
    Edge& g = edges[count];
    g.p0 = vec(tri.v[e]), g.p1 = vec(tri.v[(e + 1) % 3]);
    if (clip_to_ball(g.p0, g.p1, c, reach, &g.t0, &g.t1)) ++count;
  }
  // Each edge's samples four at a time, then the first nearest of them in order.
  constexpr int samples = 16;
  for (int e = 0; e < count; ++e) {
    Edge& g = edges[e];
    const EdgeSearch search = edge_search(g.p0, g.p1, g.p0, g.p1, c, axle, fallback, torus_radius);
    const float t0 = g.t0, t1 = g.t1;
    float ts[samples + 4], ds[samples + 4];
    for (int i = 0; i <= samples; i += 4) {
      const float fi = static_cast<float>(i);
      const Lanes t = t0 + (t1 - t0) * Lanes{fi, fi + 1, fi + 2, fi + 3} / static_cast<float>(samples);
      const Lanes d = circle_distances(search, t).d;
      for (int l = 0; l < 4; ++l) ts[i + l] = t[l], ds[i + l] = d[l];
    }
    float bt = t0, bd = 1e30f;
    for (int i = 0; i <= samples; ++i)
      if (ds[i] < bd) bd = ds[i], bt = ts[i];
    g.bt = bt;
    g.lo = std::max(t0, bt - (t1 - t0) / samples), g.hi = std::min(t1, bt + (t1 - t0) / samples);
  }
  // The golden-section refinement, two edges side by side.
  for (int e = 0; e < count; e += 2) {
    Edge& a = edges[e];
    Edge& b = edges[std::min(e + 1, count - 1)];
    const EdgeSearch search = edge_search(a.p0, a.p1, b.p0, b.p1, c, axle, fallback, torus_radius);
    for (int it = 0; it < 24; ++it) {
      const float m1 = a.lo + (a.hi - a.lo) * 0.381966f, m2 = a.hi - (a.hi - a.lo) * 0.381966f;
      const float n1 = b.lo + (b.hi - b.lo) * 0.381966f, n2 = b.hi - (b.hi - b.lo) * 0.381966f;
      const Lanes d = circle_distances(search, Lanes{m1, m2, n1, n2}).d;
      if (d[0] < d[1])
        a.hi = m2;
      else
        a.lo = m1;
      if (&b == &a) continue;
      if (d[2] < d[3])
        b.hi = n2;
      else
        b.lo = n1;
    }
  }
  // The nearest of every edge's best sample and refined point, in edge order.
  float best = 1e30f;
  Vec3 best_s{}, best_k{};
  for (int e = 0; e < count; e += 2) {
    const Edge& a = edges[e];
    const Edge& b = edges[std::min(e + 1, count - 1)];
    const EdgeSearch search = edge_search(a.p0, a.p1, b.p0, b.p1, c, axle, fallback, torus_radius);
    const EdgeLanes r = circle_distances(search, Lanes{a.bt, 0.5f * (a.lo + a.hi), b.bt, 0.5f * (b.lo + b.hi)});
    for (int l = 0; l < (&b == &a ? 2 : 4); ++l)
      if (r.d[l] < best) best = r.d[l], best_s = {r.sx[l], r.sy[l], r.sz[l]}, best_k = {r.kx[l], r.ky[l], r.kz[l]};
  }
  if (best >= 1e29f) {
    out = plane_contact(p, tyre_radius);
    out.depth = bound < 0 ? bound : -reach;
    return out;
  }
  const Vec3 nn = best > 1e-7f ? (best_k - best_s) * (1 / best) : n;
  out.depth = tyre_radius - best;
  store(out.normal, nn);
  store(out.point, best_k - nn * tyre_radius);
  return out;
}

ContactPoint torus_depth_impl(Vec3 c, Vec3 axle, float torus_radius, float tyre_radius, const Triangle& tri,
                              float skip_at_most, bool* exact) {
  const TorusPlane p = torus_plane(c, axle, torus_radius, tyre_radius, tri);
  return torus_depth_rest(c, axle, torus_radius, tyre_radius, tri, p, skip_at_most, exact);
}

}  // namespace

ContactPoint torus_triangle_depth(const float centre[3], const float axle[3], float torus_radius,
                                  float tyre_radius, const Triangle& tri) {
  bool exact;
  return torus_depth_impl(vec(centre), normalise(vec(axle)), torus_radius, tyre_radius, tri, -1e30f, &exact);
}

namespace {

// Heights of the corners of cell (i, j): (i, j), (i + 1, j), (i, j + 1), (i + 1, j + 1).
struct CellCorners {
  float h[4];
};

CellCorners cell_corners(const Terrain* t, int i, int j) {
  return {{terrain_sample(t, i, j), terrain_sample(t, i + 1, j), terrain_sample(t, i, j + 1),
           terrain_sample(t, i + 1, j + 1)}};
}

// The corners each triangle of a cell is made of, in the order of its vertices, by the cell's
// diagonal; the triangle's missing corner is the one left out.
constexpr int cell_triangle_corners[2][2][3] = {{{1, 0, 3}, {2, 3, 0}}, {{0, 1, 2}, {3, 2, 1}}};

void cell_triangles(const Terrain* t, int i, int j, const CellCorners& corners, Triangle out[2]) {
  const int(*layout)[3] = cell_triangle_corners[(i + j) & 1];
  for (int m = 0; m < 2; ++m)
    for (int k = 0; k < 3; ++k) {
      const int corner = layout[m][k];
      out[m].v[k][0] = static_cast<float>(i + (corner & 1)) * t->spacing;
      out[m].v[k][1] = corners.h[corner];
      out[m].v[k][2] = static_cast<float>(j + (corner >> 1)) * t->spacing;
    }
}

}  // namespace

void terrain_cell_triangles(const Terrain* t, int i, int j, Triangle out[2]) {
  cell_triangles(t, i, j, cell_corners(t, i, j), out);
}

namespace {

// Every triangle lies below its highest corner: a body whose lowest point is clear above all
// the corners of the cells around it touches none of their triangles, and needs no tests.
bool clear_of_cells(const Terrain* t, const CellRange& cells, float lowest) {
  float highest = -1e30f;
  for (int r = cells.r0; r <= cells.r1; ++r)
    for (int c = cells.c0; c <= cells.c1; ++c) highest = std::max(highest, terrain_sample(t, c, r));
  return lowest > highest + 0.01f;
}

}  // namespace

bool sphere_terrain_contact(const Terrain* t, const float centre[3], float radius, float point[3],
                            float normal[3], float* depth) {
  const CellRange cells = cells_around(t, vec(centre), radius);
  *depth = 0;
  // Most parts ride high above the ground.
  if (clear_of_cells(t, cells, centre[1] - radius)) return false;
  ContactPoint best{};
  bool found = false;
  for (int j = cells.r0; j < cells.r1; ++j) {
    for (int i = cells.c0; i < cells.c1; ++i) {
      Triangle tri[2];
      terrain_cell_triangles(t, i, j, tri);
      for (const Triangle& tr : tri) {
        const ContactPoint cp = sphere_triangle_depth(centre, radius, tr);
        if (cp.depth > 0 && (!found || cp.depth > best.depth)) best = cp, found = true;
      }
    }
  }
  *depth = 0;
  if (!found) return false;
  Vec3 n = vec(best.normal);
  fix_normal(&n);
  store(normal, n);
  memcpy(point, best.point, sizeof best.point);
  *depth = best.depth;
  return true;
}

namespace {

// Distance from p to the nearest point of a triangle (the corners taken relative to p, so that
// the far-off coordinates of a large terrain lose little).
float triangle_distance(Vec3 p, const Triangle& tri) {
  const Vec3 a = vec(tri.v[0]) - p, b = vec(tri.v[1]) - p, c = vec(tri.v[2]) - p;
  const Vec3 ab = b - a, ac = c - a;
  const float d1 = -dot(ab, a), d2 = -dot(ac, a);
  if (d1 <= 0 && d2 <= 0) return length(a);
  const float d3 = -dot(ab, b), d4 = -dot(ac, b);
  if (d3 >= 0 && d4 <= d3) return length(b);
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return length(a + ab * (d1 / (d1 - d3)));
  const float d5 = -dot(ab, c), d6 = -dot(ac, c);
  if (d6 >= 0 && d5 <= d6) return length(c);
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return length(a + ac * (d2 / (d2 - d6)));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
    return length(b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6))));
  const float sum = va + vb + vc;
  if (!(sum != 0)) return 0;  // degenerate: no bound
  return length(a + ab * (vb / sum) + ac * (vc / sum));
}

// Far more than the rounding of any of the distances compared (ft).
constexpr float prune_margin = 0.02f;

}  // namespace

bool wheel_ground_find(const Terrain* t, const WheelContact* w, ContactPoint* out) {
  dBodyID b = w->body;
  const Vec3 c = body_pos(b);
  const Vec3 axle = body_point_world(b, vec(w->axle_axis)) - c;
  const float axle_f[3] = {axle.x, axle.y, axle.z};
  const CellRange cells = cells_around(t, c, w->torus_radius + w->tyre_radius);
  *out = ContactPoint{};
  if (clear_of_cells(t, cells, c.y - (w->torus_radius + w->tyre_radius))) return false;  // in the air
  const Vec3 axle_unit = normalise(vec(axle_f));
  // Triangles no point of which comes within the tyre radius of the centre circle, with no circle
  // point under them, give a depth below zero in the plane test, the circle cut and the edge
  // search alike, and are left out. No circle point lies under a triangle whose corners are all
  // below the circle's lowest point. No point of it comes near the circle when its corners all
  // lie further than the tyre radius to the same side of the circle's plane, or when its cell's
  // box lies further than the tyre's reach from the centre. The grid's triangles are never
  // degenerate, which the plane test needs for this, on any terrain one can ride.
  const bool prune = t->spacing >= 1.0f / 1024;
  const float circle_low =
      c.y - w->torus_radius * std::sqrt(std::max(0.0f, 1 - axle_unit.y * axle_unit.y)) - prune_margin;
  const float side = w->tyre_radius + prune_margin;
  const float ball = w->torus_radius + w->tyre_radius + prune_margin;
  // 1 or 2: a corner below the circle, beyond one side of its plane or the other.
  auto corner_code = [&](int col, int row, float h) {
    if (!(h < circle_low)) return 0;
    const float along = dot(Vec3{static_cast<float>(col) * t->spacing, h, static_cast<float>(row) * t->spacing} - c,
                            axle_unit);
    return along < -side ? 1 : (along > side ? 2 : 0);
  };
  auto cell_out_of_reach = [&](int i, int j, const CellCorners& corners) {
    float low = corners.h[0], high = corners.h[0];
    for (float h : corners.h) low = std::min(low, h), high = std::max(high, h);
    if (!(high < circle_low)) return false;
    const float x0 = static_cast<float>(i) * t->spacing, x1 = static_cast<float>(i + 1) * t->spacing;
    const float z0 = static_cast<float>(j) * t->spacing, z1 = static_cast<float>(j + 1) * t->spacing;
    const float dx = std::max({0.0f, x0 - c.x, c.x - x1}), dz = std::max({0.0f, z0 - c.z, c.z - z1});
    const float dy = std::max({0.0f, low - c.y, c.y - high});
    return dx * dx + dy * dy + dz * dz > ball * ball;
  };
  // First the cheap plane tests of every candidate triangle, then the edge searches only where
  // the plane leaves room for a deeper contact than the best one already found.
  constexpr int max_candidates = 64;
  static_assert(max_candidates % 2 == 0, "a full list ends with a whole cell");
  Triangle tris[max_candidates];
  TorusPlane planes[max_candidates];
  ContactPoint results[max_candidates];
  bool exact[max_candidates];
  int count = 0, visited = 0;
  float best_exact = 0;
  for (int j = cells.r0; j < cells.r1 && visited < max_candidates; ++j) {
    for (int i = cells.c0; i < cells.c1 && visited < max_candidates; ++i) {
      visited += 2;
      const CellCorners corners = cell_corners(t, i, j);
      int code[4] = {0, 0, 0, 0};
      if (prune) {
        for (int k = 0; k < 4; ++k) code[k] = corner_code(i + (k & 1), j + (k >> 1), corners.h[k]);
        if ((code[0] & code[1] & code[2] & code[3]) || cell_out_of_reach(i, j, corners)) continue;
      }
      Triangle tri[2];
      cell_triangles(t, i, j, corners, tri);
      const int(*layout)[3] = cell_triangle_corners[(i + j) & 1];
      for (int m = 0; m < 2; ++m) {
        if (code[layout[m][0]] & code[layout[m][1]] & code[layout[m][2]]) continue;
        const Triangle& tr = tri[m];
        tris[count] = tr;
        planes[count] = torus_plane(c, axle_unit, w->torus_radius, w->tyre_radius, tr);
        results[count] = torus_depth_rest(c, axle_unit, w->torus_radius, w->tyre_radius, tr, planes[count],
                                          1e30f, &exact[count]);
        if (exact[count]) best_exact = std::max(best_exact, results[count].depth);
        ++count;
      }
    }
  }
  ContactPoint best{};
  bool found = false;
  for (int k = 0; k < count; ++k) {
    if (!exact[k] && results[k].depth > best_exact) {
      // Every point of the triangle lies at least its distance from the centre less the torus
      // radius from the centre circle: a triangle further off than that leaves no room for a
      // contact deeper than the best so far, and needs no edge search.
      const float wanted = found ? best.depth : 0;
      if (triangle_distance(c, tris[k]) > w->torus_radius + w->tyre_radius - wanted + prune_margin) continue;
      results[k] = torus_depth_rest(c, axle_unit, w->torus_radius, w->tyre_radius, tris[k], planes[k],
                                    best_exact, &exact[k]);
    }
    const ContactPoint& cp = results[k];
    if (!exact[k]) continue;  // its plane bound is no deeper than a contact found elsewhere
    if (cp.depth > 0 && (!found || cp.depth > best.depth)) best = cp, found = true;
  }
  if (found) *out = best;
  return found;
}

bool wheel_ground_apply(const Terrain* t, WheelContact* w, float friction_multiplier, bool found,
                        const ContactPoint& best) {
  if (!found) {
    w->depth = 0;
    memset(w->point_velocity, 0, sizeof w->point_velocity);
    w->feedback = JointFeedback{};
    return false;
  }
  dBodyID b = w->body;
  const Vec3 c = body_pos(b);
  const Vec3 axle = body_point_world(b, vec(w->axle_axis)) - c;
  Vec3 n = vec(best.normal);
  fix_normal(&n);
  const Vec3 p = vec(best.point);
  const Vec3 pv = body_point_velocity(b, p);
  store(w->point, p);
  store(w->normal, n);
  store(w->point_velocity, pv);
  w->depth = best.depth;

  const TileType* type = &t->tile_types[terrain_tile_at(t, p.x, p.z)];
  const float mu = friction_at(type, length2(pv)) * friction_multiplier;
  float k, cd;
  tyre_contact_terms(w->depth, w->tyre_radius, &k, &cd);
  const float f = std::min(1.0f, w->depth / w->tyre_radius);
  const float nn[3] = {n.x, n.y, n.z}, vv[3] = {pv.x, pv.y, pv.z};
  const Vec3 an = normalise(axle);
  const float aa[3] = {an.x, an.y, an.z};
  float dir1[3];
  const bool fdir = tyre_friction_direction(nn, vv, aa, dir1);
  dJointID j = ground_joint(b, nullptr, p, n, w->depth, mu, k, cd, fdir, vec(dir1));
  w->feedback = JointFeedback{};
  dJointSetFeedback(j, reinterpret_cast<dJointFeedback*>(&w->feedback));

  const Vec3 v = body_vel(b);
  const Vec3 vt = v - n * dot(v, n);
  const float speed = length(vt);
  float shallow, deep;
  roll_resist_at(type, speed, &shallow, &deep);
  const float resist = -(shallow + (deep - shallow) * f);
  const Vec3 dir = speed > 1 ? vt * (1 / speed) : vt;  // fades out below 1 ft/s
  dBodyAddForce(b, resist * dir.x, resist * dir.y, resist * dir.z);
  return true;
}

bool wheel_ground_contact(const Terrain* t, WheelContact* w, float friction_multiplier) {
  ContactPoint best;
  const bool found = wheel_ground_find(t, w, &best);
  return wheel_ground_apply(t, w, friction_multiplier, found, best);
}

bool wheel_ground_probe(const Terrain* t, const WheelContact* w, float point[3], float normal[3],
                        float* depth) {
  dBodyID b = w->body;
  const Vec3 c = body_pos(b);
  const Vec3 axle = body_point_world(b, vec(w->axle_axis)) - c;
  const float centre[3] = {c.x, c.y, c.z};
  const float axle_f[3] = {axle.x, axle.y, axle.z};
  const CellRange cells = cells_around(t, c, w->torus_radius + w->tyre_radius);
  const int rows = cells.r1 - cells.r0, cols = cells.c1 - cells.c0;
  *depth = 0;
  // From the middle outward: the first hit is then most likely under the wheel.
  auto offset = [](int n, int k) {
    const int mid = (n - 1) / 2;
    const int step = (k + 1) / 2;
    return k == 0 ? mid : (k & 1 ? mid + step : mid - step);
  };
  for (int kr = 0; kr < rows; ++kr) {
    const int j = cells.r0 + offset(rows, kr);
    if (j < cells.r0 || j >= cells.r1) continue;
    for (int kc = 0; kc < cols; ++kc) {
      const int i = cells.c0 + offset(cols, kc);
      if (i < cells.c0 || i >= cells.c1) continue;
      Triangle tri[2];
      terrain_cell_triangles(t, i, j, tri);
      for (const Triangle& tr : tri) {
        const ContactPoint cp = torus_triangle_depth(centre, axle_f, w->torus_radius, w->tyre_radius, tr);
        if (cp.depth > 0) {
          Vec3 n = vec(cp.normal);
          fix_normal(&n);
          store(normal, n);
          memcpy(point, cp.point, sizeof cp.point);
          *depth = cp.depth;
          return true;
        }
      }
    }
  }
  return false;
}

namespace {

constexpr int ground_parts[] = {part_frame, part_steering, part_fork_lower, part_swingarm, part_rider};

}  // namespace

void bike_ground_find(const Terrain* t, Rider* r, GroundFind* out) {
  for (int w = 0; w < 2; ++w) out->wheel_found[w] = wheel_ground_find(t, &r->wheel[w], &out->wheel[w]);
  array_clear(&out->hits);
  // The highest terrain corner under all the spheres at once: a sphere clear above it is clear
  // above the corners of its own cells too, as sphere_terrain_contact would find one by one. The
  // cells of the spheres' extremes are those of all the spheres: cells_around rounds monotonely.
  float min_x = 0, max_x = 0, min_z = 0, max_z = 0;
  bool any = false, usable = true;
  for (int bit : ground_parts) {
    CollisionShape* s = shape_of_part(r, bit);
    if (!s) continue;
    place_shape(r, bit);
    for (int i = 0; i < s->sphere_count && usable; ++i) {
      const Vec3 c = sphere_centre(s, i);
      const float radius = s->spheres[i].radius;
      if (!std::isfinite(c.x) || !std::isfinite(c.z) || !std::isfinite(radius) || std::fabs(c.x) > 1e6f ||
          std::fabs(c.z) > 1e6f || std::fabs(radius) > 1e3f) {
        usable = false;
        break;
      }
      const float x0 = c.x - radius, x1 = c.x + radius, z0 = c.z - radius, z1 = c.z + radius;
      if (!any) {
        min_x = x0, max_x = x1, min_z = z0, max_z = z1;
        any = true;
      } else {
        min_x = std::min(min_x, x0), max_x = std::max(max_x, x1);
        min_z = std::min(min_z, z0), max_z = std::max(max_z, z1);
      }
    }
  }
  const float inv = 1 / t->spacing;
  CellRange all{0, -1, 0, -1};
  if (usable && any)
    all = {static_cast<int>(std::floor(min_x * inv)), static_cast<int>(std::ceil(max_x * inv)),
           static_cast<int>(std::floor(min_z * inv)), static_cast<int>(std::ceil(max_z * inv))};
  // A rider torn apart spans too many cells to be worth it.
  usable = usable && all.c1 >= all.c0 && (all.c1 - all.c0 + 1) * (all.r1 - all.r0 + 1) <= 256;
  float highest = 0;
  if (usable) {
    highest = -1e30f;
    for (int row = all.r0; row <= all.r1; ++row)
      for (int col = all.c0; col <= all.c1; ++col) highest = std::max(highest, terrain_sample(t, col, row));
  }
  for (int bit : ground_parts) {
    CollisionShape* s = shape_of_part(r, bit);
    if (!s) continue;
    for (int i = 0; i < s->sphere_count; ++i) {
      const Vec3 c = sphere_centre(s, i);
      if (usable && c.y - s->spheres[i].radius > highest + 0.01f) continue;
      const float centre[3] = {c.x, c.y, c.z};
      GroundHit h{};
      h.part = bit;
      h.sphere = i;
      if (sphere_terrain_contact(t, centre, s->spheres[i].radius, h.point, h.normal, &h.depth))
        array_push(&out->hits, h);
    }
  }
}

int bike_ground_apply(const Terrain* t, Rider* r, const GroundFind& found) {
  r->terrain = t;  // the assists of the coming bike tick look at the same ground
  int touched = 0;
  const float mult =
      r->assists.arcade
          ? 1 - 0.375f * clampf(4 * std::fabs(r->lean_angle) / 3.14159265f, 0, 1)
          : 1;
  if (wheel_ground_apply(t, &r->wheel[0], mult, found.wheel_found[0], found.wheel[0])) touched |= part_front_wheel;
  if (wheel_ground_apply(t, &r->wheel[1], mult, found.wheel_found[1], found.wheel[1])) touched |= part_rear_wheel;
  int k = 0;
  for (int bit : ground_parts) {
    CollisionShape* s = shape_of_part(r, bit);
    if (!s) continue;
    dBodyID body = r->body[body_of_part(bit)];
    bool hit = false;
    for (; k < found.hits.count && found.hits.items[k].part == bit; ++k) {
      const GroundHit& h = found.hits.items[k];
      ground_joint(body, nullptr, vec(h.point), vec(h.normal), h.depth, s->spheres[h.sphere].friction, 2500, 250,
                   false, Vec3{});
      hit = true;
    }
    if (!hit) continue;
    touched |= bit;
    if (bit == part_rider && body_axis(body, 1).y < 0 && length2(body_vel(body)) > 25 &&
        r->down_ticks == 0 && r->impact >= 0)
      knock_down_for(r, knock_fell_over);
    if (bit != part_frame && r->crash_state == 0) r->crash_state = 1;
  }
  return touched;
}

void ground_find_free(GroundFind* found) { array_free(&found->hits); }

int bike_collide_world(const Terrain* t, Rider* r) {
  // Only the main thread comes here: one record serves every call.
  static GroundFind found;
  bike_ground_find(t, r, &found);
  return bike_ground_apply(t, r, found);
}

namespace {

// place: put each of the rider's part shapes where its body is before its test.
int parts_contact(Rider* r, CollisionShape* s, dxBody* body, const float position[3], const float rotation[9],
                  int mode, bool detect_only, bool place) {
  if (!s) return 0;
  const Vec3 spos = vec(position);
  shape_world_centres(s, spos, rotation);
  int mask = 0;
  for (int bit : part_order) {
    const bool detect = detect_only && (bit == part_front_wheel || bit == part_steering ||
                                        bit == part_fork_lower);
    bool hit;
    if (is_wheel(bit)) {
      WheelContact* w = wheel_of(r, bit);
      hit = wheel_vs_shape(w, s, body, spos, mode, detect, false, w->depth > 0);
    } else {
      CollisionShape* own = shape_of_part(r, bit);
      if (!own) continue;
      if (place) place_shape(r, bit);
      dBodyID b = r->body[body_of_part(bit)];
      hit = shape_vs_shape(own, b, body_pos(b), s, body, spos, mode, detect);
    }
    if (hit) mask |= bit;
  }
  return mask;
}

}  // namespace

int bike_parts_contact(Rider* r, CollisionShape* s, dxBody* body, const float position[3],
                       const float rotation[9], int mode, bool detect_only) {
  return parts_contact(r, s, body, position, rotation, mode, detect_only, true);
}

constexpr float rider_reach = rider_contact_reach;

float rider_contact_radius(Rider* r) {
  const Vec3 f = body_pos(r->body[body_frame]);
  float radius = 0;
  for (int bit : part_order) {
    dBodyID b = r->body[body_of_part(bit)];
    if (!b) continue;
    const CollisionShape* s = shape_of_part(r, bit);
    float extent = s ? s->bound : 0;
    if (is_wheel(bit)) extent = std::max(extent, wheel_of(r, bit)->torus_radius + wheel_of(r, bit)->tyre_radius);
    radius = std::max(radius, length(body_pos(b) - f) + extent);
  }
  // Rounding in the part tests must never find a touch that this bound rules out.
  return std::isfinite(radius) ? radius + 0.25f : 1e30f;
}

void rider_place_shapes(Rider* r) {
  for (int bit : part_order) place_shape(r, bit);
}

int riders_collide(Rider* a, Rider* b, bool remote, int race_tick) {
  rider_place_shapes(a);
  rider_place_shapes(b);
  return riders_collide_placed(a, b, remote, race_tick);
}

namespace {

// wheel_vs_shape's search for a rider pair, the shape's sphere first: every touching sphere, then
// the wheel's deepest touch, appended to hits.
bool wheel_vs_shape_find(int wheel_index, const WheelContact* wheel, const CollisionShape* s, dBodyID sbody,
                         Vec3 spos, bool detect_only, Array<RiderPairHit>* hits) {
  dBodyID wb = wheel->body;
  const Vec3 c = body_pos(wb);
  if (!(length(c - spos) < wheel->torus_radius + wheel->tyre_radius + s->bound)) return false;
  const Vec3 axle = normalise(body_axis(wb, 0));
  const float near_axle = std::sqrt(1e-6f * wheel->torus_radius);
  bool touched = false;
  ContactPoint best{};
  for (int i = 0; i < s->sphere_count; ++i) {
    const Vec3 sc = sphere_centre(s, i);
    const Vec3 k = tyre_circle_point(c, axle, wheel->torus_radius, near_axle, sc);
    RiderPairHit h;
    if (!sphere_touch(sc, s->spheres[i].radius, k, wheel->tyre_radius, &h.contact)) continue;
    const ShapeSphere& ss = s->spheres[i];
    h.first = sbody;
    h.second = wb;
    h.mu = std::min(ss.friction, virtual_tyre.friction);
    h.k = std::min(ss.stiffness, virtual_tyre.stiffness);
    h.c = std::min(ss.damping, virtual_tyre.damping);
    h.wheel = -1;
    h.act = !detect_only;
    array_push(hits, h);
    if (!touched || h.contact.depth > best.depth) best = h.contact;
    touched = true;
  }
  if (touched) {
    RiderPairHit h{};
    h.wheel = wheel_index;
    h.contact = best;
    array_push(hits, h);
  }
  return touched;
}

// prune: leave out the spheres of sa too far from b's body to meet any sphere of sb.
bool shape_vs_shape_find(const CollisionShape* sa, dBodyID ba, Vec3 pa, const CollisionShape* sb, dBodyID bb, Vec3 pb,
                         bool detect_only, bool prune, Array<RiderPairHit>* hits) {
  if (!(length(pb - pa) < sa->bound + sb->bound)) return false;
  bool touched = false;
  for (int i = 0; i < sa->sphere_count; ++i) {
    const Vec3 a = sphere_centre(sa, i);
    // Every sphere of sb lies within its bound of b's body, its radius included.
    if (prune && !(length(a - pb) < sa->spheres[i].radius + sb->bound + prune_margin)) continue;
    for (int j = 0; j < sb->sphere_count; ++j) {
      const Vec3 b = sphere_centre(sb, j);
      RiderPairHit h;
      if (!sphere_touch(a, sa->spheres[i].radius, b, sb->spheres[j].radius, &h.contact)) continue;
      h.first = ba;
      h.second = bb;
      h.mu = std::min(sa->spheres[i].friction, sb->spheres[j].friction);
      h.k = std::min(sa->spheres[i].stiffness, sb->spheres[j].stiffness);
      h.c = std::min(sa->spheres[i].damping, sb->spheres[j].damping);
      h.wheel = -1;
      h.act = !detect_only;
      array_push(hits, h);
      touched = true;
    }
  }
  return touched;
}

}  // namespace

int riders_collide_placed(Rider* a, Rider* b, bool remote, int race_tick) {
  // Only the main thread comes here: one list serves every call.
  static Array<RiderPairHit> hits;
  array_clear(&hits);
  const RiderPairFind found = riders_collide_find(a, b, rider_contact_radius(b), remote, &hits);
  return riders_collide_apply(a, b, race_tick, found, hits.items);
}

RiderPairFind riders_collide_find(const Rider* a_in, const Rider* b_in, float b_radius, bool remote,
                                  Array<RiderPairHit>* hits) {
  // The part helpers take riders as they come; nothing of the riders is written here.
  Rider* a = const_cast<Rider*>(a_in);
  Rider* b = const_cast<Rider*>(b_in);
  RiderPairFind found{0, 0, hits->count, 0};
  // Ghosts take no part: a contact joint would wake their disabled bodies.
  if (a->solidity == 0 || b->solidity == 0) return found;
  // Every part of a bike and its rider lies within a few feet of the frame: bikes whose frames
  // are far apart cannot touch, and a full field would otherwise test every part of every
  // pair each tick.
  if (length2(body_pos(a->body[body_frame]) - body_pos(b->body[body_frame])) > rider_reach * rider_reach)
    return found;
  const Vec3 fb = body_pos(b->body[body_frame]);
  // An unbounded b asks for every sphere pair.
  const bool prune_spheres = b_radius < 1e29f;
  for (int abit : part_order) {
    CollisionShape* sa = shape_of_part(a, abit);
    if (!sa) continue;
    dBodyID ba = a->body[body_of_part(abit)];
    const Vec3 pa = body_pos(ba);
    // Every part of b lies within b_radius of its frame, a quarter foot to spare, each with its
    // shape's bound (or tyre): a part of a further off than its own bound beyond meets none.
    if (length(pa - fb) >= sa->bound + b_radius) continue;
    for (int bbit : part_order) {
      const bool detect = remote && (bbit == part_steering || bbit == part_fork_lower) &&
                          (abit == part_rear_wheel || abit == part_frame ||
                           abit == part_swingarm || abit == part_rider);
      bool hit;
      if (is_wheel(bbit)) {
        hit = wheel_vs_shape_find(bbit == part_rear_wheel ? 1 : 0, wheel_of(b, bbit), sa, ba, pa, detect, hits);
      } else {
        CollisionShape* sb = shape_of_part(b, bbit);
        if (!sb) continue;
        dBodyID bb = b->body[body_of_part(bbit)];
        hit = shape_vs_shape_find(sa, ba, pa, sb, bb, body_pos(bb), detect, prune_spheres, hits);
      }
      if (hit) {
        found.mask |= bbit;
        found.a_mask |= abit;
      }
    }
  }
  found.count = hits->count - found.first;
  return found;
}

int riders_collide_apply(Rider* a, Rider* b, int race_tick, const RiderPairFind& found, const RiderPairHit* hits) {
  const int mask = found.mask, a_mask = found.a_mask;
  if (!mask) return 0;
  // Joints while neither rider has touched another this tick, penalty forces after.
  const int mode = a->last_collision_tick == race_tick || b->last_collision_tick == race_tick;
  for (int i = found.first; i < found.first + found.count; ++i) {
    const RiderPairHit& h = hits[i];
    if (h.wheel < 0) {
      if (h.act) sphere_act(h.first, h.second, h.contact, h.mu, h.k, h.c, mode);
      continue;
    }
    // A wheel resting on another bike counts as touching.
    WheelContact* wheel = &b->wheel[h.wheel];
    if (wheel->depth > 0) continue;
    memcpy(wheel->point, h.contact.point, sizeof h.contact.point);
    memcpy(wheel->normal, h.contact.normal, sizeof h.contact.normal);
    wheel->depth = h.contact.depth;
    store(wheel->point_velocity, body_point_velocity(wheel->body, vec(h.contact.point)));
  }
  const float speed_a = frame_speed(a), speed_b = frame_speed(b);
  const bool a_front = a_mask & (part_front_wheel | part_fork_lower);
  const bool b_front = mask & (part_front_wheel | part_fork_lower);
  if (((a_mask & part_front_wheel) && (mask & part_front_wheel)) ||
      ((a_mask & part_fork_lower) && (mask & part_fork_lower))) {
    if (speed_a >= 10) a->impact = std::max(a->impact, 192.0f);
    if (speed_b >= 10) b->impact = std::max(b->impact, 192.0f);
  }
  if (!a_front && b_front && a->down_ticks == 0 && speed_a >= 5 && speed_b >= 10)
    b->impact = std::max(b->impact, 256.0f);
  if (a_front && !b_front && b->down_ticks == 0 && speed_b >= 5 && speed_a >= 10)
    a->impact = std::max(a->impact, 256.0f);
  for (Rider* r : {a, b}) {
    r->last_collision_tick = race_tick;
    if (r->first_collision_tick == -1) r->first_collision_tick = race_tick;
  }
  return mask;
}

void rider_contact_step(const Terrain* t, Rider* r, int race_tick) {
  bike_collide_world(t, r);
  rider_statue_contacts(t, r, race_tick);
}

namespace {

// The rider against the candidate statues in order; place as in parts_contact.
void statue_contacts(Rider* r, const int* candidates, int count, int race_tick, bool place) {
  TrackObjects& objects = track_objects;
  for (int k = 0; k < count; ++k) {
    Statue& s = objects.statues.items[candidates[k]];
    float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (s.face_distance == 0) {
      // The stored rows are the statue's axes; the transform wants them as columns.
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rot[3 * i + j] = s.orientation[3 * j + i];
    }
    const float pos[3] = {s.x, s.y, s.z};
    const int mask = parts_contact(r, s.shape, nullptr, pos, rot, 0, false, place);
    if (!mask) continue;
    s.last_contact_tick = race_tick;
    if ((mask & part_rider) && r->down_ticks == 0 && r->impact >= 0 &&
        length2(body_vel(r->body[body_rider])) > 400)
      knock_down_for(r, knock_hit_object);
  }
}

}  // namespace

void rider_statue_contacts(const Terrain* t, Rider* r, int race_tick) {
  // Only the main thread comes here: one list serves every call.
  static Array<int> candidates;
  rider_statue_candidates(t, r, &candidates);
  statue_contacts(r, candidates.items, candidates.count, race_tick, true);
}

void rider_statue_candidates(const Terrain* t, const Rider* r, Array<int>* out) {
  array_clear(out);
  const TrackObjects& objects = track_objects;
  if (objects.statues.count == 0 || t->extent <= 0) return;
  const Vec3 f = body_pos(r->body[body_frame]);
  auto bin = [&](float c) {
    const int b = static_cast<int>(std::floor((c / t->extent - 0.125f) * 4 / 3 * 8));
    return std::clamp(b, 0, statue_bin_side - 1);
  };
  const int x0 = bin(f.x - 6), x1 = bin(f.x + 6), z0 = bin(f.z - 6), z1 = bin(f.z + 6);
  int candidates[1024];
  int count = 0;
  for (int z = z0; z <= z1; ++z) {
    for (int x = x0; x <= x1; ++x) {
      const Array<int>& list = objects.statue_bins[z * statue_bin_side + x];
      for (int k = 0; k < list.count && count < 1024; ++k) candidates[count++] = list.items[k];
    }
  }
  std::sort(candidates, candidates + count);
  count = static_cast<int>(std::unique(candidates, candidates + count) - candidates);
  for (int k = 0; k < count; ++k) {
    const Statue& s = objects.statues.items[candidates[k]];
    if (!s.shape || s.passable) continue;
    // A bin spans a couple of hundred feet: most of its statues are out of reach of the bike.
    const float dx = s.x - f.x, dy = s.y - f.y, dz = s.z - f.z;
    const float reach = s.shape->bound + rider_reach / 2;
    if (dx * dx + dy * dy + dz * dz > reach * reach) continue;
    array_push(out, candidates[k]);
  }
}

void rider_statue_contacts_placed(Rider* r, const int* candidates, int count, int race_tick) {
  statue_contacts(r, candidates, count, race_tick, false);
}
