// Tests of the contact geometry and of the contacts between bikes, the ground and statues.
#include <cmath>
#include <random>

#include "base/digest.h"
#include "bike_fixture.h"
#include "track/track_objects.h"

namespace {

// Distance from a point to the tyre's centre circle.
float circle_distance(const float p[3], const float c[3], const float axle[3], float radius) {
  float d[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
  const float along = d[0] * axle[0] + d[1] * axle[1] + d[2] * axle[2];
  float w[3] = {d[0] - along * axle[0], d[1] - along * axle[1], d[2] - along * axle[2]};
  const float wl = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  return std::sqrt((wl - radius) * (wl - radius) + along * along);
}

// Smallest distance from a triangle, sampled densely, to a point-distance function.
template <typename F>
float sampled_min(const Triangle& t, F dist) {
  constexpr int n = 300;
  float best = 1e30f;
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; i + j <= n; ++j) {
      const float a = static_cast<float>(i) / n, b = static_cast<float>(j) / n, c = 1 - a - b;
      float p[3];
      for (int k = 0; k < 3; ++k) p[k] = a * t.v[0][k] + b * t.v[1][k] + c * t.v[2][k];
      best = std::min(best, dist(p));
    }
  }
  return best;
}

// The wheel's search without any skipping: every triangle of the cells around the tyre, the
// deepest touching one, the first of equally deep ones.
bool full_wheel_search(const Terrain& ground, const WheelContact& w, ContactPoint* deepest) {
  const float reach = w.torus_radius + w.tyre_radius;
  const Vec3 c = body_pos(w.body);
  const Vec3 axle = body_point_world(w.body, vec3_of(w.axle_axis)) - c;
  const float centre[3] = {c.x, c.y, c.z}, axle_f[3] = {axle.x, axle.y, axle.z};
  const float inv = 1 / ground.spacing;
  const int c0 = static_cast<int>(std::floor((c.x - reach) * inv)), c1 = static_cast<int>(std::ceil((c.x + reach) * inv));
  const int r0 = static_cast<int>(std::floor((c.z - reach) * inv)), r1 = static_cast<int>(std::ceil((c.z + reach) * inv));
  bool any = false;
  for (int j = r0; j < r1; ++j)
    for (int i = c0; i < c1; ++i) {
      Triangle tri[2];
      terrain_cell_triangles(&ground, i, j, tri);
      for (const Triangle& t : tri) {
        const ContactPoint cp = torus_triangle_depth(centre, axle_f, w.torus_radius, w.tyre_radius, t);
        if (cp.depth > 0 && (!any || cp.depth > deepest->depth)) *deepest = cp, any = true;
      }
    }
  return any;
}

const Triangle tilted = {{{0, 0, 0}, {3, 0.6f, 0}, {0, -0.3f, 3}}};
const Triangle small = {{{0, 0, 0}, {0.6f, 0.1f, 0}, {0, 0, 0.6f}}};

TEST(ContactGeometry, TorusDepthMatchesDenseSampling) {
  struct Case {
    Triangle tri;
    float c[3];
    float axle[3];
  };
  const float s = std::sqrt(0.5f);
  const Case cases[] = {
      {tilted, {1, 1.1f, 1}, {1, 0, 0}},           // over the face
      {tilted, {1, 1.05f, 1}, {s, s, 0}},          // tilted wheel over the face
      {tilted, {-0.4f, 1.0f, 1.2f}, {1, 0, 0}},    // beyond an edge, the wheel side on
      {tilted, {1.2f, 1.0f, -0.3f}, {1, 0, 0}},    // across an edge
      {tilted, {-0.2f, 0.9f, -0.3f}, {0, 0, 1}},   // near a corner, turned
      {small, {0.2f, 1.1f, 0.2f}, {1, 0, 0}},      // a triangle smaller than the tyre
      {small, {0.3f, 1.0f, 0.9f}, {0.6f, 0.8f, 0}},
      {tilted, {1, 0.5f, 1}, {0, 1, 0}},           // lying almost flat above it
  };
  for (const Case& c : cases) {
    const float R = 0.833333f, r = 0.333333f;
    const ContactPoint cp = torus_triangle_depth(c.c, c.axle, R, r, c.tri);
    const float brute = r - sampled_min(c.tri, [&](const float* p) {
                          return circle_distance(p, c.c, c.axle, R);
                        });
    if (brute > 0 || cp.depth > 0) {
      EXPECT_NEAR(cp.depth, brute, 0.01f) << c.c[0] << " " << c.c[1] << " " << c.c[2];
      const float n2 = cp.normal[0] * cp.normal[0] + cp.normal[1] * cp.normal[1] +
                       cp.normal[2] * cp.normal[2];
      EXPECT_NEAR(n2, 1, 1e-4f);
      // The point is on the tyre surface: r from the centre circle.
      if (brute < r - 0.01f) {
        EXPECT_NEAR(circle_distance(cp.point, c.c, c.axle, R), r, 0.01f);
      }
    }
  }
}

