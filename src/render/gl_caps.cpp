// What the GL driver offers: its strings, the extension flags, texture units and extension entry points.
#include "render/gl_caps.h"

#include <cstdio>
#include <cstring>

#include "base/memory.h"
#include "base/log.h"
#include "platform/window.h"
#include "render/shaders.h"

// Values before gl_capabilities_read: "NULL" strings, version 0.0, no extensions and one texture
// unit.
GlCapabilities gl_caps = {"NULL", "NULL", "NULL", "NULL", 0, 0, false, false, false, false, false, false, 1};
GlProcs gl_procs = {};
bool gl_vertex_arrays_disabled = false;

namespace {

// A null driver string is replaced by "NULL" before interning.
const char* string_or_null(const char* s) {
  return intern_string(s ? s : "NULL");
}

// Looks up the entry point by name, stores it in the slot cast to the slot's type, and reports
// whether it was found.
template <typename Fn>
bool fetch(Fn* slot, const char* name) {
  *slot = reinterpret_cast<Fn>(velk_gl_proc_address(name));
  return *slot != nullptr;
}

bool fetch_multitexture(GlProcs* p) {
  // &= lets every lookup run even after a failure; ok ends true only if all were found.
  bool ok = true;
  ok &= fetch(&p->ActiveTextureARB, "glActiveTextureARB");
  ok &= fetch(&p->ClientActiveTextureARB, "glClientActiveTextureARB");
  ok &= fetch(&p->MultiTexCoord1fARB, "glMultiTexCoord1fARB");
  ok &= fetch(&p->MultiTexCoord2fARB, "glMultiTexCoord2fARB");
  ok &= fetch(&p->MultiTexCoord2fvARB, "glMultiTexCoord2fvARB");
  ok &= fetch(&p->MultiTexCoord3fARB, "glMultiTexCoord3fARB");
  ok &= fetch(&p->MultiTexCoord3fvARB, "glMultiTexCoord3fvARB");
  ok &= fetch(&p->MultiTexCoord4fARB, "glMultiTexCoord4fARB");
  ok &= fetch(&p->MultiTexCoord4fvARB, "glMultiTexCoord4fvARB");
  return ok;
}

bool fetch_framebuffer(GlProcs* p) {
  bool ok = true;
  ok &= fetch(&p->GenFramebuffersEXT, "glGenFramebuffersEXT");
  ok &= fetch(&p->DeleteFramebuffersEXT, "glDeleteFramebuffersEXT");
  ok &= fetch(&p->BindFramebufferEXT, "glBindFramebufferEXT");
  ok &= fetch(&p->FramebufferTexture2DEXT, "glFramebufferTexture2DEXT");
  ok &= fetch(&p->CheckFramebufferStatusEXT, "glCheckFramebufferStatusEXT");
  ok &= fetch(&p->GenRenderbuffersEXT, "glGenRenderbuffersEXT");
  ok &= fetch(&p->DeleteRenderbuffersEXT, "glDeleteRenderbuffersEXT");
  ok &= fetch(&p->BindRenderbufferEXT, "glBindRenderbufferEXT");
  ok &= fetch(&p->RenderbufferStorageEXT, "glRenderbufferStorageEXT");
  ok &= fetch(&p->FramebufferRenderbufferEXT, "glFramebufferRenderbufferEXT");
  ok &= fetch(&p->GenerateMipmapEXT, "glGenerateMipmapEXT");
  return ok;
}

bool fetch_shader_objects(GlProcs* p) {
  bool ok = true;
  ok &= fetch(&p->CreateShaderObjectARB, "glCreateShaderObjectARB");
  ok &= fetch(&p->CreateProgramObjectARB, "glCreateProgramObjectARB");
  ok &= fetch(&p->DeleteObjectARB, "glDeleteObjectARB");
  ok &= fetch(&p->ShaderSourceARB, "glShaderSourceARB");
  ok &= fetch(&p->CompileShaderARB, "glCompileShaderARB");
  ok &= fetch(&p->AttachObjectARB, "glAttachObjectARB");
  ok &= fetch(&p->DetachObjectARB, "glDetachObjectARB");
  ok &= fetch(&p->LinkProgramARB, "glLinkProgramARB");
  ok &= fetch(&p->UseProgramObjectARB, "glUseProgramObjectARB");
  ok &= fetch(&p->GetInfoLogARB, "glGetInfoLogARB");
  ok &= fetch(&p->GetObjectParameterivARB, "glGetObjectParameterivARB");
  ok &= fetch(&p->GetUniformLocationARB, "glGetUniformLocationARB");
  ok &= fetch(&p->Uniform1iARB, "glUniform1iARB");
  ok &= fetch(&p->Uniform1fARB, "glUniform1fARB");
  ok &= fetch(&p->Uniform3fvARB, "glUniform3fvARB");
  ok &= fetch(&p->Uniform4fvARB, "glUniform4fvARB");
  ok &= fetch(&p->UniformMatrix3fvARB, "glUniformMatrix3fvARB");
  ok &= fetch(&p->UniformMatrix4fvARB, "glUniformMatrix4fvARB");
  return ok;
}

bool fetch_vertex_shader(GlProcs* p) {
  bool ok = true;
  ok &= fetch(&p->VertexAttribPointerARB, "glVertexAttribPointerARB");
  ok &= fetch(&p->EnableVertexAttribArrayARB, "glEnableVertexAttribArrayARB");
  ok &= fetch(&p->DisableVertexAttribArrayARB, "glDisableVertexAttribArrayARB");
  ok &= fetch(&p->BindAttribLocationARB, "glBindAttribLocationARB");
  ok &= fetch(&p->GetAttribLocationARB, "glGetAttribLocationARB");
  ok &= fetch(&p->VertexAttrib4fARB, "glVertexAttrib4fARB");
  return ok;
}

}  // namespace

