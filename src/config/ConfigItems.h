#pragma once

#include "config/XMLReader.h"
#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

// The items of the configuration's name-based rule lists. Each reader takes
// the reader standing on the item's start tag, fills the children it knows
// (any order, later wins, unknown ones skipped) and returns true at the
// item's end tag, false when the document ends inside the item.

// A name replacement of `renameList` and `morphRenameList`.
struct Rename {
    StringW from;
    StringA to; // the element's UTF-8 bytes, kept as written

    bool Parse(XMLReader& reader);
};

// A name with one integer. `SplitMeshBone` items name them `name` and
// `extend` (preset 0); `FreezeRigidBody` and `FreezeMotion` items name them
// `boneName` and `recursively` (preset -1). The accessors give the files'
// names to the code that uses one kind or the other.
struct NameEntry {
    StringW name;
    i32 value = 0;

    static NameEntry SplitMeshBone() { return NameEntry{StringW(), 0}; }
    static NameEntry FreezeBone() { return NameEntry{StringW(), -1}; }

    const StringW& boneName() const { return name; }
    i32 extend() const { return value; }
    i32 recursively() const { return value; }

    bool ParseSplitMeshBone(XMLReader& reader);
    bool ParseFreezeBone(XMLReader& reader);

    void PrintSplitMeshBone() const;
    void PrintFreezeRigidBody() const;
    void PrintFreezeMotion() const;
};

// One side of an `EdgeStretch` item.
struct EdgeStretchArea {
    StringW targetBoneName;
    StringW ignoreBoneName;
    StringW materialName;
    f64 stretchLength = 0.0;
    f64 extrudeAmount = 0.0;

    // Reads the element named `key` at which the reader stands; false without
    // consuming anything when the name differs.
    bool Parse(XMLReader& reader, const char* key);
    void Print() const;
};

struct EdgeStretchEntry {
    EdgeStretchArea targetArea;
    EdgeStretchArea neighborArea;
    i32 neighborEnabled = 0;
    f64 neighborLength = 0.01;

    bool Parse(XMLReader& reader);
    void Print() const;
};

} // namespace VELMORA
