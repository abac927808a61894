#pragma once
// The demo object: the one cDemo of the process, built, drawn and released on
// the render thread. It holds the scene (render window, cameras, light,
// shadow map, shaders, materials, meshes, logos, progress bar, font), the
// orbit camera the mouse moves, and the fluid side (SDK, scene, fluid,
// emitter, particle records and drawing arrays).
//
// Threads: `paused` is written by the main thread (the [P] key) and read by
// the render thread once per frame, so it is atomic. The camera operations
// run on the main thread while the render thread draws; the engine camera
// guards its own view, and the orbit angles they keep are touched by the
// main thread alone. `states` is shared the same way (one writer per index),
// so its words are atomic too. Everything else belongs to the render thread,
// except the process-wide physx_version_registry, which the main thread
// writes once before the render thread exists.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "demo/demo_settings.h"
#include "engine/tv_font.h"
#include "engine/tv_linked_list.h"
#include "engine/tv_math.h"
#include "physics/nx_physics.h"

namespace os {
class Window;
}

namespace Tarvos_nsp {
class tvCamera;
class tvGpuShader;
class tvHud;
class tvLight;
class tvMaterial;
class tvMesh;
class tvRenderTarget;
class tvRenderWindow;
class tvScene;
class tvTexture;
}  // namespace Tarvos_nsp

namespace swirl {

/// Run statistics the overlay shows, as the render thread last wrote them (copied in before each frame).
struct DemoStats {
  int32_t fps_current = 0;  ///< frames in the last one-second window
  int32_t fps_min = 0;      ///< lowest window count
  int32_t fps_avg = 0;      ///< mean window count
  int32_t fps_max = 0;      ///< highest window count
  uint32_t frames = 0;      ///< frames counted so far
  uint32_t elapsed_ms = 0;  ///< run time so far, ms
};

/// What stepping the fluid has cost since the demo was made. The render thread writes it; read it after that thread ended.
struct DemoFluidCost {
  int32_t solver_threads = 0;    ///< the solver's worker threads, the stepping thread included (0: no fluid made)
  std::string kernel_target;     ///< instruction set of the solver's passes, e.g. "AVX2"
  uint64_t steps = 0;            ///< fixed sub-steps taken
  uint64_t particle_steps = 0;   ///< live particles at each step's start, summed over the steps
  uint64_t step_ns = 0;          ///< wall time of the steps (simulate and fetch), ns
};

/// Services of the machine the demo calls; the caller wires them in before init. Each may be null:
/// no system information is recorded and the temperature reads 0 (no temperature line).
struct DemoMachine {
  void (*fill_system_info)() = nullptr;      ///< records the machine once the renderer runs
  void (*init_temperature)() = nullptr;      ///< starts the temperature source, once
  float (*read_temperature)() = nullptr;     ///< degrees C; 0 or less = no reading
  float (*to_fahrenheit)(float) = nullptr;   ///< degrees C to degrees F
};

/// What the ambient, shadow and light passes of one frame share; built anew each frame.
struct LightPassContext {
  Tarvos_nsp::tvCamera* camera = nullptr;
  Tarvos_nsp::tvVector4 ambient_color{0.2f, 0.2f, 0.2f, 1.0f};
  Tarvos_nsp::tvLinkedList* ambient_lights = nullptr;  ///< lights applied in the ambient pass (the frame leaves it null)
  Tarvos_nsp::tvLinkedList* lights = nullptr;
  Tarvos_nsp::tvRenderTarget* shadow_target = nullptr;
  Tarvos_nsp::tvTexture* shadow_texture = nullptr;
  Tarvos_nsp::tvLight* light = nullptr;                ///< the light being drawn
  Tarvos_nsp::tvVector4 light_position{0, 0, 0, 1};
  Tarvos_nsp::tvVector4 light_direction{0, 0, 0, 1};
  Tarvos_nsp::tvCamera* shadow_camera = nullptr;
  float polygon_offset_factor = 1.1f;
  float polygon_offset_units = 4.0f;
};

/// The benchmark camera's orbit angle in degrees; starts at 1.0 with the process, never reset. Render thread.
extern float orbit_angle;
/// Frames since the last temperature refresh; the render thread sets it to 10 before its loop.
extern std::atomic<int32_t> temperature_counter;

/// One particle as the physics library writes it back after each step (48 bytes, fixed layout).
struct ParticleRecord {
  float position[3];  ///< m
  float velocity[3];  ///< m/s
  float density;      ///< kg/m^3
  float lifetime;     ///< seconds left, counting down from the emitter's particle lifetime
  float normal[3];    ///< collision normal; written only when asked for (the demo never asks)
  uint32_t id;        ///< particle id
};
static_assert(sizeof(ParticleRecord) == 48, "ParticleRecord must be 48 bytes");
static_assert(offsetof(ParticleRecord, velocity) == 12 && offsetof(ParticleRecord, density) == 24 &&
                  offsetof(ParticleRecord, lifetime) == 28 && offsetof(ParticleRecord, normal) == 32 &&
                  offsetof(ParticleRecord, id) == 44,
              "ParticleRecord field offsets are fixed");

/// What a frame draws that changes over time, frozen: the live particles and the main camera's view.
struct DemoStill {
  std::vector<ParticleRecord> particles;  ///< copies of the live records
  Tarvos_nsp::tvVector3 eye, target, up;  ///< the main camera's view
};

/// Version number of the installed PhysX driver as the registry stand-in records it; 0 when absent.
/// Written once by readPhysXVersionRegistry on the main thread before the render thread starts.
extern uint32_t physx_version_registry;

/// Reads "PhysX Version" of "SOFTWARE\AGEIA Technologies" into physx_version_registry (unchanged when absent).
void readPhysXVersionRegistry();

/// The demo object.
class cDemo {
public:
  /// 1 = the fluid is paused. Main thread writes, render thread reads once per frame. Kept first.
  std::atomic<uint8_t> paused{0};
  /// State table 0..12; index 0 = scene ready, 2..6 the mouse buttons. Use setState/getState.
  std::atomic<int32_t> states[13] = {};

