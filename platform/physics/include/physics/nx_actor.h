#pragma once
// Rigid actors, their shapes and surface materials.
//
// An actor is static (no body), dynamic (a body moved by gravity and
// contacts) or kinematic (a body with NX_BF_KINEMATIC: moved only by the
// user, pushing dynamic bodies and fluid particles but never pushed itself).
// Shapes are planes, spheres and boxes, each placed in its actor's frame by a
// local pose. Objects are created and released by their NxScene; every
// method is for the thread that drives the scene.

#include <cstdint>
#include <vector>

#include "physics/nx_math.h"

class NxActor;
class NxScene;

/// Kinds of shape.
enum NxShapeType : NxU32 { NX_SHAPE_PLANE = 0, NX_SHAPE_SPHERE = 1, NX_SHAPE_BOX = 2 };

/// How two touching materials' coefficients combine (the larger mode of the two wins).
enum NxCombineMode : NxU32 { NX_CM_AVERAGE = 0, NX_CM_MIN = 1, NX_CM_MULTIPLY = 2, NX_CM_MAX = 3 };

/// Body flags (bit set).
enum NxBodyFlag : NxU32 {
  NX_BF_DISABLE_GRAVITY = 1,  ///< gravity does not act on the body
  NX_BF_KINEMATIC = 128,      ///< moved only by the user (setGlobalPose / moveGlobalPose); infinite mass in contacts
};

/// Surface material of shapes: friction and restitution.
struct NxMaterialDesc {
  NxReal dynamicFriction = 0.5f;       ///< Coulomb coefficient while sliding, >= 0; default 0.5
  NxReal staticFriction = 0.5f;        ///< coefficient that holds a resting contact, >= 0; default 0.5
  NxReal restitution = 0.0f;           ///< bounce, 0 (none) .. 1 (elastic); default 0
  NxCombineMode frictionCombineMode = NX_CM_AVERAGE;     ///< default average
  NxCombineMode restitutionCombineMode = NX_CM_AVERAGE;  ///< default average
  NxU32 flags = 0;                     ///< none defined; must be 0
  /// Restores the defaults above.
  void setToDefault() { *this = NxMaterialDesc(); }
  /// True when every coefficient is finite, frictions >= 0 and restitution in [0, 1].
  bool isValid() const;
};

/// A material of a scene, addressed by its index (0 is the scene's default material).
class NxMaterial {
public:
  /// Copies every field of `desc` into the material (an invalid desc changes nothing).
  virtual void loadFromDesc(const NxMaterialDesc& desc) = 0;
  /// Copies the material's fields into `desc`.
  virtual void saveToDesc(NxMaterialDesc& desc) const = 0;
  /// Index of this material in its scene.
  virtual NxU16 getMaterialIndex() const = 0;
  virtual NxReal getRestitution() const = 0;
  virtual NxReal getDynamicFriction() const = 0;
  virtual NxReal getStaticFriction() const = 0;

protected:
  virtual ~NxMaterial() = default;
};

/// Fields common to every shape descriptor.
struct NxShapeDesc {
  NxMat34 localPose;         ///< shape's pose in its actor's frame; identity by default
  NxU16 materialIndex = 0;   ///< scene material; default 0
  NxReal skinWidth = -1.0f;  ///< m, contact tolerance; -1 (default) takes the SDK's NX_SKIN_WIDTH
  const char* name = nullptr;  ///< optional, not copied
  void* userData = nullptr;    ///< for the user

  /// Which kind of descriptor this is.
  NxShapeType getType() const { return type_; }
  /// True when the fields (and the kind's own fields) are usable.
  bool isValid() const;

protected:
  explicit NxShapeDesc(NxShapeType t) : type_(t) {}
  NxShapeType type_;
};

/// Infinite plane: the points x of the actor frame with dot(normal, x) = d; the solid side is behind the normal.
struct NxPlaneShapeDesc : NxShapeDesc {
  NxVec3 normal{0, 1, 0};  ///< unit normal; default +y
  NxReal d = 0.0f;         ///< m, distance of the plane from the frame origin along the normal; default 0
  NxPlaneShapeDesc() : NxShapeDesc(NX_SHAPE_PLANE) {}
  /// Restores the defaults.
  void setToDefault() { *this = NxPlaneShapeDesc(); }
  /// True when the normal is finite and not zero (it is normalised on use) and d is finite.
  bool isValid() const;
};

