#pragma once

#include <memory>

#include <LinearMath/btVector3.h>

#include "config/BulletPhysicsSettings.h"
#include "config/GlobalSettings.h"
#include "foundation/Array.h"
#include "foundation/String.h"
#include "foundation/Types.h"
#include "model/records/BoneChainSums.h"
#include "model/records/MeshGroupResult.h"
#include "model/records/VertexSkin.h"

namespace VELMORA {

class FbxNode;
class MMDBone;
class MMDDisplayFrame;
class MMDIK;
class MMDJoint;
class MMDMaterial;
class MMDMorph;
class MMDRigidBody;
class MMDTexture;
class PhysicsWorld;
class TextureStore;
class XMLConfig;

struct TexCoord {
    f32 u = 0;
    f32 v = 0;
};

// The loaded character model.
//
// Coordinates are held with z mirrored against the PMD and PMX files:
// positions, normals, SDEF vectors and vertex-morph offsets as (x, y, -z)
// (FlipZ keeps a zero z as it is), the first two indices of every triangle
// swapped, rotations with x and y negated. Texture coordinates are held as
// read. Every reader applies this while reading, so nothing else converts.
//
// Records are owned by the model through shared references and point back
// to it with a plain pointer; a record may sit in several lists at once
// (bones and sortedBones, rigidBodies and dynamicRigidBodies, ...). Records
// never hold shared references to each other or to the model, so Clear
// frees everything.
class MMDModel {
public:
    MMDModel();
    ~MMDModel();
    MMDModel(const MMDModel&) = delete;
    MMDModel& operator=(const MMDModel&) = delete;

    // Releases every record and array; the settings copies stay.
    void Clear();

    void SetFilePath(const StringW& path) { filePath = path; }
    void SetFolderPath(const StringW& path) { folderPath = path; }
    void SetName(const StringW& name) { modelNameJp = name; }
    void SetNameEn(const StringW& name) { modelNameEn = name; }
    void SetComment(const StringW& text) { commentJp = text; }
    void SetCommentEn(const StringW& text) { commentEn = text; }
    void SetTextureStore(std::shared_ptr<TextureStore> store) { textureStore = std::move(store); }
    void SetRootBone(std::shared_ptr<MMDBone> bone) { rootBone = std::move(bone); }
    void SetPhysicsWorld(std::shared_ptr<PhysicsWorld> world) { physicsWorld = std::move(world); }
    void SetSettings(const GlobalSettings& s) { settings = s; }

    // Lookups: the first match in the order each names, or empty.
    std::shared_ptr<MMDBone> FindBoneByIndex(i32 index) const;
    std::shared_ptr<MMDBone> FindBoneByNode(const FbxNode* node) const;
    std::shared_ptr<MMDBone> FindBoneByName(const StringW& name) const;
    std::shared_ptr<MMDBone> FindBone(const StringW& name, u8 allowPrefix) const;
    std::shared_ptr<MMDMorph> FindMorph(const StringW& name, u8 allowPrefix) const;
    std::shared_ptr<MMDBone> FindSortedBoneByName(const StringW& name) const;
    std::shared_ptr<MMDBone> FindSortedBoneByNames(const StringW& first, const StringW& second) const;
    std::shared_ptr<MMDBone> FindSortedHandBoneByName(i32 handType, const StringW& name) const;

    // The last step of an import: derives per-index and per-vertex data and
    // prepares the model for the exporters. Reads the configuration it is
    // given, not the model's copy of the settings. Built by the preparation
    // library, which runs it after the readers (see prepare/ModelImport.h);
    // the readers themselves only mark a whole read with `readWhole`.
    void PostLoad(const XMLConfig& config);

    // Once per frame, after the morph weights are set and before the bone
    // update: group weights, then bone morphs into the bone-morph slots.
    void UpdateMorphs();

    // Every bone of `bones`, in file order, whose parent is `bone`.
    void GetChildBones(const MMDBone* bone, Array<std::shared_ptr<MMDBone>>& out) const;
    // Walks up from `bone` (itself included) looking for `ancestor`.
    bool IsAncestorBone(const MMDBone* ancestor, const MMDBone* bone) const;
    // Rebuilds dynamicRigidBodies: the simulated bodies with a bone that are
    // not freeze-listed, bodies on bones nearer the root first.
    void CollectDynamicRigidBodies();

