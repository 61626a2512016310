#pragma once

#include "config/BulletPhysicsSettings.h"
#include "config/ConfigItems.h"
#include "config/GlobalSettings.h"
#include "config/XMLReader.h"
#include "foundation/Array.h"
#include "foundation/String.h"

namespace VELMORA {

// The effective configuration of a run: the two settings records, the six
// name-based rule lists and the two paths. Built by Load calls and by
// merging configurations loaded from later files; the entry validates it.
class XMLConfig {
public:
    StringW fileName;
    StringW outputPath;
    GlobalSettings globalSettings;
    BulletPhysicsSettings bulletPhysics;
    Array<Rename> renameList;
    Array<Rename> morphRenameList;
    Array<NameEntry> splitMeshBoneList;     // name, extend
    Array<EdgeStretchEntry> edgeStretchList;
    Array<NameEntry> freezeRigidBodyList;   // boneName, recursively
    Array<NameEntry> freezeMotionList;      // boneName, recursively
    // Values the files gave that count as unset, in file order; Merge
    // carries them over, ReportUnsetValues names them.
    Array<UnsetValueNote> unsetValues;

    // Reads one file into this configuration: values found replace the
    // current ones, items found are appended. False only when the file
    // cannot be opened or read whole (an empty file); a document that is not
    // a configuration changes nothing but `fileName` and gives true.
    bool Load(const StringW& path);

    // Later file wins key by key (this record is validated first); the
    // other's items follow this configuration's. The paths are kept.
    void Merge(const XMLConfig& other);

    // One warning per value a file gave that counts as unset, naming the
    // key, the value given and the value this configuration holds; run
    // after validation, it then names the value the run uses. Clears the
    // notes.
    void ReportUnsetValues();

    // Appends every bone rename to the morph renames.
    void AppendRenamesToMorphRenames();

    // Logs the whole configuration; empty lists log nothing.
    void Print() const;

    // The walk of Load, for a reader over the document.
    void ParseDocument(XMLReader& reader);
    // Each takes the reader standing on an element's start tag: false
    // without consuming anything when the element is not theirs, false when
    // the document ends inside it, true at its end tag.
    bool ParseRoot(XMLReader& reader);
    bool ParseRenameList(XMLReader& reader);
    bool ParseMorphRenameList(XMLReader& reader);
    bool ParseSplitMeshBoneList(XMLReader& reader);
    bool ParseEdgeStretchList(XMLReader& reader);
    bool ParseFreezeRigidBodyList(XMLReader& reader);
    bool ParseFreezeMotionList(XMLReader& reader);
};

} // namespace VELMORA