  /// The run as the caller describes it; filled before init, read-only afterwards.
  DemoSettings settings;
  /// Statistics the overlay shows; the caller copies them in before each frame.
  DemoStats stats;
  int32_t physx_threads = 0;  ///< fluid solver threads; 0 = one per CPU of physx_cpus
  /// CPUs the fluid solver's workers run on; empty = those of the process's main thread when the fluid is made.
  /// A program that narrows its threads' CPUs sets here the ones it was started with, before init.
  std::vector<uint32_t> physx_cpus;
  DemoFluidCost fluid_cost;   ///< see DemoFluidCost

  // --- scene (engine objects are owned by the engine unless said otherwise)
  int32_t width = 0, height = 0;                       ///< drawing area, pixels
  Tarvos_nsp::tvRenderWindow* render_window = nullptr;
  Tarvos_nsp::tvScene* scene = nullptr;                ///< "Main_Scene"
  Tarvos_nsp::tvFont font;                             ///< overlay font
  Tarvos_nsp::tvCamera* main_camera = nullptr;         ///< "Main_Camera"
  Tarvos_nsp::tvCamera* shadow_camera = nullptr;       ///< "ShadowMapCamera"
  Tarvos_nsp::tvLinkedList lights;                     ///< lights that cast shadows (tvLight*)
  Tarvos_nsp::tvRenderTarget* shadow_target = nullptr; ///< owned (engine heap): depth target "shadow_rt"
  Tarvos_nsp::tvRenderTarget* effect_target = nullptr; ///< owned (engine heap), may be null: "finalEffect"
  Tarvos_nsp::tvGpuShader* effect_shader = nullptr;    ///< may be null
  Tarvos_nsp::tvTexture* effect_normal_map = nullptr;  ///< may be null
  Tarvos_nsp::tvGpuShader* bump_shader = nullptr;      ///< may be null
  Tarvos_nsp::tvGpuShader* amb_shader = nullptr;       ///< may be null
  Tarvos_nsp::tvMaterial* box_material = nullptr;      ///< "box_mat", shared by box and sphere
  Tarvos_nsp::tvMaterial* ground_material = nullptr;   ///< "ground_mat"
  Tarvos_nsp::tvMesh* box = nullptr;
  Tarvos_nsp::tvMesh* sphere = nullptr;
  Tarvos_nsp::tvMesh* ground = nullptr;                ///< its plane is the fluid's floor
  Tarvos_nsp::tvTexture* particle_texture = nullptr;   ///< texture of the particle squares
  Tarvos_nsp::tvHud* logo_hud = nullptr;               ///< may be null
  Tarvos_nsp::tvHud* physx_logo_hud = nullptr;         ///< may be null
  Tarvos_nsp::tvHud* progress_bar_bkg = nullptr;       ///< null outside benchmark mode
  Tarvos_nsp::tvHud* progress_bar = nullptr;           ///< null outside benchmark mode
  float gpu_temperature = 0.0f;                        ///< last reading, degrees C; 0 or less = none
  char temperature_text[128] = {};                     ///< the overlay's temperature line
  int32_t first_frame = 1;                             ///< cleared by the first frame
  Tarvos_nsp::tvVector4 orbit_center{0, 0, 0, 1};      ///< point the camera orbits
  float orbit_azimuth = 0.0f, orbit_elevation = 0.0f;  ///< degrees
  int32_t rotate_last_x = 0, rotate_last_y = 0;        ///< last position seen by the rotate drag
  int32_t pan_last_x = 0, pan_last_y = 0;              ///< last position seen by the pan drag
  float zoom_step = 0.1f;
  float pan_step = 0.05f;
  int32_t msaa_samples = 0;                            ///< samples the renderer granted (read at init)
  DemoMachine machine;                                 ///< system information and temperature services