    // The frame update (ModelFrameUpdate.cpp). A frame is: pose the bones
    // (motion, morphs, ComposeMotion), UpdateBones, step the world,
    // UpdatePhysics.
    //
    // Rebuilds every body and joint in the world from the current settings
    // and poses the bones at rest; before each motion. The model's copy of
    // the scales takes the configuration's effective ones first.
    void SetupPhysics(const XMLConfig& config);
    // The bone passes with IK, then the bodies' pre-step work.
    void UpdateBones();
    // The bodies' post-step work over `dt` seconds (none for dt <= 0 or
    // with physics off), then the PMX after-physics bone pass.
    void UpdatePhysics(f32 dt);
    // First warm-up step, after the start frame was posed: that pose
    // becomes every bone's warm-up target and the model starts from rest.
    void BeginWarmUp();
    // The warm-up: animAwakeWaitingTime x 30 frames blending from rest to
    // the target, so the bodies settle into the start pose.
    void WarmUpPhysics(const XMLConfig& config);

    GlobalSettings settings;
    BulletPhysicsSettings physicsSettings;
    StringW filePath;
    StringW folderPath;
    u32 fileType = 0; // 0 empty, 1 PMD, 2 PMX
    f32 fileVersion = 0;
    // PMX header bytes: text encoding, additional UV count, vertex, texture,
    // material, bone, morph and rigid-body index sizes; 0 for PMD.
    u8 pmxGlobals[8] = {};
    StringW modelNameJp;
    StringW modelNameEn;
    StringW commentJp;
    StringW commentEn;
    u8 ikEnabled = 0;
    u8 pmdAfterIKPass = 0;
    u8 pmxAfterPhysicsPass = 0;
    i32 ikLoopMinIterations = 0;
    u8 physicsEnabled = 0;
    // Set when a reader got through every section (also when it rejected an
    // IK chain or a rigid body): the model is whole and the post-load pass runs.
    u8 readWhole = 0;
    u64 changeCounter = 0;
    // Each bone's sum of change counters along its chain (GetUpdateCount).
    BoneChainSums chainSums;
    // Grows whenever a bone's ikHandled or movedByIK may have changed.
    u64 ikStateSerial = 1;

    Array<btVector3> positions;
    Array<btVector3> normals;
    Array<btVector3> tangents;
    Array<btVector3> binormals;
    Array<TexCoord> uvs;
    Array<btVector4> additionalUVs[4];
    Array<VertexSkin> vertexSkins;
    Array<u32> indices;
    Array<i32> materialOfIndex;
    Array<MeshGroupResult> meshGroupResults;

    Array<std::shared_ptr<MMDMaterial>> materials;
    Array<std::shared_ptr<MMDBone>> bones;
    Array<std::shared_ptr<MMDBone>> sortedBones;
    Array<std::shared_ptr<MMDIK>> iks;
    Array<std::shared_ptr<MMDMorph>> morphs;
    Array<std::shared_ptr<MMDDisplayFrame>> displayFrames;
    Array<std::shared_ptr<MMDRigidBody>> rigidBodies;
    Array<std::shared_ptr<MMDRigidBody>> dynamicRigidBodies;
    Array<std::shared_ptr<MMDJoint>> joints;
    Array<std::shared_ptr<MMDTexture>> textures;
    Array<std::shared_ptr<MMDTexture>> toonTextures;
    std::shared_ptr<TextureStore> textureStore;
    std::shared_ptr<MMDBone> rootBone;
    std::shared_ptr<MMDBone> charBone;
    std::shared_ptr<MMDBone> rightThumb0MBone;
    std::shared_ptr<MMDBone> leftThumb0MBone;
    std::shared_ptr<MMDMorph> baseMorph;
    btVector3 boundingBoxMin{0, 0, 0};
    btVector3 boundingBoxMax{0, 0, 0};
    btVector3 boundingBoxSize{0, 0, 0};
    std::shared_ptr<PhysicsWorld> physicsWorld;
};

} // namespace VELMORA