/// Sphere centred on the shape's local pose.
struct NxSphereShapeDesc : NxShapeDesc {
  NxReal radius = 1.0f;  ///< m, > 0; default 1
  NxSphereShapeDesc() : NxShapeDesc(NX_SHAPE_SPHERE) {}
  /// Restores the defaults.
  void setToDefault() { *this = NxSphereShapeDesc(); }
  /// True when the radius is finite and > 0.
  bool isValid() const;
};

/// Box centred on the shape's local pose.
struct NxBoxShapeDesc : NxShapeDesc {
  NxVec3 dimensions{1, 1, 1};  ///< m, half-extents along the local axes, each > 0; default (1, 1, 1)
  NxBoxShapeDesc() : NxShapeDesc(NX_SHAPE_BOX) {}
  /// Restores the defaults.
  void setToDefault() { *this = NxBoxShapeDesc(); }
  /// True when every half-extent is finite and > 0.
  bool isValid() const;
};

/// What makes an actor dynamic: its mass properties, start velocities and sleep behaviour.
struct NxBodyDesc {
  NxReal mass = 0.0f;               ///< kg; used when the actor's density is 0; default 0
  NxVec3 linearVelocity;            ///< m/s at creation; default 0
  NxVec3 angularVelocity;           ///< rad/s at creation, world frame; default 0
  NxReal linearDamping = 0.0f;      ///< 1/s, velocity lost per second as a fraction; default 0
  NxReal angularDamping = 0.05f;    ///< 1/s; default 0.05
  NxReal maxAngularVelocity = -1.0f;  ///< rad/s cap; -1 (default) = 7 rad/s
  NxReal sleepLinearVelocity = -1.0f; ///< m/s below which the body may sleep; -1 (default) = sqrt of NX_DEFAULT_SLEEP_LIN_VEL_SQUARED
  NxReal sleepAngularVelocity = -1.0f; ///< rad/s; -1 (default) = sqrt of NX_DEFAULT_SLEEP_ANG_VEL_SQUARED
  NxU32 solverIterationCount = 4;   ///< contact solver passes per sub-step, 1..255; default 4
  NxU32 flags = 0;                  ///< NxBodyFlag bits; default none
  /// Restores the defaults.
  void setToDefault() { *this = NxBodyDesc(); }
  /// True when the numbers are finite and in range.
  bool isValid() const;
};

/// An actor: a pose, one or more shapes, and optionally a body.
struct NxActorDesc {
  NxMat34 globalPose;                        ///< actor frame in the world; identity by default
  std::vector<const NxShapeDesc*> shapes;    ///< at least one; read at creation, not kept
  const NxBodyDesc* body = nullptr;          ///< null (default) = static actor; read at creation, not kept
  NxReal density = 0.0f;                     ///< kg/m^3; > 0: the mass comes from density × shape volume; default 0
  const char* name = nullptr;                ///< optional, not copied
  void* userData = nullptr;                  ///< for the user
  /// Restores the defaults.
  void setToDefault() { *this = NxActorDesc(); }
  /// True when there is at least one valid shape, and for a body: a valid body, mass from
  /// density > 0 or body mass > 0, and no plane shape (planes are static only).
  bool isValid() const;
};

class NxPlaneShape;
class NxSphereShape;
class NxBoxShape;

