/*
 * Turns a parsed FBX document into plain lists and maps that tests can compare with expected
 * counts and names. The constructor does the work: a pass over the objects collects meshes,
 * materials and textures, the connections are then indexed, and a last pass hangs shapes on their
 * meshes. Later steps look up what earlier ones stored, so their order matters. Polygons and
 * ShapeNames then sum up the result across the meshes.
 */
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/FbxDoc.h"

namespace VELMORA {

// A written scene seen through the strict reader: its meshes, shapes,
// materials and textures with the connections between them.
struct SceneDocument {
    struct Mesh {
        i64 id = 0;
        std::string name;
        size_t controlPoints = 0;
        size_t polygons = 0;
        std::vector<std::string> shapes; // names of the shapes deforming it
        i64 maxShapeIndex = -1;          // highest control point a shape moves
    };

    explicit SceneDocument(const FbxDocument& doc)
    {
        const std::map<i64, const FbxDocNode*> byId = doc.ObjectsById();
        for (const auto& [id, object] : byId) {
            const std::string kind = object->String(2).value_or("");
            const std::string name = SplitObjectName(object->String(1).value_or("")).name;
            if (object->name == "Geometry" && kind == "Mesh") {
                Mesh mesh;
                mesh.id = id;
                mesh.name = name;
                if (const FbxDocNode* v = object->Find("Vertices"))
                    mesh.controlPoints = v->Numbers(0).value_or(std::vector<f64>{}).size() / 3;
                // FBX stores the last corner of a polygon as its bitwise complement, which is
                // negative, so counting negative entries counts polygons: 0, 1, -3, 2, 3, -5 holds
                // two.
                if (const FbxDocNode* p = object->Find("PolygonVertexIndex"))
                    for (i64 corner : p->Ints(0).value_or(std::vector<i64>{}))
                        mesh.polygons += corner < 0 ? 1 : 0;
                meshes.push_back(mesh);
            } else if (object->name == "Material") {
                materials[id] = name;
            } else if (object->name == "Texture") {
                const FbxDocNode* file = object->Find("FileName");
                textures[id] = file ? file->String(0).value_or("") : "";
            }
        }

        // Shape -> channel -> blend shape -> mesh.
        std::map<i64, i64> parentOf;
        // Texture links are recognised through the maps filled by the object pass; an OP link
        // between other objects is ignored. A child with several OO parents keeps the last one
        // listed.
        for (const FbxConnection& c : doc.Connections()) {
            if (c.kind == "OO")
                parentOf[c.child] = c.parent;
            else if (c.kind == "OP" && textures.count(c.child) && materials.count(c.parent))
                materialTextures[c.parent][c.property] = textures[c.child];
        }
        for (const auto& [id, object] : byId) {
            if (object->name != "Geometry" || object->String(2).value_or("") != "Shape")
                continue;
            // A missing link reads as 0 here, so a shape whose chain is broken finds no mesh with
            // that id and is left out.
            const i64 meshId = parentOf[parentOf[parentOf[id]]];
            for (Mesh& mesh : meshes) {
                if (mesh.id != meshId)
                    continue;
                mesh.shapes.push_back(SplitObjectName(object->String(1).value_or("")).name);
                if (const FbxDocNode* indexes = object->Find("Indexes"))
                    for (i64 index : indexes->Ints(0).value_or(std::vector<i64>{}))
                        mesh.maxShapeIndex = std::max(mesh.maxShapeIndex, index);
            }
        }
    }

    size_t Polygons() const
    {
        size_t total = 0;
        for (const Mesh& mesh : meshes)
            total += mesh.polygons;
        return total;
    }

    // Meshes may carry shapes of the same name; the set counts such a name once.
    std::set<std::string> ShapeNames() const
    {
        std::set<std::string> names;
        for (const Mesh& mesh : meshes)
            names.insert(mesh.shapes.begin(), mesh.shapes.end());
        return names;
    }

    // The last `parts` parts of a '/'-separated path.
    static std::string Tail(const std::string& path, int parts = 1)
    {
        // Each round steps back to the previous slash: for "a/b/c.png" and two parts, at goes 9,
        // 3, 1 and the result is "b/c.png". When a search finds no further slash, the whole path
        // comes back.
        std::size_t at = path.size();
        for (int i = 0; i < parts && at != std::string::npos && at > 0; ++i)
            at = path.rfind('/', at - 1);
        return at == std::string::npos ? path : path.substr(at + 1);
    }

    std::vector<Mesh> meshes;
    std::map<i64, std::string> materials; // id -> name
    std::map<i64, std::string> textures;  // id -> file name (absolute)
    // material id -> property ("DiffuseColor", "ReflectionColor") -> texture file
    std::map<i64, std::map<std::string, std::string>> materialTextures;
};

} // namespace VELMORA