// The torus test's edge search is where most of the wheel's time goes and where its last bits
// come from: tyres over the edges and corners of many triangles, flat to steep, upright to lying
// flat, give the same bytes as the search always gave (a new value is a deliberate change of the
// wheel's contacts, which changes every race).
TEST(ContactGeometry, TorusEdgeSearchKeepsItsBits) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(-1, 1);
  const float R = 0.833333f, r = 0.333333f;
  DigestContext digest;
  digest_begin(&digest);
  int off_the_face = 0;
  for (int k = 0; k < 3000; ++k) {
    // A triangle far from the origin, where rounding is coarse, sloping up to about 45 degrees.
    const float bx = 900 + 5 * unit(random), bz = 1300 + 5 * unit(random), by = 40 + unit(random);
    Triangle tri;
    for (auto& v : tri.v) {
      v[0] = bx + 2.5f * unit(random);
      v[2] = bz + 2.5f * unit(random);
      v[1] = by + 0.5f * ((v[0] - bx) * unit(random) + (v[2] - bz) * unit(random)) * 0.5f;
    }
    // The tyre near a corner or an edge of it, at heights around touching.
    const int corner = k % 3;
    const float w = k % 2 ? 0.5f : 0.0f;
    float c[3];
    for (int i = 0; i < 3; ++i)
      c[i] = (1 - w) * tri.v[corner][i] + w * tri.v[(corner + 1) % 3][i] + 0.9f * unit(random);
    c[1] += R + r * (0.5f + unit(random));
    float axle[3] = {unit(random), 0.6f * unit(random), unit(random)};
    if (k % 10 == 0) axle[0] = 0.01f * unit(random), axle[1] = 1, axle[2] = 0.01f * unit(random);  // lying flat
    const ContactPoint cp = torus_triangle_depth(c, axle, R, r, tri);
    digest_update(&digest, &cp, sizeof cp);
    const float e1[3] = {tri.v[1][0] - tri.v[0][0], tri.v[1][1] - tri.v[0][1], tri.v[1][2] - tri.v[0][2]};
    const float e2[3] = {tri.v[2][0] - tri.v[0][0], tri.v[2][1] - tri.v[0][1], tri.v[2][2] - tri.v[0][2]};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float along_face = (cp.normal[0] * n[0] + cp.normal[1] * n[1] + cp.normal[2] * n[2]) /
                             std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (cp.depth > 0 && std::fabs(along_face) < 0.999f) ++off_the_face;
  }
  const Digest d = digest_end(&digest);
  char hex[41];
  digest_hex(&d, hex);
  EXPECT_STREQ(hex, "45af8e9ef518ece9c33e155ea88ec2cc8de44cf7");

  EXPECT_GT(off_the_face, 300);  // so many touch at an edge or a corner rather than the face
}