/// A shape attached to an actor.
class NxShape {
public:
  /// Kind of the shape.
  virtual NxShapeType getType() const = 0;
  /// The owning actor.
  virtual NxActor& getActor() const = 0;
  /// Pose in the actor's frame.
  virtual NxMat34 getLocalPose() const = 0;
  /// Pose in the world (actor pose × local pose).
  virtual NxMat34 getGlobalPose() const = 0;
  /// Material index.
  virtual NxU16 getMaterial() const = 0;
  /// Contact tolerance, m.
  virtual NxReal getSkinWidth() const = 0;
  /// This shape as a plane, or null.
  virtual NxPlaneShape* isPlane() { return nullptr; }
  /// This shape as a sphere, or null.
  virtual NxSphereShape* isSphere() { return nullptr; }
  /// This shape as a box, or null.
  virtual NxBoxShape* isBox() { return nullptr; }
  const char* name = nullptr;  ///< from the descriptor
  void* userData = nullptr;    ///< for the user

protected:
  virtual ~NxShape() = default;
};

/// Plane shape.
class NxPlaneShape : public NxShape {
public:
  /// Plane in world space: dot(normal, x) = d, normal of unit length.
  virtual void getWorldPlane(NxVec3& normal, NxReal& d) const = 0;
};

/// Sphere shape.
class NxSphereShape : public NxShape {
public:
  /// Radius, m.
  virtual NxReal getRadius() const = 0;
};

/// Box shape.
class NxBoxShape : public NxShape {
public:
  /// Half-extents, m.
  virtual NxVec3 getDimensions() const = 0;
};

/// A rigid actor of a scene.
class NxActor {
public:
  /// The scene that owns the actor.
  virtual NxScene& getScene() const = 0;
  /// Number of shapes.
  virtual NxU32 getNbShapes() const = 0;
  /// The shapes, in descriptor order (entry 0 is the first).
  virtual NxShape* const* getShapes() const = 0;
  /// True for actors with a body (dynamic or kinematic).
  virtual bool isDynamic() const = 0;
  /// Sets body flags (NxBodyFlag); no effect on static actors. Raising NX_BF_KINEMATIC stops the body where it is.
  virtual void raiseBodyFlag(NxU32 flag) = 0;
  /// Clears body flags; clearing NX_BF_KINEMATIC hands the body back to gravity and contacts.
  virtual void clearBodyFlag(NxU32 flag) = 0;
  /// True when all bits of `flag` are set.
  virtual bool readBodyFlag(NxU32 flag) const = 0;

  /// Pose of the actor frame in the world.
  virtual NxMat34 getGlobalPose() const = 0;
  virtual NxVec3 getGlobalPosition() const = 0;
  virtual NxMat33 getGlobalOrientation() const = 0;
  /// Teleports the actor (bodies keep their velocities and wake up).
  virtual void setGlobalPose(const NxMat34& pose) = 0;
  virtual void setGlobalPosition(const NxVec3& position) = 0;
  /// Kinematic actors: reaches `pose` at the end of the next sub-step, moving with the velocity that takes it
  /// there (particles and bodies feel that velocity). Other actors: ignored.
  virtual void moveGlobalPose(const NxMat34& pose) = 0;
  virtual void moveGlobalPosition(const NxVec3& position) = 0;

  /// Velocity of the centre of mass, m/s (0 for static actors).
  virtual NxVec3 getLinearVelocity() const = 0;
  /// Angular velocity, rad/s, world frame.
  virtual NxVec3 getAngularVelocity() const = 0;
  /// Sets the velocity of a dynamic body and wakes it; ignored for static and kinematic actors.
  virtual void setLinearVelocity(const NxVec3& v) = 0;
  virtual void setAngularVelocity(const NxVec3& w) = 0;
  /// Velocity of the body's material at world point `p`, m/s.
  virtual NxVec3 getPointVelocity(const NxVec3& p) const = 0;
  /// Mass, kg (0 for static actors).
  virtual NxReal getMass() const = 0;
  /// Centre of mass in the world.
  virtual NxVec3 getCMassGlobalPosition() const = 0;

  /// True while the body sleeps (static actors: always false).
  virtual bool isSleeping() const = 0;
  /// Wakes a sleeping body.
  virtual void wakeUp() = 0;
  /// Puts a dynamic body to sleep at once (velocities become 0).
  virtual void putToSleep() = 0;

  const char* name = nullptr;  ///< from the descriptor
  void* userData = nullptr;    ///< for the user

protected:
  virtual ~NxActor() = default;
};
