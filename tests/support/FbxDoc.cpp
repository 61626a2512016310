/*
 * Turns parsed FBX nodes into typed answers for tests, whichever encoding they came from. Path
 * lookups consume a '/'-separated string one step at a time: Find follows a single chain of first
 * matches, while FindAll explores each matching branch. The node's value getters check the index
 * and pass the variant to the Doc functions, where a compile-time test on the held type decides
 * between a conversion and an empty optional. Connections, ObjectsById and FindProperty build on
 * both, and the pointers they and the lookups return refer to nodes inside the tree, so the tree
 * must outlive them unmodified.
 */
#include "support/FbxDoc.h"

#include <type_traits>

namespace VELMORA {

namespace {

template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};

template <class T> struct IsIntegerVector : std::false_type {};
template <class T> struct IsIntegerVector<std::vector<T>> : std::bool_constant<!std::is_floating_point_v<T>> {};

// Leaves bool out on purpose: DocInt adds it back explicitly, while DocNumber does not and so
// refuses booleans.
template <class T> constexpr bool kIsInteger = std::is_same_v<T, i32> || std::is_same_v<T, i64>;

// Cuts the first step off `path` and returns it: "Objects/Model" yields "Objects" and leaves
// "Model", and a further call yields "Model" and leaves "". An empty remainder is how callers
// recognise the last step, so a trailing slash changes nothing.
std::string_view NextStep(std::string_view& path)
{
    size_t slash = path.find('/');
    std::string_view step = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    return step;
}

// Searches depth first, so matches come out in document order even when several parents share a
// name.
void CollectAll(const FbxDocNode& node, std::string_view path, std::vector<const FbxDocNode*>& out)
{
    std::string_view rest = path;
    std::string_view step = NextStep(rest);
    for (const FbxDocNode& child : node.children) {
        if (child.name != step)
            continue;
        if (rest.empty())
            out.push_back(&child);
        else
            CollectAll(child, rest, out);
    }
}

} // namespace

// The table is indexed by the variant's alternative number, so its order must follow FbxDocValue
// exactly. The assertion catches a differing count but not two swapped entries.
char DocTypeCode(const FbxDocValue& value)
{
    static constexpr char kCodes[] = {'C', 'I', 'L', 'F', 'D', 'S', 'R', 'b', 'c', 'i', 'l', 'f', 'd'};
    static_assert(sizeof(kCodes) == std::variant_size_v<FbxDocValue>);
    return kCodes[value.index()];
}

std::optional<i64> DocInt(const FbxDocValue& value)
{
    return std::visit(
        [](const auto& v) -> std::optional<i64> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (kIsInteger<T> || std::is_same_v<T, bool>)
                return static_cast<i64>(v);
            else
                return std::nullopt;
        },
        value);
}

std::optional<f64> DocNumber(const FbxDocValue& value)
{
    return std::visit(
        [](const auto& v) -> std::optional<f64> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (kIsInteger<T> || std::is_floating_point_v<T>)
                return static_cast<f64>(v);
            else
                return std::nullopt;
        },
        value);
}

std::optional<std::string> DocString(const FbxDocValue& value)
{
    if (const std::string* s = std::get_if<std::string>(&value))
        return *s;
    return std::nullopt;
}

// An empty array gives an engaged, empty vector, which differs from nullopt for a value that is no
// array. Boolean arrays pass too, as 0 and 1, and i64 elements beyond 2^53 may be rounded.
std::optional<std::vector<f64>> DocNumbers(const FbxDocValue& value)
{
    return std::visit(
        [](const auto& v) -> std::optional<std::vector<f64>> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (IsVector<T>::value)
                return std::vector<f64>(v.begin(), v.end());
            else
                return std::nullopt;
        },
        value);
}

std::optional<std::vector<i64>> DocInts(const FbxDocValue& value)
{
    return std::visit(
        [](const auto& v) -> std::optional<std::vector<i64>> {
            using T = std::decay_t<decltype(v)>;
            // Floating-point arrays are refused rather than truncated, so one decimal element in
            // an ASCII array makes the whole array unavailable here.
            if constexpr (IsIntegerVector<T>::value)
                return std::vector<i64>(v.begin(), v.end());
            else
                return std::nullopt;
        },
        value);
}