TEST(ContactGeometry, SphereDepthMatchesDenseSampling) {
  struct Case {
    Triangle tri;
    float c[3];
    float radius;
  };
  const Case cases[] = {
      {tilted, {1, 0.5f, 1}, 0.6f},   {tilted, {-0.3f, 0.1f, 1}, 0.5f},
      {tilted, {3.2f, 0.7f, -0.1f}, 0.4f}, {small, {0.3f, 0.3f, 0.3f}, 0.5f},
      {tilted, {1, 3, 1}, 0.5f},      // far above: no contact
  };
  for (const Case& c : cases) {
    const ContactPoint cp = sphere_triangle_depth(c.c, c.radius, c.tri);
    const float brute = c.radius - sampled_min(c.tri, [&](const float* p) {
                          const float d[3] = {p[0] - c.c[0], p[1] - c.c[1], p[2] - c.c[2]};
                          return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                        });
    EXPECT_NEAR(cp.depth, brute, 0.01f);
  }
}

TEST(ContactGeometry, TyreStiffnessSaturatesWhenPressedFlat) {
  float k, c;
  tyre_contact_terms(0, 0.333333f, &k, &c);
  EXPECT_FLOAT_EQ(k, 1000);
  EXPECT_FLOAT_EQ(c, 200);
  tyre_contact_terms(0.333333f / 2, 0.333333f, &k, &c);
  EXPECT_FLOAT_EQ(k, 1000 + 24000 * 0.125f);
  tyre_contact_terms(0.333333f, 0.333333f, &k, &c);
  EXPECT_FLOAT_EQ(k, 25000);
  EXPECT_FLOAT_EQ(c, 2500);
  tyre_contact_terms(0.9f, 0.333333f, &k, &c);
  EXPECT_FLOAT_EQ(k, 25000);
  EXPECT_FLOAT_EQ(c, 2500);
}

TEST_F(PhysicsTest, WheelOnFlatGroundSinksByTheOverlap) {
  TestTerrain ground(6, 2, 5);
  Rider* r = add();
  place_on_flat(r, 60, 5, 60);
  const float outer = r->info.front_wheel.torus_radius + r->info.front_wheel.tyre_radius;
  for (float height : {1.0f, 0.9f, 0.6f}) {
    float p[3];
    bike_body_position(r, body_front_wheel, p);
    bike_translate(r, 0, 5 + height - p[1], 0);
    bike_collide_world(&ground.t, r);
    dJointGroupEmpty(contact_group);
    EXPECT_NEAR(r->wheel[0].depth, outer - height, 1e-4f);
    EXPECT_NEAR(r->wheel[0].normal[1], 1, 1e-6f);
    EXPECT_NEAR(r->wheel[0].point[1], 5 + height - outer, 1e-4f);
    float probe_p[3], probe_n[3], probe_d;
    EXPECT_TRUE(wheel_ground_probe(&ground.t, &r->wheel[0], probe_p, probe_n, &probe_d));
    EXPECT_NEAR(probe_d, outer - height, 1e-4f);
  }
  // Exactly tangent: no contact.
  float p[3];
  bike_body_position(r, body_front_wheel, p);
  bike_translate(r, 0, 5 + outer + 1e-3f - p[1], 0);
  bike_body_position(r, body_rear_wheel, p);
  EXPECT_FALSE(wheel_ground_contact(&ground.t, &r->wheel[0], 1));
  EXPECT_EQ(r->wheel[0].depth, 0);
  dJointGroupEmpty(contact_group);
}