// Matches whole names only: a hit must start the string or follow a space, and end the string or
// be followed by a space. Example: "GL_EXT_a" is not found in "GL_EXT_ab". After a partial hit the
// search resumes one character later.
bool gl_extension_present(const char* extensions, const char* name) {
  if (!extensions || !name || !*name) return false;
  size_t len = strlen(name);
  for (const char* p = extensions; (p = strstr(p, name)) != nullptr; ++p) {
    bool starts = p == extensions || p[-1] == ' ';
    bool ends = p[len] == '\0' || p[len] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

void gl_capabilities_from_strings(GlCapabilities* caps, const char* vendor, const char* renderer,
                                  const char* version, const char* extensions) {
  caps->vendor = string_or_null(vendor);
  caps->renderer = string_or_null(renderer);
  caps->version = string_or_null(version);
  caps->extensions = string_or_null(extensions);
  int major = 0, minor = 0;
  // Reads a leading "major.minor"; any other form leaves 0.0.
  if (!version || sscanf(version, "%d.%d", &major, &minor) != 2) major = minor = 0;
  caps->version_major = major;
  caps->version_minor = minor;
  caps->generate_mipmap = gl_extension_present(extensions, "GL_SGIS_generate_mipmap");
  caps->framebuffer_object = gl_extension_present(extensions, "GL_EXT_framebuffer_object");
  caps->multitexture = gl_extension_present(extensions, "GL_ARB_multitexture");
  caps->fragment_shader = gl_extension_present(extensions, "GL_ARB_fragment_shader");
  caps->vertex_shader = gl_extension_present(extensions, "GL_ARB_vertex_shader");
  caps->shader_objects = gl_extension_present(extensions, "GL_ARB_shader_objects");
  // Stays at 1 here; only gl_capabilities_read asks the driver for the count.
  caps->texture_units = 1;
}

bool gl_shader_capable(const GlCapabilities* caps) {
  // Requires only the fragment shader extension and four texture units; shader_objects and
  // vertex_shader are not checked here.
  return caps->fragment_shader && caps->texture_units >= 4;
}

void gl_capabilities_read() {
  auto str = [](GLenum e) { return reinterpret_cast<const char*>(glGetString(e)); };
  gl_capabilities_from_strings(&gl_caps, str(GL_VENDOR), str(GL_RENDERER), str(GL_VERSION),
                               str(GL_EXTENSIONS));
  // Cleared so that entry points from an earlier read do not survive.
  gl_procs = GlProcs{};
  // A present name without its entry points is treated as absent, so nobody calls through null.
  if (gl_caps.multitexture && !fetch_multitexture(&gl_procs)) gl_caps.multitexture = false;
  if (gl_caps.framebuffer_object && !fetch_framebuffer(&gl_procs)) gl_caps.framebuffer_object = false;
  if (gl_caps.shader_objects && !fetch_shader_objects(&gl_procs)) gl_caps.shader_objects = false;
  if (gl_caps.vertex_shader && !fetch_vertex_shader(&gl_procs)) gl_caps.vertex_shader = false;
  // Reset to 1, and raised from the driver's count only if multitexture survived the lookups; a
  // count of 0 or less falls back to 1.
  gl_caps.texture_units = 1;
  if (gl_caps.multitexture) {
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    gl_caps.texture_units = units > 0 ? units : 1;
  }
  velk_log("%d texture units\n", gl_caps.texture_units);
}

// Reads and logs the driver's capabilities and builds the shaders only when they are requested and
// the driver is capable. It then sets fixed state: clear colour, back-face culling, byte-aligned
// pixel transfers, and flat shading when fugly is set. Always returns true.
bool gl_startup(bool use_shaders, bool fugly) {
  gl_capabilities_read();
  velk_log("GL_VENDOR: %s\n", gl_caps.vendor);
  velk_log("GL_RENDERER: %s\n", gl_caps.renderer);
  velk_log("GL_VERSION: %s\n", gl_caps.version);
  velk_log("GL_EXTENSIONS: %s\n", gl_caps.extensions);
  shaders_wanted = use_shaders;
  if (use_shaders && gl_shader_capable(&gl_caps)) shaders_build();

  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (fugly) glShadeModel(GL_FLAT);
  return true;
}

// Does nothing without the multitexture entry point, so a single-unit driver stays on unit 0.
void gl_active_unit(int unit) {
  if (gl_procs.ActiveTextureARB) gl_procs.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

// Leaves the given unit active, so callers switch back to unit 0 themselves. An id of 0 unbinds
// and turns off texturing on that unit.
void gl_unit_texture(int unit, unsigned id) {
  gl_active_unit(unit);
  if (id) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, id);
  } else {
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
  }
}
