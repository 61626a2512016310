#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <deque>
#include <vector>

#include "fbx/FbxDocumentBuilder.h"
#include "fbx/FbxObject.h"
#include "fbx/FbxVector.h"
#include "fbx/FbxMatrix.h"
#include "fbx/FbxRecord.h"
#include "fbx/FbxRecordWriter.h"
#include "foundation/Types.h"

namespace VELMORA {

class FbxScene;
class FbxAnimCurve;
class FbxAnimCurveNode;
class FbxAnimStack;
class FbxGeometryBase;
class FbxNode;

// Replaces non-finite numbers by 0 on their way into a document and counts
// them: no NaN or infinity ever reaches a file.
class FbxSanitizer {
public:
    double operator()(double value);
    float operator()(float value);
    u64 Replaced() const { return replaced_; }

private:
    u64 replaced_ = 0;
};

struct FbxConnectionEntry {
    u64 order; // the scene's connection order; objects the writer adds come last
    u64 source;
    u64 destination;
    // The destination's property (a name that lives as long as the scene);
    // null for object-to-object connections.
    const char* property;
    // Place among the gathered entries: ties of `order` keep it.
    u32 sequence;
    // The property is a curve node's channel: files spell it "d|" + name.
    bool channel;
};

// State of one document build: which objects are written, their ids, the
// connections gathered so far and the sanitizer.
class FbxBuildContext {
public:
    FbxBuildContext(const FbxScene& scene, const FbxWriteOptions& options);

    const FbxScene& scene;
    const FbxWriteOptions options;
    FbxSanitizer clean;

    // Whether an object gets a record: everything in the scene except the
    // root node, curves without keys, curve nodes left with no curve and the
    // kinds the options leave out.
    bool IsWritten(const FbxObject* object) const;
    // File id: 0 for the scene's root node.
    u64 FileId(const FbxObject* object) const;
    // Ids for objects the writer adds (videos, the bind pose): above every
    // id of the scene.
    u64 NewId() { return nextId_++; }

    // Records a connection when both ends are in the file (the root node
    // counts as in the file).
    void Connect(u64 order, const FbxObject* source, const FbxObject* destination, const char* property = nullptr,
                 bool channel = false);
    void ConnectAdded(u64 source, u64 destination);
    // In blocks: large scenes gather millions, which one growing array would
    // hold twice while it moves.
    std::deque<FbxConnectionEntry>& Connections() { return connections_; }

    // A stack's span: the one set on it, else from the first to the last key
    // of its written curves, else 0 to 0.
    void StackSpan(const FbxAnimStack* stack, i64& start, i64& stop) const;

    // The mesh whose blend shape holds `shape`; null when none does.
    const FbxObject* ShapeBase(const FbxObject* shape) const;
    // Whether the rest points of a sparse shape are exactly the control
    // points of `base` (then only its moved points can differ). Decided once
    // per pair.
    bool RestIsBase(const std::vector<FbxVector4>* rest, const FbxGeometryBase* base);
    // The geometry a skin is attached to (the first); null when none.
    const FbxObject* SkinGeometry(const FbxObject* skin) const;
    // The value a curve's channel has without keys.
    double CurveDefault(const FbxObject* curve) const;
    // The skin holding a cluster (the first); null when none.
    const FbxObject* ClusterSkin(const FbxObject* cluster) const;

    // Cluster entries naming no control point of the skinned mesh are left
    // out (a reader aborts on them) and counted here.
    u64 droppedClusterEntries = 0;

private:
    // Objects mapped to a value, filled once and then only read: a sorted
    // array, a fraction of a hash map's size for the millions of objects of
    // a large scene. Of two entries for one object the first counts.
    template <typename V>
    class ObjectTable {
    public:
        void Add(const FbxObject* object, V value) { entries_.push_back({object, value}); }
        void Finish()
        {
            std::stable_sort(entries_.begin(), entries_.end(),
                             [](const Entry& a, const Entry& b) { return std::less<>()(a.object, b.object); });
            entries_.erase(std::unique(entries_.begin(), entries_.end(),
                                       [](const Entry& a, const Entry& b) { return a.object == b.object; }),
                           entries_.end());
            entries_.shrink_to_fit();
        }
        // The object's value, `none` when it has no entry.
        V Get(const FbxObject* object, V none) const
        {
            const auto found = std::lower_bound(entries_.begin(), entries_.end(), object, [](const Entry& e, const FbxObject* o) {
                return std::less<>()(e.object, o);
            });
            return found != entries_.end() && found->object == object ? found->value : none;
        }