// The wheel's search skips whatever cannot give a deeper contact; what it finds is still the
// deepest of every triangle around the wheel, the first of equally deep ones, to the bit. Wheels
// at many heights, tilts and places over bumpy ground, far from the origin where rounding is
// coarse, both on faces and over edges and corners.
TEST_F(PhysicsTest, WheelSearchFindsTheDeepestTriangleOfAll) {
  TestTerrain ground(8, 2, 0);
  for (int r = 0; r < ground.t.dim; ++r)
    for (int c = 0; c < ground.t.dim; ++c)
      ground.heights[static_cast<size_t>(r) * ground.t.dim + c] =
          40 + 0.35f * std::sin(1.7f * static_cast<float>(c)) * std::cos(2.3f * static_cast<float>(r)) +
          0.02f * static_cast<float>(c % 7);
  Rider* rider = add();
  WheelContact* w = &rider->wheel[0];
  const float reach = w->torus_radius + w->tyre_radius;
  int touching = 0;
  for (int k = 0; k < 400; ++k) {
    float p[3];
    bike_body_position(rider, body_front_wheel, p);
    const float x = 700 + 0.37f * static_cast<float>(k % 29), z = 950 + 0.53f * static_cast<float>(k % 31);
    const float y = 40 + reach - 0.45f + 0.9f * static_cast<float>(k % 13) / 13;
    bike_translate(rider, x - p[0], y - p[1], z - p[2]);
    // Heading and lean of the wheel alone: its axle turns with its body.
    dMatrix3 m;
    dRFromEulerAngles(m, 0.05f * static_cast<float>(k % 11) - 0.25f, 0.4f * static_cast<float>(k % 17), 0);
    dBodySetRotation(w->body, m);

    ContactPoint found;
    const bool hit = wheel_ground_find(&ground.t, w, &found);

    ContactPoint deepest{};
    const bool any = full_wheel_search(ground.t, *w, &deepest);
    ASSERT_EQ(hit, any) << "pose " << k;
    if (!hit) continue;
    ++touching;
    EXPECT_EQ(found.depth, deepest.depth) << "pose " << k;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(found.point[i], deepest.point[i]) << "pose " << k;
      EXPECT_EQ(found.normal[i], deepest.normal[i]) << "pose " << k;
    }
  }
  EXPECT_GT(touching, 200);
}

// The wheel's search leaves out whole triangles it can prove out of reach; on awkward ground it
// still finds what the search of every triangle finds, to the bit: flat ground where many
// triangles tie, a steep slope climbed and ridden across, the lip and the face of a step, a
// trench narrower than the tyre, a single raised corner, bumps, a steep bank, a wheel lying flat
// or tipped over, and every one at heights from just clear to deep in the ground.
TEST_F(PhysicsTest, WheelSearchMatchesTheFullSearchOnAwkwardGround) {
  TestTerrain ground(8, 2, 0);
  for (int r = 0; r < ground.t.dim; ++r)
    for (int c = 0; c < ground.t.dim; ++c) {
      const float fc = static_cast<float>(c), fr = static_cast<float>(r);
      float h = 30;
      if (c >= 330 && c < 340) h += 2 * (std::clamp(fr, 440.0f, 460.0f) - 450);  // a bank as steep as 45 degrees
      if (c >= 350) h += 0.8f * (std::min(fc, 360.0f) - 350);               // a slope up along x
      if (c >= 364) h += 1.5f;                                               // a step up
      if (c == 374) h -= 1;                                                  // a trench along z
      if (c == 377 && r == 460) h += 1.2f;                                   // one raised corner
      if (c >= 380) h += 0.4f * std::sin(1.7f * fc) * std::cos(2.3f * fr);   // bumps
      if (c >= 392) h += 0.6f * (fr - 440);                                  // a slope up along z
      ground.heights[static_cast<size_t>(r) * ground.t.dim + c] = h;
    }
  struct Pose {
    const char* what;
    float x, z;
    Vec3 axle;
  };
  const Pose poses[] = {
      {"bank, ridden across", 670.3f, 900.4f, {1, 0, 0}},
      {"bank, climbing", 670.3f, 900.4f, {0, 0, 1}},
      {"bank, lying flat", 671.1f, 899.6f, {0, 1, 0}},
      {"flat, rolling along z", 690.3f, 900.2f, {1, 0, 0}},
      {"flat, rolling along x", 690.3f, 900.2f, {0, 0, 1}},
      {"flat, over a grid corner", 690, 902, {1, 0, 0}},
      {"slope, climbing", 710.4f, 901, {0, 0, 1}},
      {"slope, ridden across", 710.4f, 901, {1, 0, 0}},
      {"slope, leaning into it", 710.4f, 901, {0.7f, 0.7f, 0}},
      {"step, riding off the lip", 727.6f, 905, {0, 0, 1}},
      {"step, its face beside the wheel", 727.5f, 905, {1, 0, 0}},
      {"trench narrower than the tyre", 748, 910.7f, {1, 0, 0}},
      {"raised corner under the wheel", 754, 920, {0.6f, 0, 0.8f}},
      {"bumps, leaning hard", 770.7f, 911.3f, {0.5f, 0.866f, 0}},
      {"lying flat", 692, 905, {0, 1, 0}},
      {"lying flat on the slope", 712, 905, {0, 1, 0}},
      {"lying almost flat", 692.9f, 905.3f, {0.02f, 1, 0.01f}},
      {"tipped over, axle into the ground", 771, 913, {0.3f, -0.9f, 0.3f}},
      {"slope along z, climbing", 790.2f, 904.5f, {1, 0, 0}},
  };
  const float sinks[] = {-0.01f, 0.02f, 0.15f, 0.4f, 0.9f, 2.0f, 3.5f};  // below just touching, ft
  const float shifts[] = {-0.4f, 0, 0.37f};
  Rider* rider = add();
  WheelContact* w = &rider->wheel[0];
  const float reach = w->torus_radius + w->tyre_radius;
  int touching = 0;
  for (const Pose& pose : poses) {
    const Vec3 a = normalise(pose.axle);
    const Vec3 hint = std::fabs(a.y) > 0.9f ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    dMatrix3 m;
    dRFrom2Axes(m, a.x, a.y, a.z, hint.x, hint.y, hint.z);
    dBodySetRotation(w->body, m);
    for (float shift : shifts)
      for (float sink : sinks) {
        const float x = pose.x + shift, z = pose.z - 0.5f * shift;
        dBodySetPosition(w->body, x, terrain_height(&ground.t, x, z) + reach - sink, z);
        ContactPoint found{}, deepest{};
        const bool hit = wheel_ground_find(&ground.t, w, &found);
        const bool any = full_wheel_search(ground.t, *w, &deepest);
        ASSERT_EQ(hit, any) << pose.what << ", shift " << shift << ", sink " << sink;
        if (!hit) continue;
        ++touching;
        EXPECT_EQ(memcmp(&found, &deepest, sizeof found), 0)
            << pose.what << ", shift " << shift << ", sink " << sink << ": depth " << found.depth << " against "
            << deepest.depth;
      }
  }
  EXPECT_GT(touching, 200);
}

