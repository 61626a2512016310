#pragma once

#include <memory>

#include "foundation/Array.h"
#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

class MMDModel;
struct ByteStream;

struct DisplayFrameItem {
    u32 type = 0;  // MMDDisplayFrame::kBoneItem or kMorphItem
    i32 index = 0; // into the model's bones or morphs; -1 is none
};

// A named list of bones and morphs, as the model groups them for animators.
//
// Item indices are -1 or name an existing bone or morph: items naming
// nothing are dropped with one log line per frame. PMX frames are checked
// as they are read, since bones and morphs come first in the file; the PMD
// reader, which builds its frames itself, calls
// ValidateDisplayFrameReferences once they are built.
class MMDDisplayFrame {
public:
    enum ItemType : u32 { kBoneItem = 0, kMorphItem = 1 };

    // No items, no names, index -1; the owner stays.
    void Reset();
    // One PMX display frame record, with the owner's text encoding and bone
    // and morph index sizes. False when the record is cut short, holds more
    // items than the stream could, or has an item type other than 0 and 1
    // (this last without a log line).
    bool ParsePMX(i32 index, ByteStream& stream);
    // Drops the items that name no bone or morph of the owner as it now
    // stands (-1 is kept), with one log line.
    void ValidateItems();

    MMDModel* owner = nullptr;
    i32 index = -1; // position in the PMX file; -1 for PMD frames
    StringW nameJp;
    StringW nameEn;
    u8 isSpecial = 0;
    Array<DisplayFrameItem> itemList;
};

// A new frame of `owner`: index -1, no names, not special, no items.
std::shared_ptr<MMDDisplayFrame> MakeSharedDisplayFrame(MMDModel* owner);

// ValidateItems on every display frame of the model.
void ValidateDisplayFrameReferences(MMDModel& model);

} // namespace VELMORA