    private:
        struct Entry {
            const FbxObject* object;
            V value;
        };
        std::vector<Entry> entries_;
    };

    void DecideWrittenObjects();
    bool IsOptedOut(const FbxObject* object) const;
    void MarkWritten(const FbxObject* object);

    // By object id: the scene numbers its objects from 1 up.
    std::vector<bool> written_;
    ObjectTable<const FbxObject*> shapeBase_;
    ObjectTable<const FbxObject*> skinGeometry_;
    ObjectTable<const FbxObject*> clusterSkin_;
    ObjectTable<double> curveDefault_;
    std::deque<FbxConnectionEntry> connections_;
    std::map<std::pair<const void*, const void*>, bool> restIsBase_;
    u64 addedOrder_ = 0;
    u64 nextId_;
};

// Record makers, one file per object family.
FbxRecord FbxPropertyRecord(const FbxPropertyData& data, FbxSanitizer& clean);
FbxRecord FbxPRecord(const char* name, const char* typeName, const char* label, const char* flags);
// A "P" record with the type name, label and flags of `type`; values follow.
FbxRecord FbxPRecord(const char* name, FbxPropertyType type);
// True when a property goes into its object's Properties70: set, animated
// or connected.
bool FbxPropertyIsWritten(const FbxPropertyData& data);
// Adds a record for each written property of `object`, in declaration order.
void FbxAddWrittenProperties(FbxRecord& properties, const FbxObject& object, FbxSanitizer& clean);

void FbxAddHeaderRecords(FbxBuildContext& context, const std::string& documentName, FbxRecord& document);
FbxRecord FbxGlobalSettingsRecord(FbxBuildContext& context);
FbxRecord FbxDocumentsRecord(FbxBuildContext& context);
FbxRecord FbxTakesRecord(FbxBuildContext& context);

struct FbxObjectTypeCount {
    std::string type;
    int count;
};
FbxRecord FbxDefinitionsRecord(const std::vector<FbxObjectTypeCount>& counts, bool anyPhong);

FbxRecord FbxModelRecord(FbxBuildContext& context, const FbxObject& node);
FbxRecord FbxNodeAttributeRecord(FbxBuildContext& context, const FbxObject& attribute);
FbxRecord FbxMeshRecord(FbxBuildContext& context, const FbxObject& mesh);
FbxRecord FbxShapeRecord(FbxBuildContext& context, const FbxObject& shape);
FbxRecord FbxMaterialRecord(FbxBuildContext& context, const FbxObject& material);
// The video holding a texture's file name, which the writer adds with the
// id `videoId`, and the texture itself (connected to that video).
FbxRecord FbxVideoRecord(FbxBuildContext& context, const FbxObject& texture, u64 videoId);
FbxRecord FbxTextureRecord(FbxBuildContext& context, const FbxObject& texture, u64 videoId);
FbxRecord FbxDeformerRecord(FbxBuildContext& context, const FbxObject& deformer);

// One bind pose for every skinned mesh: the nodes it lists, none when
// nothing is skinned.
struct FbxBindPoseEntry {
    const FbxNode* node;
    const FbxAMatrix* matrix; // held by the skin's cluster
};
std::vector<FbxBindPoseEntry> FbxBindPoseEntries(FbxBuildContext& context);
void FbxWriteBindPose(FbxBuildContext& context, const std::vector<FbxBindPoseEntry>& entries, u64 id,
                      FbxRecordWriter& writer);
FbxRecord FbxAnimationRecord(FbxBuildContext& context, const FbxObject& object);

// Gathers every connection between written objects, then writes them in
// the scene's connection order (the writer's own additions last).
void FbxWriteConnections(FbxBuildContext& context, FbxRecordWriter& writer);

} // namespace VELMORA