// The ground search passes over spheres clear above all the ground under the rider; the hits it
// keeps are those of every sphere searched one by one, in part and sphere order. A rig sunk to
// different depths into bumpy ground, far from the origin, and tilted.
TEST_F(PhysicsTest, GroundSearchKeepsEveryTouchingSphere) {
  TestTerrain ground(8, 2, 0);
  for (int r = 0; r < ground.t.dim; ++r)
    for (int c = 0; c < ground.t.dim; ++c)
      ground.heights[static_cast<size_t>(r) * ground.t.dim + c] =
          30 + 0.6f * std::sin(0.9f * static_cast<float>(c)) * std::cos(1.3f * static_cast<float>(r));
  Rider* rider = add();
  for (CollisionShape*& s : rider->shapes) {
    shape_free(s);
    s = shape_parse("3\n0 0 0 0.45 0.5 2500 250\n0 0.5 -0.3 0.3 0.5 2500 250\n0.2 -0.9 0.4 0.35 0.5 2500 250\n",
                    "parts.shp");
  }
  const int parts[] = {part_frame, part_steering, part_fork_lower, part_swingarm, part_rider};
  const int shapes[] = {shape_frame, shape_fork_upper, shape_fork_lower, shape_swingarm, shape_rider};
  GroundFind found{};
  int hits = 0;
  for (int k = 0; k < 24; ++k) {
    float p[3];
    bike_body_position(rider, body_frame, p);
    bike_translate(rider, 700 + 1.3f * static_cast<float>(k) - p[0], 30.5f + 0.25f * static_cast<float>(k % 8) - p[1],
                   900 + 0.7f * static_cast<float>(k) - p[2]);
    if (k == 12) bike_rotate(rider, 0, 0, 1, 0.7f);
    bike_ground_find(&ground.t, rider, &found);
    int n = 0;
    for (int part = 0; part < 5; ++part) {
      const CollisionShape* s = rider->shapes[shapes[part]];
      for (int i = 0; i < s->sphere_count; ++i) {
        const float c[3] = {static_cast<float>(s->world_centres[3 * i]), static_cast<float>(s->world_centres[3 * i + 1]),
                            static_cast<float>(s->world_centres[3 * i + 2])};
        float point[3], normal[3], depth;
        if (!sphere_terrain_contact(&ground.t, c, s->spheres[i].radius, point, normal, &depth)) continue;
        ASSERT_LT(n, found.hits.count) << "pose " << k;
        const GroundHit& h = found.hits.items[n++];
        EXPECT_EQ(h.part, parts[part]) << "pose " << k;
        EXPECT_EQ(h.sphere, i) << "pose " << k;
        EXPECT_EQ(h.depth, depth) << "pose " << k;
        EXPECT_EQ(memcmp(h.point, point, sizeof point), 0) << "pose " << k;
      }
    }
    EXPECT_EQ(n, found.hits.count) << "pose " << k;
    hits += n;
  }
  EXPECT_GT(hits, 20);
  ground_find_free(&found);
}

