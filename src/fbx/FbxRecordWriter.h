#pragma once

#include "fbx/FbxRecord.h"

namespace VELMORA {

// Receives a document record by record, so that no whole tree of a large
// scene is ever held: an object's records are built, written and dropped.
// Records go inside the innermost open record, or at the top level.
class FbxRecordWriter {
public:
    virtual ~FbxRecordWriter() = default;

    // A whole record with its children.
    virtual void Write(FbxRecord record) = 0;
    // Starts a record from `head`'s name and values (its children are not
    // written); everything written until the matching Close goes inside it.
    // An open record always ends with a block.
    virtual void Open(const FbxRecord& head) = 0;
    virtual void Close() = 0;
    // Ends the file. False when a write failed or the file cannot hold what
    // was written; nothing is written after that.
    virtual bool Finish() = 0;
};

} // namespace VELMORA