  // --- PhysX members
  uint8_t hardware_physx = 0;          ///< 1 when the SDK reported physics hardware at start-up
  int32_t requested_physx_mode = 3;    ///< 0 software only; 1 or 2 hardware; 3 hardware if present
  int32_t sdk_version[3] = {-1, -1, -1};  ///< major, minor, bugfix the SDK was asked for
  NxPhysicsSDK* physics_sdk = nullptr; ///< owned; released by shutdownPhysX
  NxScene* physx_scene = nullptr;      ///< the one scene; released by shutdownPhysX
  NxFluid* fluid = nullptr;            ///< owned by the scene; released by releasePhysXFluid
  NxFluidEmitter* fluid_emitter = nullptr;  ///< owned by the fluid
  NxActor* emitter_frame = nullptr;    ///< the box the emitter sits on (owned by the scene)
  int32_t max_particles = 1000;        ///< fluid capacity
  ParticleRecord* particles = nullptr; ///< max_particles records from the engine heap, written by each fetched step
  int32_t num_particles = 0;           ///< valid records at the front of `particles`
  float* quad_positions = nullptr;     ///< drawing arrays (engine heap), 12 floats per particle
  float* quad_colors = nullptr;        ///< 16 floats per particle
  float* quad_texcoords = nullptr;     ///< 12 floats per particle
  uint8_t quad_alloc_failed = 0;       ///< the drawing arrays could not be had; particles are not drawn
  uint8_t physx_busy = 0;              ///< a step was started and its results not yet fetched
  float last_step_ms = -1.0f;          ///< wall time of the last fluid step (simulate to fetched), ms; -1 before the first
  float particle_lifetime = 0.0f;      ///< s, the emitter's particle lifetime (for the drawing)

  // --- stability test
  char stability_text[192] = {};       ///< overlay line below the stability lines; empty = none. Render thread.
  Tarvos_nsp::tvCamera* still_camera = nullptr;  ///< camera of drawStill, made at its first call

  cDemo() = default;
  cDemo(const cDemo&) = delete;
  cDemo& operator=(const cDemo&) = delete;

  /// Builds the scene on `window` (width x height pixels): 0 = ready, 1 = failed (already reported
  /// with an error box). Render thread, once.
  int32_t init(os::Window* window, int32_t width, int32_t height);
  /// Releases the fluid, the physics SDK, the shadow target, the font, the scene and the render
  /// window. Render thread, once, after a successful init. The effect target stays (see freeEffectTarget).
  void terminate();
  /// Frees the "finalEffect" target, which terminate leaves; call at process end on the render thread.
  void freeEffectTarget();
  /// Draws one frame; `dt` in seconds. Does nothing until the scene is ready. Render thread.
  void frame(float dt);

  /// Stores `value` at `index` when index <= 12 (unsigned); returns `index`. Any thread.
  uint32_t setState(uint32_t index, int32_t value);
  /// The value at `index`, or 0 when index > 12 (unsigned). Any thread.
  int32_t getState(uint32_t index) const;

  /// Viewport, projection and view of the main camera back to the start; orbit 45 deg round, 10 deg up.
  void resetCamera();
  /// Puts the camera at its current distance from `center`, seen from `elevation`, `azimuth` (degrees).
  void placeOrbitCamera(const Tarvos_nsp::tvVector4& center, float elevation, float azimuth);
  /// Starts a rotate drag at mouse position (x, y).
  void beginDrag(int32_t x, int32_t y);
  /// Continues a rotate drag to (x, y): 0.1 deg per pixel, elevation within [-80, 80].
  void drag(int32_t x, int32_t y);
  /// Continues a pan drag to (x, y); the orbit centre follows the camera.
  void dragPan(int32_t x, int32_t y);
  /// Rotates by the mouse movement to (x, y) since the last rotate position.
  void rotateCamera(int32_t x, int32_t y);
  /// Strafes the camera by (-dx, dy) pan steps.
  void panCamera(int32_t dx, int32_t dy);
  /// Moves along the view by scale x (-direction) x zoom_step; towards the target refused within 10 of the origin.
  void zoomCamera(float scale, int32_t direction);