// Two real rigs side by side, nose to tail, crossed, one leaning on the other and apart: the
// pair search that skips parts and spheres out of reach of the other rider finds every touching
// sphere pair and wheel the full search finds, in the same order, to the bit.
TEST_F(PhysicsTest, RiderPairSearchSkipsOnlyPartsOutOfReach) {
  Rider* a = add();
  Rider* b = add();
  // Every part gets a shape of a few spheres about its body.
  for (Rider* r : {a, b})
    for (CollisionShape*& s : r->shapes) {
      shape_free(s);
      s = shape_parse("3\n0 0 0 0.45 0.5 2500 250\n0 0.5 -0.3 0.3 0.5 2500 250\n0.2 -0.4 0.4 0.35 0.5 2500 250\n",
                      "parts.shp");
    }
  struct Pose {
    float dx, dz, heading, roll;
  };
  const Pose poses[] = {
      {1.2f, 0, 0, 0},   {2.0f, 0.5f, 0, 0},  {0.3f, 4.5f, 0, 0},    {0, 5.5f, 0.1f, 0},
      {1.5f, 1, 1.57f, 0}, {2.5f, -1, 2.4f, 0}, {1.4f, 0.3f, 0, 0.6f}, {-1.6f, 2, 3.1f, -0.5f},
      {6, 0, 0, 0},     {3.1f, 3.1f, 0.8f, 0.3f},
  };
  // And b edged out from a in small steps, turning as it goes: many parts just touching at the
  // far side of their shapes.
  std::vector<Pose> all(std::begin(poses), std::end(poses));
  for (int k = 0; k < 240; ++k) {
    const float fk = static_cast<float>(k);
    all.push_back({0.6f + 0.01f * fk, 0.4f * std::sin(fk), 0.37f * fk, 0.12f * static_cast<float>(k % 5) - 0.24f});
  }
  // Turns every body of a rider about its frame.
  auto turn = [](Rider* r, float ax, float ay, float az, float angle) {
    dMatrix3 m;
    dRFromAxisAndAngle(m, ax, ay, az, angle);
    const Vec3 f = body_pos(r->body[body_frame]);
    for (dBodyID body : r->body) {
      dMatrix3 rot;
      dMultiply0_333(rot, m, dBodyGetRotation(body));
      const Vec3 d = body_pos(body) - f;
      dVector3 q;
      const dVector3 dv = {d.x, d.y, d.z, 0};
      dMultiply0_331(q, m, dv);
      dBodySetRotation(body, rot);
      dBodySetPosition(body, f.x + q[0], f.y + q[1], f.z + q[2]);
    }
  };
  place_on_flat(a, 50, 0, 50);
  int touching = 0;
  for (const Pose& pose : all) {
    float p[3];
    bike_body_position(b, body_frame, p);
    bike_translate(b, 50 + pose.dx - p[0], 0, 50 + pose.dz - p[2]);
    turn(b, 0, 1, 0, pose.heading);
    turn(b, 0, 0, 1, pose.roll);
    for (Rider* r : {a, b}) rider_place_shapes(r);
    Array<RiderPairHit> pruned{}, full{};
    const RiderPairFind q = riders_collide_find(a, b, rider_contact_radius(b), false, &pruned);
    const RiderPairFind f = riders_collide_find(a, b, 1e30f, false, &full);
    EXPECT_EQ(q.mask, f.mask) << pose.dx << " " << pose.dz;
    EXPECT_EQ(q.a_mask, f.a_mask) << pose.dx << " " << pose.dz;
    ASSERT_EQ(pruned.count, full.count) << pose.dx << " " << pose.dz;
    for (int i = 0; i < full.count; ++i) {
      const RiderPairHit &x = pruned.items[i], &y = full.items[i];
      EXPECT_TRUE(x.first == y.first && x.second == y.second && x.wheel == y.wheel && x.act == y.act);
      EXPECT_EQ(memcmp(&x.contact, &y.contact, sizeof x.contact), 0) << "hit " << i;
    }
    touching += f.mask != 0;
    array_free(&pruned);
    array_free(&full);
    turn(b, 0, 0, 1, -pose.roll);
    turn(b, 0, 1, 0, -pose.heading);
  }
  EXPECT_GE(touching, 4);
}

