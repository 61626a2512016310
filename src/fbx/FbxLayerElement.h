/*
 * Holds per-vertex, per-polygon and similar mesh data such as normals, UVs, colours and material
 * indices. Each element pairs a mapping mode, which says what one entry belongs to, with a
 * reference mode, which says whether entries are read directly or through an index array. The
 * values sit in small growable arrays that tolerate bad indices. Modes and arrays are set
 * independently, so the code filling an element must keep them consistent.
 */
#pragma once

#include <string>
#include <vector>

#include "fbx/FbxVector.h"

namespace VELMORA {

// Growable array of a layer element (its direct values or its indices).
template <typename T>
class FbxLayerElementArrayTemplate {
public:
    // Returns the position of the new entry, which can be stored straight into an index array.
    int Add(const T& value)
    {
        items_.push_back(value);
        return static_cast<int>(items_.size()) - 1;
    }
    int GetCount() const { return static_cast<int>(items_.size()); }
    // Out-of-range reads give T{}; out-of-range writes are ignored.
    T GetAt(int index) const
    {
        // For an int array the fallback is 0, which looks the same as a stored 0; compare with
        // GetCount where the difference matters.
        return index >= 0 && index < GetCount() ? items_[static_cast<std::size_t>(index)] : T{};
    }
    // Never grows the array, so call SetCount or Add first. The result tells whether the value was
    // stored.
    bool SetAt(int index, const T& value)
    {
        if (index < 0 || index >= GetCount())
            return false;
        items_[static_cast<std::size_t>(index)] = value;
        return true;
    }
    // Growing appends value-initialised entries and shrinking drops the last ones. Zero or a
    // negative count empties the array.
    void SetCount(int count) { items_.resize(count > 0 ? static_cast<std::size_t>(count) : 0); }
    void Resize(int count) { SetCount(count); }
    // Only sets capacity aside: GetCount stays the same, and SetAt still fails for entries not yet
    // added.
    void Reserve(int count) { items_.reserve(count > 0 ? static_cast<std::size_t>(count) : 0); }
    void Clear() { items_.clear(); }
    void RemoveLast()
    {
        if (!items_.empty())
            items_.pop_back();
    }

    // Refers to the live storage, so adding or resizing can invalidate iterators and element
    // pointers taken from it.
    const std::vector<T>& Items() const { return items_; }

private:
    std::vector<T> items_;
};

class FbxLayerElement {
public:
    enum EMappingMode { eNone, eByControlPoint, eByPolygonVertex, eByPolygon, eByEdge, eAllSame };
    enum EReferenceMode { eDirect, eIndex, eIndexToDirect };
    enum EType {
        eUnknown,
        eNormal,
        eBinormal,
        eTangent,
        eMaterial,
        eUV,
        eVertexColor,
        eTextureDiffuse,
        eTextureDiffuseFactor,
        eTextureEmissive,
        eTextureSpecular,
        eTextureNormalMap,
        eTextureBump,
        eTextureTransparency,
        eTextureReflection,
    };

    virtual ~FbxLayerElement() = default;

    void SetMappingMode(EMappingMode mode) { mapping_ = mode; }
    EMappingMode GetMappingMode() const { return mapping_; }
    void SetReferenceMode(EReferenceMode mode) { reference_ = mode; }
    EReferenceMode GetReferenceMode() const { return reference_; }
    void SetName(const char* name) { name_ = name ? name : ""; }
    const char* GetName() const { return name_.c_str(); }

    // Entries through an index array (IndexToDirect, or its old name Index).
    bool UsesIndex() const { return reference_ != eDirect; }

private:
    // A new element has no mapping until one is set, and reads its values directly.
    EMappingMode mapping_ = eNone;
    EReferenceMode reference_ = eDirect;
    std::string name_;
};

// With an index in use, entry i has the value direct[index[i]]: for indices 0, 1, 1 the third
// entry reads direct value 1, shared with the second. In eDirect mode the index array plays no
// part.
template <typename T>
class FbxLayerElementTemplate : public FbxLayerElement {
public:
    FbxLayerElementArrayTemplate<T>& GetDirectArray() { return direct_; }
    const FbxLayerElementArrayTemplate<T>& GetDirectArray() const { return direct_; }
    FbxLayerElementArrayTemplate<int>& GetIndexArray() { return index_; }
    const FbxLayerElementArrayTemplate<int>& GetIndexArray() const { return index_; }

private:
    FbxLayerElementArrayTemplate<T> direct_;
    FbxLayerElementArrayTemplate<int> index_;
};

class FbxLayerElementNormal : public FbxLayerElementTemplate<FbxVector4> {};
class FbxLayerElementTangent : public FbxLayerElementTemplate<FbxVector4> {};
class FbxLayerElementBinormal : public FbxLayerElementTemplate<FbxVector4> {};
class FbxLayerElementVertexColor : public FbxLayerElementTemplate<FbxColor> {};

class FbxLayerElementUV : public FbxLayerElementTemplate<FbxVector2> {
public:
    void SetTextureType(EType type) { textureType_ = type; }
    EType GetTextureType() const { return textureType_; }

private:
    // UVs serve the diffuse channel unless another type is set.
    EType textureType_ = eTextureDiffuse;
};

// Material indices of polygons: the index array holds, per polygon (or one
// entry for AllSame), a position in the node's material list.
class FbxLayerElementMaterial : public FbxLayerElement {
public:
    FbxLayerElementArrayTemplate<int>& GetIndexArray() { return index_; }
    const FbxLayerElementArrayTemplate<int>& GetIndexArray() const { return index_; }

private:
    FbxLayerElementArrayTemplate<int> index_;
};

using FbxGeometryElement = FbxLayerElement;
using FbxGeometryElementNormal = FbxLayerElementNormal;
using FbxGeometryElementTangent = FbxLayerElementTangent;
using FbxGeometryElementBinormal = FbxLayerElementBinormal;
using FbxGeometryElementVertexColor = FbxLayerElementVertexColor;
using FbxGeometryElementUV = FbxLayerElementUV;
using FbxGeometryElementMaterial = FbxLayerElementMaterial;

} // namespace VELMORA
