// The physics world shared by every rider, ODE's diagnostics routed into the log.
#include <ode/ode.h>

#include <cstdio>

#include "bike/bike.h"
#include "bike/bike_internal.h"
#include "base/log.h"

// Null until physics_init and again after physics_shutdown; physics_ready reports exactly this.
dWorldID world = nullptr;
// Holds every one-tick joint, both contacts and motors; physics_step empties it after each world
// step.
dJointGroupID contact_group = nullptr;
// Counts each direct placement of a bike's bodies (set_bodies in replay.cpp); it is atomic because
// it may be bumped from several threads.
std::atomic<unsigned long> bike_placements{0};

namespace {

// Messages longer than 1023 characters are cut by vsnprintf.
void log_ode(const char* kind, int num, const char* msg, va_list ap) {
  char text[1024];
  vsnprintf(text, sizeof text, msg, ap);
  velk_log("ODE %s %d: %s\n", kind, num, text);
}

// ODE ends the program after an error or a debug message: the line must reach the file first.
void ode_error(int num, const char* msg, va_list ap) {
  log_ode("error", num, msg, ap);
  velk_log_flush();
}
void ode_debug(int num, const char* msg, va_list ap) {
  log_ode("debug", num, msg, ap);
  velk_log_flush();
}
void ode_message(int num, const char* msg, va_list ap) { log_ode("message", num, msg, ap); }

}  // namespace

// A second call does nothing. The handlers are installed before dInitODE2, and gravity acts along
// y only.
void physics_init() {
  if (world) return;
  dSetErrorHandler(ode_error);
  dSetDebugHandler(ode_debug);
  dSetMessageHandler(ode_message);
  dInitODE2(0);
  world = dWorldCreate();
  dWorldSetGravity(world, 0, gravity_y, 0);
  contact_group = dJointGroupCreate(0);
}

// The contact group is destroyed before its world, and both pointers are cleared so that
// physics_init can run again.
void physics_shutdown() {
  if (!world) return;
  dJointGroupDestroy(contact_group);
  dWorldDestroy(world);
  contact_group = nullptr;
  world = nullptr;
  dCloseODE();
}

bool physics_ready() { return world != nullptr; }

// Emptying right after the step means every contact and motor made for a tick acts in exactly one
// step.
void physics_step() {
  dWorldStep(world, tick_length);
  dJointGroupEmpty(contact_group);
}

// A spring k and damper c become ODE's terms: cfm = 1/(hk + c) and erp = hk/(hk + c). When hk
// equals c, erp is 0.5.
void soft_terms(float k, float c, dReal* erp, dReal* cfm) {
  const dReal kh = static_cast<dReal>(k) * tick_length;
  *cfm = 1.0 / (kh + c);
  *erp = kh * *cfm;
}

namespace {

// When set, this thread's contact and motor requests are queued here instead of being created in
// the shared world; joints_make creates them later.
thread_local Array<PendingJoint>* deferred_joints = nullptr;

dJointID make_contact(const PendingJoint& p) {
  dContact contact{};
  contact.surface.mode = dContactSoftERP | dContactSoftCFM;
  // Without friction the contact only pushes; with it, ODE's cheap friction cone of Approx1.
  if (p.mu > 0) contact.surface.mode |= dContactApprox1;
  if (p.has_fdir) contact.surface.mode |= dContactFDir1;
  contact.surface.mu = p.mu;
  soft_terms(p.k, p.c, &contact.surface.soft_erp, &contact.surface.soft_cfm);
  for (int i = 0; i < 3; ++i) {
    contact.geom.pos[i] = p.point[i];
    contact.geom.normal[i] = p.normal[i];
    if (p.has_fdir) contact.fdir1[i] = p.fdir[i];
  }
  contact.geom.depth = p.depth;
  dJointID j = dJointCreateContact(world, contact_group, &contact);
  dJointAttach(j, p.body1, p.body2);
  return j;
}

// A one-axis angular motor between body1 and the static world, with its axis given in world
// coordinates (rel 0).
void make_motor(const PendingJoint& p) {
  dJointID m = dJointCreateAMotor(world, contact_group);
  dJointAttach(m, p.body1, nullptr);
  dJointSetAMotorNumAxes(m, 1);
  dJointSetAMotorAxis(m, 0, 0, p.point[0], p.point[1], p.point[2]);
  dJointSetAMotorParam(m, dParamVel, p.velocity);
  dJointSetAMotorParam(m, dParamFMax, p.max_torque);
}

}  // namespace

// Passing null turns deferral off for this thread again.
void joints_defer(Array<PendingJoint>* to) { deferred_joints = to; }

// Creates the queued joints in list order and then clears the list, so each request is made once.
void joints_make(Array<PendingJoint>* list) {
  for (int i = 0; i < list->count; ++i) {
    const PendingJoint& p = list->items[i];
    if (p.motor)
      make_motor(p);
    else
      make_contact(p);
  }
  array_clear(list);
}

dJointID soft_friction_contact(dBodyID body1, dBodyID body2, const float pos[3], const float normal[3],
                               float depth, float k, float c, float mu, const float* fdir) {
  PendingJoint p{};
  p.body1 = body1;
  p.body2 = body2;
  p.has_fdir = fdir != nullptr;
  for (int i = 0; i < 3; ++i) {
    p.point[i] = pos[i];
    p.normal[i] = normal[i];
    if (fdir) p.fdir[i] = fdir[i];
  }
  p.depth = depth;
  p.k = k;
  p.c = c;
  p.mu = mu;
  // A deferred contact returns null, so a caller gets a joint handle only when deferral is off.
  if (!deferred_joints) return make_contact(p);
  array_push(deferred_joints, p);
  return nullptr;
}

void one_step_motor(dBodyID b, Vec3 axis, float velocity, float max_torque) {
  PendingJoint p{};
  p.body1 = b;
  p.motor = true;
  p.point[0] = axis.x;
  p.point[1] = axis.y;
  p.point[2] = axis.z;
  p.velocity = velocity;
  p.max_torque = max_torque;
  if (!deferred_joints)
    make_motor(p);
  else
    array_push(deferred_joints, p);
}

dJointID soft_contact(dBodyID body1, dBodyID body2, const float pos[3], const float normal[3],
                      float depth, float k, float c) {
  return soft_friction_contact(body1, body2, pos, normal, depth, k, c, 0, nullptr);
}