// Commits to the first match at each step and never backtracks: if the first "A" has no "B", "A/B"
// gives null even when a second "A" has one. An empty path returns the node itself.
const FbxDocNode* FbxDocNode::Find(std::string_view path) const
{
    const FbxDocNode* node = this;
    while (!path.empty()) {
        std::string_view step = NextStep(path);
        const FbxDocNode* next = nullptr;
        for (const FbxDocNode& child : node->children) {
            if (child.name == step) {
                next = &child;
                break;
            }
        }
        if (!next)
            return nullptr;
        node = next;
    }
    return node;
}

std::vector<const FbxDocNode*> FbxDocNode::FindAll(std::string_view path) const
{
    std::vector<const FbxDocNode*> out;
    // Without this test an empty path would look for children with an empty name. The result is an
    // empty list, unlike Find, which returns the node.
    if (!path.empty())
        CollectAll(*this, path, out);
    return out;
}

// As in the getters below, an index past the end and a value of an unsuitable type both give
// nullopt, so callers can't tell them apart.
std::optional<i64> FbxDocNode::Int(size_t index) const
{
    return index < values.size() ? DocInt(values[index]) : std::nullopt;
}

std::optional<f64> FbxDocNode::Number(size_t index) const
{
    return index < values.size() ? DocNumber(values[index]) : std::nullopt;
}

std::optional<std::string> FbxDocNode::String(size_t index) const
{
    return index < values.size() ? DocString(values[index]) : std::nullopt;
}

std::optional<std::vector<f64>> FbxDocNode::Numbers(size_t index) const
{
    return index < values.size() ? DocNumbers(values[index]) : std::nullopt;
}

std::optional<std::vector<i64>> FbxDocNode::Ints(size_t index) const
{
    return index < values.size() ? DocInts(values[index]) : std::nullopt;
}

std::vector<FbxConnection> FbxDocument::Connections() const
{
    std::vector<FbxConnection> out;
    for (const FbxDocNode* c : FindAll("Connections/C")) {
        FbxConnection connection;
        connection.kind = c->String(0).value_or("");
        connection.child = c->Int(1).value_or(0);
        connection.parent = c->Int(2).value_or(0);
        connection.property = c->String(3).value_or("");
        out.push_back(std::move(connection));
    }
    return out;
}

std::map<i64, const FbxDocNode*> FbxDocument::ObjectsById() const
{
    std::map<i64, const FbxDocNode*> out;
    if (const FbxDocNode* objects = Find("Objects")) {
        for (const FbxDocNode& object : objects->children) {
            // Children whose first value is not an integer or bool are skipped, so they too lower
            // the map's size.
            if (std::optional<i64> id = object.Int(0))
                out.emplace(*id, &object);
        }
    }
    return out;
}

const FbxDocNode* FindProperty(const FbxDocNode& object, std::string_view name)
{
    for (const FbxDocNode* p : object.FindAll("Properties70/P")) {
        // An empty optional never equals a string, so a P record without a leading string is
        // passed over, even when `name` is empty.
        if (p->String(0) == name)
            return p;
    }
    return nullptr;
}

FbxObjectName SplitObjectName(std::string_view text)
{
    // The explicit length is needed because the leading zero byte would otherwise end the literal
    // and leave an empty separator, which matches everywhere.
    static constexpr std::string_view kBinarySeparator{"\x00\x01", 2};
    // The binary form is tried first, so a "::" inside a binary name stays part of it. In the
    // other form the first "::" splits: "Model::a::b" gives class "Model" and name "a::b".
    if (size_t at = text.find(kBinarySeparator); at != std::string_view::npos)
        return {std::string(text.substr(at + 2)), std::string(text.substr(0, at))};
    if (size_t at = text.find("::"); at != std::string_view::npos)
        return {std::string(text.substr(0, at)), std::string(text.substr(at + 2))};
    return {"", std::string(text)};
}

std::ostream& operator<<(std::ostream& out, const FbxConnection& connection)
{
    out << connection.kind << ' ' << connection.child << " -> " << connection.parent;
    if (!connection.property.empty())
        out << " \"" << connection.property << '"';
    return out;
}

std::ostream& operator<<(std::ostream& out, const FbxObjectName& name)
{
    return out << '"' << name.objectClass << "::" << name.name << '"';
}

} // namespace VELMORA