const char* ball_shape = "1\n0 0 0 0.6 0.5 2500 250\n";

TEST_F(PhysicsTest, RiderPairsUseJointsFirstThenPenaltyForces) {
  Rider* a = add();
  Rider* b = add();
  for (Rider* r : {a, b})
    for (CollisionShape*& s : r->shapes) {
      shape_free(s);
      s = shape_parse(ball_shape, "ball.shp");
    }
  bike_translate(b, 0.5f, 0, 0);  // overlapping everywhere
  const int joints_before = dBodyGetNumJoints(b->body[body_frame]);
  const int mask = riders_collide(a, b, false, 10);
  EXPECT_NE(mask & part_frame, 0);
  EXPECT_GT(dBodyGetNumJoints(b->body[body_frame]), joints_before);
  EXPECT_EQ(a->last_collision_tick, 10);
  EXPECT_EQ(b->first_collision_tick, 10);
  // Same tick again: penalty forces, no new joints, pushing B away from A (+x).
  const int joints_mid = dBodyGetNumJoints(b->body[body_frame]);
  riders_collide(b, a, false, 10);
  EXPECT_EQ(dBodyGetNumJoints(b->body[body_frame]), joints_mid);
  EXPECT_GT(dBodyGetForce(b->body[body_frame])[0], 0);
  EXPECT_LT(dBodyGetForce(a->body[body_frame])[0], 0);
  dJointGroupEmpty(contact_group);
  // Ghosts take no part.
  bike_set_solidity(b, 0);
  const int ghost_joints = dBodyGetNumJoints(b->body[body_frame]);
  EXPECT_EQ(riders_collide(a, b, false, 11), 0);
  EXPECT_EQ(dBodyGetNumJoints(b->body[body_frame]), ghost_joints);
  EXPECT_FALSE(dBodyIsEnabled(b->body[body_frame]));
}

TEST_F(PhysicsTest, PenaltyForceNeverPulls) {
  Rider* a = add();
  Rider* b = add();
  for (Rider* r : {a, b})
    for (CollisionShape*& s : r->shapes) {
      shape_free(s);
      s = nullptr;
    }
  a->shapes[shape_frame] = shape_parse(ball_shape, "ball.shp");
  b->shapes[shape_frame] = shape_parse(ball_shape, "ball.shp");
  bike_translate(b, 1.1f, 0, 0);
  // Separating fast: the damping term alone would pull them together.
  for (int i = 0; i < bike_body_count; ++i) dBodySetLinearVel(b->body[i], 30, 0, 0);
  a->last_collision_tick = 5;
  EXPECT_NE(riders_collide(a, b, false, 5), 0);
  EXPECT_GE(dBodyGetForce(b->body[body_frame])[0], 0);
  EXPECT_LE(dBodyGetForce(a->body[body_frame])[0], 0);
  // Coincident centres have no direction: skipped, not NaN.
  for (int i = 0; i < bike_body_count; ++i) dBodySetLinearVel(b->body[i], 0, 0, 0);
  bike_translate(b, -1.1f, 0, 0);
  riders_collide(a, b, false, 5);
  EXPECT_TRUE(std::isfinite(dBodyGetForce(b->body[body_frame])[0]));
}