  /// The frame's pass context: main camera, black ambient, the shadow-casting lights, the shadow target.
  LightPassContext lightPassContext() const;
  /// Makes `light` the context's current light (its position and direction).
  static void setPassLight(LightPassContext& context, Tarvos_nsp::tvLight* light);
  /// The scene in ambient light only, with depth (pass 2). Null context: nothing.
  void ambientPass(float dt, LightPassContext* context);
  /// Depth of the scene from the context's light into the shadow target. Null context: nothing.
  void shadowPass(float dt, LightPassContext* context);
  /// The context's light added where the ambient pass left depth, with shadow lookup. Null context: nothing.
  void lightPass(float dt, LightPassContext* context);
  /// Ends drawing into the effect target and draws it to the window through the effect shader.
  void postEffect();
  /// The overlay's text lines for the current mode (and the temperature refresh of a stability test).
  void drawOverlay();
  /// Advances the progress bar by one frame of `dt` seconds (benchmark mode only).
  void growProgressBar(float dt);
  /// Refreshes the temperature line as one stability-test frame does (every 21st frame).
  void updateTemperatureLine();

  /// Starts the physics SDK at major.minor.bugfix (any -1: 2.8.1) in `mode` (see requested_physx_mode);
  /// true when it runs. Does nothing and returns true while an SDK exists. Render thread.
  bool startPhysX(int32_t major, int32_t minor, int32_t bugfix, int32_t mode);
  /// Creates the scene (gravity -14.8 y, default material, 0.02 s fixed steps, at most 2 per frame),
  /// hardware first when asked for and present, falling back to software; null on failure.
  NxScene* createPhysXScene();
  /// Releases the scene (after fetching any pending step) and the SDK; always true.
  bool shutdownPhysX();

  /// Creates the fluid of `capacity` particles with its record array (normals only with `want_normals`);
  /// null on failure (logged).
  NxFluid* createPhysXFluid(int32_t capacity, bool want_normals);
  /// Static plane actor where `ground_mesh` lies; null without a mesh or on failure.
  NxActor* createPlaneActor(Tarvos_nsp::tvMesh* ground_mesh);
  /// Sphere resting on `position` (its centre one radius above); dynamic with `density` > 0, else static.
  NxActor* createSphereActor(const Tarvos_nsp::tvVector3& position, float radius, float density);
  /// Box of full extents `size` centred on `position`; made kinematic when it has a body.
  NxActor* createBoxActor(const Tarvos_nsp::tvVector3& position, const Tarvos_nsp::tvVector3& size, float density);
  /// Emitter on `frame`'s first shape pouring particles of `lifetime` seconds; null on failure
  /// (logged unless fluid or frame is missing).
  NxFluidEmitter* createPhysXEmitter(NxFluid* fluid_to_feed, float lifetime, NxActor* frame);
  /// Releases `fluid_to_release` with its emitter, the record array and the drawing arrays; null does nothing.
  void releasePhysXFluid(NxFluid* fluid_to_release);

  /// Empties the fluid for another run: a new fluid of the same capacity fed by a new emitter on the
  /// same box. False (logged) without a fluid or when the library refuses; the fluid is then gone.
  bool restartFluid();
  /// Advances the fluid by `dt` seconds and waits for the step (no step while one is open or without a scene).
  void stepPhysX(float dt);
  /// Completes an open step: the records and num_particles are then current.
  void fetchPhysXResults();
  /// Draws the live particles as camera-facing squares of `size` in one call (allocating the
  /// drawing arrays on first use). Render thread.
  void drawParticles(float size);
  /// Copies the live particles and the main camera's view into `still`. Render thread.
  void captureStill(DemoStill& still) const;
  /// Draws `still` into `target` (a colour target with depth at the window's size) as a frame draws
  /// the scene, without stepping the fluid, the post effect or the overlay, with no time passing.
  /// Drawing is directed to the window afterwards. Render thread, after init.
  void drawStill(const DemoStill& still, Tarvos_nsp::tvRenderTarget* target);
  /// Writes the squares of the live particles into the drawing arrays for view direction `view`;
  /// false (nothing written) when the arrays are missing. The CPU half of drawParticles.
  bool buildParticleQuads(const Tarvos_nsp::tvVector3& view, float size);

private:
  void drawParticlesSeenAlong(const Tarvos_nsp::tvVector3& view, float size);
  int32_t fail(bool shut_physx_down, const char* format, ...) __attribute__((format(printf, 3, 4)));
  Tarvos_nsp::tvGpuShader* loadShader(const char* name, const char* vp, const char* fp, bool tangent,
                                      const char* const* samplers, bool& failed);
  void createMainCamera();
  Tarvos_nsp::tvMaterial* makeMaterial(const char* name, const char* diffuse, const char* normal);
  void setupMesh(Tarvos_nsp::tvMesh* mesh, Tarvos_nsp::tvMaterial* material, bool texcoord1);
  Tarvos_nsp::tvMesh* createGround();
  Tarvos_nsp::tvMesh* createSphere();
  Tarvos_nsp::tvMesh* createBox();
  void createLogos();
  void createProgressBar();
};

}  // namespace swirl
