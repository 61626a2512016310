#pragma once

#include "config/XMLReader.h"

namespace VELMORA {

// The loop every configuration reader shares, for the element whose start
// tag is current: `child` is offered each child start tag and returns true
// when it consumed the child whole; any other child (or the rest of one whose
// value was stored from its text) is skipped with its subtree. Text between
// children is passed over. True at the element's end tag, false when the
// document ends first. Only SkipElement descends further, and it does not
// recurse, so the nesting depth of a file cannot exhaust the stack.
template <typename ChildReader>
bool ReadChildren(XMLReader& reader, ChildReader&& child)
{
    while (reader.Next()) {
        if (reader.token() == XMLReader::kEndTag)
            return true;
        if (reader.token() != XMLReader::kStartTag)
            continue;
        if (!child() && !reader.SkipElement())
            return false;
    }
    return false;
}

} // namespace VELMORA