TEST_F(PhysicsTest, WheelRestingOnAnotherBikeCountsAsTouching) {
  Rider* a = add();
  Rider* b = add();
  // B's front tyre sits on A's frame ball.
  shape_free(a->shapes[shape_frame]);
  a->shapes[shape_frame] = shape_parse(ball_shape, "ball.shp");
  float fa[3], wb[3];
  bike_body_position(a, body_frame, fa);
  bike_body_position(b, body_front_wheel, wb);
  bike_translate(b, fa[0] - wb[0], fa[1] + 0.6f + 1.0f - wb[1], fa[2] - wb[2]);
  b->wheel[0].depth = 0;
  const int mask = riders_collide(a, b, false, 3);
  EXPECT_NE(mask & part_front_wheel, 0);
  EXPECT_GT(b->wheel[0].depth, 0);
  EXPECT_GT(b->wheel[0].normal[1], 0.9f);  // out of A, toward B's wheel
  dJointGroupEmpty(contact_group);
}

TEST_F(PhysicsTest, BikeDrivenIntoAStatueIsKnockedDown) {
  TestTerrain ground(6, 2, 0);
  TrackObjects saved = track_objects;
  track_objects = TrackObjects{};
  Statue wall{};
  // A banner at chest height: the rider meets it at full speed.
  wall.shape = shape_parse("3\n0 5.5 0 1.2 0.5 5000 500\n-2 5.5 0 1.2 0.5 5000 500\n2 5.5 0 1.2 0.5 5000 500\n", "wall.shp");
  wall.x = 100;
  wall.z = 100;
  wall.orientation[0] = wall.orientation[4] = wall.orientation[8] = 1;
  array_push(&track_objects.statues, wall);
  for (Array<int>& bin : track_objects.statue_bins) array_push(&bin, 0);
  Rider* r = add();
  shape_free(r->shapes[shape_rider]);
  r->shapes[shape_rider] = shape_parse("1\n0 0.2 -0.3 0.6 0.5 2500 250\n", "torso.shp");
  place_on_flat(r, 100, 0, 108);
  for (int i = 0; i < bike_body_count; ++i) dBodySetLinearVel(r->body[i], 0, 0, -25);
  for (int i = 0; i < bike_body_count; ++i) dBodySetAngularVel(r->body[i], 0, 0, 0);
  bool down = false;
  for (int tick = 0; tick < 128 && !down; ++tick) {
    rider_contact_step(&ground.t, r, tick);
    hold_upright(r);
    physics_step();
    bike_tick(r, tick, 0);
    down = r->down_ticks > 0;
  }
  EXPECT_TRUE(down);
  EXPECT_FALSE(r->mount_attached);
  EXPECT_EQ(r->knock_cause, knock_hit_object);  // the race's log names it
  EXPECT_GT(track_objects.statues.items[0].last_contact_tick, 0);
  shape_free(track_objects.statues.items[0].shape);
  array_free(&track_objects.statues);
  for (Array<int>& bin : track_objects.statue_bins) array_free(&bin);
  track_objects = saved;
}

TEST(ContactGeometry, FrictionDirectionFollowsTheSlide) {
  const float n[3] = {0, 1, 0}, axle[3] = {1, 0, 0};
  float d[3];
  const float slow[3] = {0.01f, 0, 0};  // sideways creep: the axle decides
  ASSERT_TRUE(tyre_friction_direction(n, slow, axle, d));
  EXPECT_FLOAT_EQ(d[2], -1);
  const float fast[3] = {1, 0, 0};  // sliding sideways at 1 ft/s: across the slide
  ASSERT_TRUE(tyre_friction_direction(n, fast, axle, d));
  EXPECT_FLOAT_EQ(d[2], -1);
  const float forward[3] = {0, 0, -1};
  ASSERT_TRUE(tyre_friction_direction(n, forward, axle, d));
  EXPECT_FLOAT_EQ(d[0], -1);
  const float up_axle[3] = {0, 1, 0}, none[3] = {0, 0, 0};
  EXPECT_FALSE(tyre_friction_direction(n, none, up_axle, d));
}

}  // namespace
