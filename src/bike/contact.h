// Contacts of the bike with the terrain, with statues and with other bikes.
#pragma once
#include "base/array.h"
#include "bike/rider.h"

struct Terrain;

// A triangle's corners, ft, world.
struct Triangle {
  float v[3][3];
};

// Result of a geometric query: depth > 0 means overlap; point = deepest point of the tyre or
// sphere surface; normal = unit, from the triangle toward the body.
struct ContactPoint {
  float depth;
  float point[3];
  float normal[3];
};

ContactPoint torus_triangle_depth(const float centre[3], const float axle[3], float torus_radius,
                                  float tyre_radius, const Triangle& triangle);
ContactPoint sphere_triangle_depth(const float centre[3], float radius, const Triangle& triangle);

// Spring and damper of a tyre sunk by depth (lbf/ft, lbf s/ft).
void tyre_contact_terms(float depth, float tyre_radius, float* k, float* c);

// First friction direction of a tyre contact: normal x velocity, or normal x axle when that is
// too short; false (none) when both vanish.
bool tyre_friction_direction(const float normal[3], const float velocity[3], const float axle[3],
                             float out[3]);

// The two triangles of height-field cell (i, j), in the order the contact visits them.
void terrain_cell_triangles(const Terrain* terrain, int i, int j, Triangle out[2]);

// Deepest contact of a sphere with the terrain (normal fixed up to point out of the ground).
bool sphere_terrain_contact(const Terrain* terrain, const float centre[3], float radius,
                            float point[3], float normal[3], float* depth);
// The tyre against the terrain: fills the WheelContact, makes its contact joint and adds the
// rolling resistance. False (depth 0, feedback and velocity cleared) when it does not touch.
bool wheel_ground_contact(const Terrain* terrain, WheelContact* wheel, float friction_multiplier);
// The same search without joint or forces, stopping at the first touching triangle.
bool wheel_ground_probe(const Terrain* terrain, const WheelContact* wheel, float point[3],
                        float normal[3], float* depth);

// The two halves of wheel_ground_contact: the search for the deepest contact, which only reads
// the wheel's body, and the joint and forces made from what it found.
bool wheel_ground_find(const Terrain* terrain, const WheelContact* wheel, ContactPoint* out);
bool wheel_ground_apply(const Terrain* terrain, WheelContact* wheel, float friction_multiplier, bool found,
                        const ContactPoint& best);

// Every part of a rider against the ground, before the world step; nonzero when any touched.
int bike_collide_world(const Terrain* terrain, Rider* rider);

// bike_collide_world in two halves. The search reads the rider's bodies and writes only this
// record and the rider's own shape centres, so riders may be searched side by side; the joints,
// forces and knock-downs are then made from the records one rider after another, in the order
// bike_collide_world would make them.
struct GroundHit {
  int part;    // part mask bit
  int sphere;  // index in the part's shape
  float point[3], normal[3], depth;
};
struct GroundFind {
  bool wheel_found[2];
  ContactPoint wheel[2];
  Array<GroundHit> hits;  // touching spheres in part order, then sphere order
};
void bike_ground_find(const Terrain* terrain, Rider* rider, GroundFind* out);
int bike_ground_apply(const Terrain* terrain, Rider* rider, const GroundFind& found);
void ground_find_free(GroundFind* found);

// The contact step of one simulated rider: ground, then the statues near it.
void rider_contact_step(const Terrain* terrain, Rider* rider, int race_tick);
// Its second half: the statues near the rider.
void rider_statue_contacts(const Terrain* terrain, Rider* rider, int race_tick);
// rider_statue_contacts in two halves. The search reads the rider's frame and the statues only
// and gives the statues within reach of it, in the order they are tested; the tests, joints and
// knock-downs are then made for the rider, its shapes already placed (rider_place_shapes since
// the last move).
void rider_statue_candidates(const Terrain* terrain, const Rider* rider, Array<int>* out);
void rider_statue_contacts_placed(Rider* rider, const int* candidates, int count, int race_tick);

// The rider's parts against one shape owned by body (or fixed in the world when body is null)
// at position/rotation (row-major 3x3). mode 0: contact joints, 1: penalty forces. Returns the
// part mask of the rider's parts that touched.
int bike_parts_contact(Rider* rider, CollisionShape* shape, dxBody* body, const float position[3],
                       const float rotation[9], int mode, bool detect_only);
// A's parts against B's; returns the mask of B's parts that A touched.
int riders_collide(Rider* a, Rider* b, bool remote, int race_tick);
// The same for riders whose shapes already stand where their bodies are (rider_place_shapes
// since the last move): a full field places every rider once per tick, not once per pair.
int riders_collide_placed(Rider* a, Rider* b, bool remote, int race_tick);

// riders_collide_placed in two halves. The search reads the bodies and the placed shapes only, so
// pairs may be searched side by side; the joints, forces and the riders' records are then made
// pair after pair in the order riders_collide_placed would make them. Whether a pair makes joints
// or penalty forces is decided then, as it depends on the pairs made before it.
struct RiderPairHit {
  ContactPoint contact;
  dxBody* first;  // the sphere pair's bodies, a's part first
  dxBody* second;
  float mu, k, c;
  int wheel;  // -1: a sphere pair; 0 or 1: b's front or rear wheel touched, deepest at contact
  bool act;   // false: detected only
};
struct RiderPairFind {
  int mask, a_mask;  // b's parts and a's parts that touched
  int first, count;  // the pair's hits in the list
};
// b_radius: rider_contact_radius(b) as its bodies stand now; 1e30 or more searches every part
// and sphere pair, leaving out nothing.
RiderPairFind riders_collide_find(const Rider* a, const Rider* b, float b_radius, bool remote,
                                  Array<RiderPairHit>* hits);
int riders_collide_apply(Rider* a, Rider* b, int race_tick, const RiderPairFind& found, const RiderPairHit* hits);
void rider_place_shapes(Rider* rider);
// Frames further apart than this never meet in riders_collide (ft).
constexpr float rider_contact_reach = 20;
// A radius around the frame body that holds every tyre and collision sphere of the rider, with a
// little to spare: riders whose frames stand further apart than the sum of their radii cannot
// touch, and riders_collide finds nothing for them.
float rider_contact_radius(Rider* rider);
