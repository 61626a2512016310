/*
 * Turns meshes and blend shape targets into "Geometry" records. A mesh record holds positions,
 * polygon corners and layer elements; a shape record holds only offsets from its base mesh.
 * Coordinates and colours pass through context.clean, which replaces non-finite numbers and counts
 * them for the export statistics. AddLayerElements writes the element records first and then the
 * Layer records that refer to them by type and index. Both passes use IsWrittenElement, so a Layer
 * never lists an element that was left out.
 */
#include <algorithm>
#include <string>

#include "fbx/FbxBuildContext.h"
#include "fbx/FbxMesh.h"

namespace VELMORA {

namespace {

const char* MappingName(FbxLayerElement::EMappingMode mode)
{
    switch (mode) {
    // Readers know control-point mapping by the SDK's spelling.
    case FbxLayerElement::eByControlPoint: return "ByVertice";
    case FbxLayerElement::eByPolygonVertex: return "ByPolygonVertex";
    case FbxLayerElement::eByPolygon: return "ByPolygon";
    case FbxLayerElement::eByEdge: return "ByEdge";
    case FbxLayerElement::eAllSame: return "AllSame";
    // Shares the fallback text with values outside the enum. AddLayerElements skips eNone elements
    // before a header is built for them.
    case FbxLayerElement::eNone: break;
    }
    return "NoMappingInformation";
}

// Starts an element record with the parts common to each kind. The index is the number by which a
// Layer's "TypedIndex" refers to the record. `forceIndexed` makes the record say "IndexToDirect"
// whatever the element itself reports.
FbxRecord ElementHeader(const char* kind, int index, int version, const FbxLayerElement& element,
                        bool forceIndexed = false)
{
    FbxRecord record(kind);
    record.Value(FbxRecordValue::Int(index));
    record.Add(FbxLeaf("Version", FbxRecordValue::Int(version)))
        .Add(FbxLeaf("Name", FbxRecordValue::String(element.GetName())))
        .Add(FbxLeaf("MappingInformationType", FbxRecordValue::String(MappingName(element.GetMappingMode()))))
        .Add(FbxLeaf("ReferenceInformationType",
                     FbxRecordValue::String(forceIndexed || element.UsesIndex() ? "IndexToDirect" : "Direct")));
    return record;
}

FbxRecord Indices(const char* name, const FbxLayerElementArrayTemplate<int>& array)
{
    return FbxLeaf(name, FbxRecordValue::Ints(array.Items()));
}

// Normals, tangents and binormals: xyz in one array, w in another.
template <typename Element>
FbxRecord VectorElement(FbxBuildContext& context, const char* kind, const std::string& data, int index,
                        const Element& element)
{
    FbxRecord record = ElementHeader(kind, index, 102, element);
    const std::vector<FbxVector4>& items = element.GetDirectArray().Items();
    // Two vectors give six numbers in xyz and two in w, so item i starts at 3 * i in the first
    // array and sits at i in the second.
    std::vector<double> xyz;
    std::vector<double> w;
    xyz.reserve(items.size() * 3);
    w.reserve(items.size());
    for (const FbxVector4& v : items) {
        xyz.push_back(context.clean(v[0]));
        xyz.push_back(context.clean(v[1]));
        xyz.push_back(context.clean(v[2]));
        w.push_back(context.clean(v[3]));
    }
    // `data` is also the prefix of the companion arrays: "Normals" leads to "NormalsW" and
    // "NormalsIndex".
    record.Add(FbxLeaf(data, FbxRecordValue::Doubles(std::move(xyz)))).Add(FbxLeaf(data + "W", FbxRecordValue::Doubles(std::move(w))));
    // The same test made the header say "IndexToDirect", so the index array is present exactly
    // when the header announces it.
    if (element.UsesIndex())
        record.Add(Indices((data + "Index").c_str(), element.GetIndexArray()));
    return record;
}

FbxRecord ColorElement(FbxBuildContext& context, int index, const FbxGeometryElementVertexColor& element)
{
    FbxRecord record = ElementHeader("LayerElementColor", index, 101, element);
    // Four numbers per colour in the order red, green, blue, alpha; colour 2 starts at position 8.
    std::vector<double> rgba;
    rgba.reserve(element.GetDirectArray().Items().size() * 4);
    for (const FbxColor& c : element.GetDirectArray().Items()) {
        rgba.push_back(context.clean(c.mRed));
        rgba.push_back(context.clean(c.mGreen));
        rgba.push_back(context.clean(c.mBlue));
        rgba.push_back(context.clean(c.mAlpha));
    }
    record.Add(FbxLeaf("Colors", FbxRecordValue::Doubles(std::move(rgba))));
    if (element.UsesIndex())
        record.Add(Indices("ColorIndex", element.GetIndexArray()));
    return record;
}

FbxRecord UVElement(FbxBuildContext& context, int index, const FbxGeometryElementUV& element)
{
    FbxRecord record = ElementHeader("LayerElementUV", index, 101, element);
    // Two numbers per point: UV 3 takes positions 6 and 7. The array holds the direct values as
    // stored, and shared points are resolved through "UVIndex".
    std::vector<double> uv;
    uv.reserve(element.GetDirectArray().Items().size() * 2);
    for (const FbxVector2& p : element.GetDirectArray().Items()) {
        uv.push_back(context.clean(p[0]));
        uv.push_back(context.clean(p[1]));
    }
    record.Add(FbxLeaf("UV", FbxRecordValue::Doubles(std::move(uv))));
    if (element.UsesIndex())
        record.Add(Indices("UVIndex", element.GetIndexArray()));
    return record;
}

FbxRecord MaterialElement(int index, const FbxGeometryElementMaterial& element)
{
    // Material entries are always indices into the node's material list.
    FbxRecord record = ElementHeader("LayerElementMaterial", index, 101, element, true);
    // A copy, so the entry that may be added below does not change the mesh's own element.
    std::vector<i32> materials = element.GetIndexArray().Items();
    // With one material for the whole mesh an empty list would name no slot, so slot 0 is written.
    // Under other mappings an empty list stays empty.
    if (element.GetMappingMode() == FbxLayerElement::eAllSame && materials.empty())
        materials.push_back(0);
    record.Add(FbxLeaf("Materials", FbxRecordValue::Ints(std::move(materials))));
    return record;
}

// The element kinds in the order the layer elements and the Layer lists
// are written.
enum ElementKind { kNormal, kBinormal, kTangent, kColor, kUV, kMaterial, kKindCount };

// Indexed by ElementKind. Each name must equal the record name used for that kind in
// AddLayerElements, because a Layer refers to its elements by this text.
const char* const kKindNames[kKindCount] = {"LayerElementNormal",  "LayerElementBinormal", "LayerElementTangent",
                                            "LayerElementColor",   "LayerElementUV",       "LayerElementMaterial"};

// Gives the element as its base type, enough for the checks on presence and mapping. The null
// result also ends the loop that counts the elements of a kind.
const FbxLayerElement* ElementOf(const FbxGeometryBase& geometry, int kind, int index)
{
    switch (kind) {
    case kNormal: return geometry.GetElementNormal(index);
    case kBinormal: return geometry.GetElementBinormal(index);
    case kTangent: return geometry.GetElementTangent(index);
    case kColor: return geometry.GetElementVertexColor(index);
    case kUV: return geometry.GetElementUV(index);
    case kMaterial: return geometry.GetElementMaterial(index);
    default: return nullptr;
    }
}

// Material indices go with the materials: without them they would name
// slots that do not exist.
bool IsWrittenElement(const FbxBuildContext& context, int kind, const FbxLayerElement* element)
{
    // Tested for the element records and the Layer lists alike, so switching materials off removes
    // both.
    if (kind == kMaterial && !context.options.materials)
        return false;
    return element && element->GetMappingMode() != FbxLayerElement::eNone;
}

void AddLayerElements(FbxBuildContext& context, const FbxGeometryBase& geometry, FbxRecord& record)
{
    // Becomes the largest element count of any kind. One normal element and two UV sets give 2:
    // Layer 0 lists the normals and UV set 0, Layer 1 only UV set 1. Elements are counted before
    // filtering, so a Layer may end up with an empty list.
    int layers = 0;
    for (int kind = 0; kind < kKindCount; ++kind)
        for (int i = 0; ElementOf(geometry, kind, i); ++i)
            layers = std::max(layers, i + 1);

    // With the kinds in the outer loop, all elements of one kind are written together, whatever
    // layer they belong to.
    for (int kind = 0; kind < kKindCount; ++kind)
        for (int i = 0; i < layers; ++i) {
            const FbxLayerElement* element = ElementOf(geometry, kind, i);
            if (!IsWrittenElement(context, kind, element))
                continue;
            // The typed getters are called again because ElementOf returned only the base type.
            // They cannot give null here, since the same getter and index have just passed
            // IsWrittenElement.
            switch (kind) {
            case kNormal:
                record.Add(VectorElement(context, "LayerElementNormal", "Normals", i, *geometry.GetElementNormal(i)));
                break;
            case kBinormal:
                record.Add(
                    VectorElement(context, "LayerElementBinormal", "Binormals", i, *geometry.GetElementBinormal(i)));
                break;
            case kTangent:
                record.Add(VectorElement(context, "LayerElementTangent", "Tangents", i, *geometry.GetElementTangent(i)));
                break;
            case kColor: record.Add(ColorElement(context, i, *geometry.GetElementVertexColor(i))); break;
            case kUV: record.Add(UVElement(context, i, *geometry.GetElementUV(i))); break;
            case kMaterial: record.Add(MaterialElement(i, *geometry.GetElementMaterial(i))); break;
            }
        }

    // Readers use only the elements a Layer lists.
    for (int i = 0; i < layers; ++i) {
        FbxRecord layer("Layer");
        layer.Value(FbxRecordValue::Int(i));
        layer.Add(FbxLeaf("Version", FbxRecordValue::Int(100)));
        for (int kind = 0; kind < kKindCount; ++kind) {
            if (!IsWrittenElement(context, kind, ElementOf(geometry, kind, i)))
                continue;
            FbxRecord entry("LayerElement");
            // Type and index together identify the element. The index is the same i that was
            // passed to ElementHeader, even when an element before it was skipped.
            entry.Add(FbxLeaf("Type", FbxRecordValue::String(kKindNames[kind]))).Add(FbxLeaf("TypedIndex", FbxRecordValue::Int(i)));
            layer.Add(std::move(entry));
        }
        record.Add(std::move(layer));
    }
}

// Begins the record with id, name and subclass, in that order. Meshes and shapes share the record
// name "Geometry", and only the subclass text tells them apart.
FbxRecord GeometryHeader(FbxBuildContext& context, const FbxObject& geometry, const char* subclass)
{
    FbxRecord record("Geometry");
    record.Value(FbxRecordValue::Long(static_cast<i64>(context.FileId(&geometry))))
        .Value(FbxRecordValue::ObjectName(geometry.GetName(), "Geometry"))
        .Value(FbxRecordValue::String(subclass));
    return record;
}

} // namespace

FbxRecord FbxMeshRecord(FbxBuildContext& context, const FbxObject& object)
{
    // The cast is unchecked: the object must be an FbxMesh, which ObjectRecord tests before it
    // calls.
    const auto& mesh = static_cast<const FbxMesh&>(object);
    FbxRecord record = GeometryHeader(context, mesh, "Mesh");

    std::vector<double> vertices;
    vertices.reserve(static_cast<std::size_t>(mesh.GetControlPointsCount()) * 3);
    for (int i = 0; i < mesh.GetControlPointsCount(); ++i) {
        // Only x, y and z are stored; the fourth component is dropped.
        const FbxVector4& p = mesh.GetControlPoints()[i];
        vertices.push_back(context.clean(p[0]));
        vertices.push_back(context.clean(p[1]));
        vertices.push_back(context.clean(p[2]));
    }

    // The last corner of each polygon is stored bitwise-negated.
    std::vector<i32> polygonVertexIndex = mesh.PolygonVertices();
    const std::vector<int>& starts = mesh.PolygonStarts();
    for (std::size_t p = 0; p < starts.size(); ++p) {
        // A polygon ends where the next one starts, the last one at the end of the array. Each
        // polygon needs at least one corner, as its last corner is at end - 1.
        const std::size_t end = p + 1 < starts.size() ? static_cast<std::size_t>(starts[p + 1]) : polygonVertexIndex.size();
        // Corners 0 1 2 3 and 3 2 5 with starts 0 and 4 become 0 1 2 -4 3 2 -6. Plain negation
        // could not mark vertex 0, while ~0 is -1. Only the copy changes, not the mesh.
        polygonVertexIndex[end - 1] = ~polygonVertexIndex[end - 1];
    }

    record.Add(FbxLeaf("Vertices", FbxRecordValue::Doubles(std::move(vertices))))
        .Add(FbxLeaf("PolygonVertexIndex", FbxRecordValue::Ints(std::move(polygonVertexIndex))))
        .Add(FbxLeaf("GeometryVersion", FbxRecordValue::Int(124)));
    AddLayerElements(context, mesh, record);
    return record;
}

FbxRecord FbxShapeRecord(FbxBuildContext& context, const FbxObject& object)
{
    const auto& shape = static_cast<const FbxShape&>(object);
    // Null when the shape has no base or the base is no geometry. Offsets are then taken from the
    // origin, so they equal the shape's full positions.
    const auto* base = dynamic_cast<const FbxGeometryBase*>(context.ShapeBase(&shape));
    const int baseCount = base ? base->GetControlPointsCount() : 0;
    const FbxVector4* basePoints = base ? base->GetControlPoints() : nullptr;
    const FbxVector4 origin(0.0, 0.0, 0.0);

    // Files store offsets from the base mesh, for the points that move.
    std::vector<i32> indexes;
    std::vector<double> offsets;
    // Adds point i only if it moves. It reads basePoints[i] without a check, so both callers below
    // keep i under baseCount when there is a base.
    const auto addPoint = [&](int i, const FbxVector4& p) {
        const FbxVector4& b = base ? basePoints[i] : origin;
        double d[3];
        // Both sides are cleaned before subtracting, so the offset fits the base vertex as the
        // mesh record writes it: a NaN over a base of 2 gives 0 - 2 = -2. The outer clean catches
        // a difference of two finite numbers that overflows.
        for (int c = 0; c < 3; ++c)
            d[c] = context.clean(context.clean(p[c]) - context.clean(b[c]));
        // An exact comparison, so even the smallest movement is kept.
        if (d[0] == 0.0 && d[1] == 0.0 && d[2] == 0.0)
            return;
        indexes.push_back(i);
        offsets.insert(offsets.end(), d, d + 3);
    };
    // The short cut holds only while the shape's rest points match the base. Otherwise points
    // outside the moved list could differ as well, and the other branch has to compare them all.
    if (shape.IsSparse() && context.RestIsBase(shape.RestPoints(), base)) {
        // Only the moved points can differ from the base.
        const std::vector<FbxShape::MovedPoint>& moved = shape.MovedPoints();
        indexes.reserve(moved.size());
        offsets.reserve(moved.size() * 3);
        for (const FbxShape::MovedPoint& point : moved) {
            // Stopping instead of skipping relies on the moved points being in ascending order of
            // index.
            if (point.index >= baseCount)
                break;
            addPoint(point.index, point.position);
        }
    } else {
        // Compares point by point up to the shorter of the two: a shape of 10 points over a base
        // of 8 looks at 0 to 7. Without a base all the shape's points are taken.
        const int count = shape.GetControlPointsCount();
        for (int i = 0; i < count && (!base || i < baseCount); ++i)
            addPoint(i, shape.GetControlPointAt(i));
    }
    // A shape that moves nothing still lists one point (with a zero offset):
    // Blender's reader aborts the whole import on an empty shape.
    if (indexes.empty() && (base ? baseCount : shape.GetControlPointsCount()) > 0) {
        // Gives index 0 with the offset 0 0 0. If there are no points at all, the lists stay
        // empty, because index 0 would name nothing.
        indexes.push_back(0);
        offsets.assign(3, 0.0);
    }
    // Normal offsets are zero, but the array must be there: some readers
    // drop a shape without it.
    std::vector<double> normals(offsets.size(), 0.0);

    // The normals were sized from the offsets before these are moved away below. For n listed
    // points the record holds n indexes, 3n offsets and 3n normal values.
    FbxRecord record = GeometryHeader(context, shape, "Shape");
    record.Add(FbxLeaf("Version", FbxRecordValue::Int(100)))
        .Add(FbxLeaf("Indexes", FbxRecordValue::Ints(std::move(indexes))))
        .Add(FbxLeaf("Vertices", FbxRecordValue::Doubles(std::move(offsets))))
        .Add(FbxLeaf("Normals", FbxRecordValue::Doubles(std::move(normals))));
    return record;
}

} // namespace VELMORA
