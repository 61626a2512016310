/*
 * Exports the Gene model from its PMX and PMD files, reads both results back and checks the
 * skeleton that was written. ExportGene runs the import, the name passes and the export, and
 * Exported keeps each result so that the tests share one conversion per format. FileSkeleton
 * rebuilds limbs, clusters and skins from the objects and connections of the parsed file. The
 * tests compare that with the laid-out skeleton, the skin weights and bind matrices, and the other
 * format.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "NodeTransforms.h"
#include "SaveTestSupport.h"
#include "SkeletonFixture.h"
#include "config/ConfigSetup.h"
#include "export/ExportFbx.h"
#include "export/FbxSave.h"
#include "model/physics/PhysicsWorld.h"
#include "prepare/ExportNames.h"
#include "support/FbxReader.h"
#include "support/ImportModelAt.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

// Ends in the dot, so appending "pmx" or "pmd" gives the full path of a model.
const std::string kGene = std::string(VELMORA_TESTDATA_DIR) + "/gene/Gene_light.";

// One Gene model converted the way a run does up to its FBX export, with
// default settings, and the file read back.
struct GeneExport {
    std::shared_ptr<MMDModel> model;
    XMLConfig config;
    FbxDocument document;
    // Empty after a successful run; otherwise it names the step that failed, and the document is
    // not to be used.
    std::string error;
};

std::unique_ptr<GeneExport> ExportGene(const std::string& extension, const char16_t* format,
                                       const std::string& folder)
{
    auto result = std::make_unique<GeneExport>();
    LogCapture quiet;
    XMLConfig& config = result->config;
    config.globalSettings.Validate();
    config.bulletPhysics.Validate();
    ApplyDependentFlags(config.globalSettings);
    // Set after validation and the dependent flags, so neither of them can change the format the
    // caller asked for.
    config.globalSettings.exportFBXFormat = StringW(format);
    const std::string path = kGene + extension;
    config.fileName = FromUtf8(StringA(path.c_str()));
    config.outputPath = FromUtf8(StringA((folder + "/gene_" + extension + ".fbx").c_str()));

    auto world = std::make_shared<PhysicsWorld>();
    world->Create(config);
    result->model = std::make_shared<MMDModel>();
    if (!ImportModelAt(*result->model, config, config.fileName, 1, world)) {
        result->error = "import failed";
        // The half-filled result is returned rather than null, so the test can show the error
        // text.
        return result;
    }
    // The scale depends on the height of the imported model, so it can only be worked out after
    // the import. The name passes follow, because the export writes the names they prepare.
    ApplyEffectiveScale(config, result->model->boundingBoxSize.y());
    PrepareMorphNames(*result->model, config);
    PrepareMaterialNames(*result->model, config);
    PrepareBoneNames(*result->model, config);
    if (!CreateFbxManager()) {
        result->error = "no manager";
        return result;
    }
    // No motions are passed, so the file is checked as a plain model without animation data from a
    // VMD file.
    const MotionList motions;
    const bool written = ExportFbx(result->model, motions, config).saved;
    // The manager is released before the outcome is looked at, so a failed export does not leave
    // it behind for the next conversion.
    DestroyFbxManager();
    if (!written) {
        result->error = "export failed";
        return result;
    }
    result->error = ReadFbxFile(folder + "/gene_" + extension + ".fbx", result->document);
    return result;
}

std::string ObjectName(const FbxDocNode& object)
{
    return SplitObjectName(object.String(1).value_or("")).name;
}

std::vector<f64> PropertyValues(const FbxDocNode& object, const char* name)
{
    std::vector<f64> values;
    // An FBX property record starts with its name, type, label and flags, so the values begin at
    // index 4. A missing property gives an empty list, and a value that is not a number counts as
    // 0.
    if (const FbxDocNode* p = FindProperty(object, name))
        for (std::size_t i = 4; i < p->values.size(); ++i)
            values.push_back(DocNumber(p->values[i]).value_or(0));
    return values;
}

// The skeleton as the file holds it.
struct FileSkeleton {
    struct Limb {
        std::string name;
        i64 parent = 0; // 0: not under another limb
        double translation[3] = {0, 0, 0};
        double rotation[3] = {0, 0, 0};
        bool orderZXY = false;
    };
    struct Cluster {
        // Id of the limb that moves this cluster; it stays 0 until a connection supplies it.
        i64 link = 0;
        std::vector<i64> indices;
        std::vector<f64> weights;
        // Global matrix of the linked limb at bind time, as 16 numbers.
        std::vector<f64> transformLink;
    };
    std::map<i64, Limb> limbs;
    std::map<i64, Cluster> clusters;
    std::map<i64, std::vector<i64>> skinClusters; // skin -> clusters
    std::map<i64, i64> skinGeometry;               // skin -> geometry
    std::map<i64, std::size_t> geometryPoints;

    // Objects are read before connections, because a connection holds only two ids and its meaning
    // follows from which map each id is found in.
    explicit FileSkeleton(const FbxDocument& document)
    {
        std::map<i64, std::string> deformerTypes;
        for (const FbxDocNode* model : document.FindAll("Objects/Model")) {
            // Nodes of other types, such as those that carry meshes, are passed over and so never
            // show up in the tree.
            const std::string type = model->String(2).value_or("");
            if (type != "LimbNode" && type != "Root")
                continue;
            Limb limb;
            limb.name = ObjectName(*model);
            const std::vector<f64> t = PropertyValues(*model, "Lcl Translation");
            const std::vector<f64> r = PropertyValues(*model, "Lcl Rotation");
            // A missing translation or rotation counts as zero, which keeps limbs usable when the
            // file leaves out default values.
            for (std::size_t i = 0; i < 3; ++i) {
                limb.translation[i] = i < t.size() ? t[i] : 0;
                limb.rotation[i] = i < r.size() ? r[i] : 0;
            }
            const std::vector<f64> order = PropertyValues(*model, "RotationOrder");
            // In FBX the rotation order value 4 means ZXY. Without the property the limb keeps the
            // default order.
            limb.orderZXY = !order.empty() && order[0] == 4;
            limbs[model->Int(0).value_or(0)] = limb;
        }
        for (const FbxDocNode* deformer : document.FindAll("Objects/Deformer")) {
            const i64 id = deformer->Int(0).value_or(0);
            const std::string type = deformer->String(2).value_or("");
            if (type == "Cluster") {
                Cluster& cluster = clusters[id];
                if (const FbxDocNode* n = deformer->Find("Indexes"))
                    cluster.indices = n->Ints(0).value_or(std::vector<i64>{});
                if (const FbxDocNode* n = deformer->Find("Weights"))
                    cluster.weights = n->Numbers(0).value_or(std::vector<f64>{});
                if (const FbxDocNode* n = deformer->Find("TransformLink"))
                    cluster.transformLink = n->Numbers(0).value_or(std::vector<f64>{});
            }
            // Recorded for every deformer, so that the connection pass can tell skins from blend
            // shapes and clusters.
            deformerTypes[id] = type;
        }
        // Three coordinates make one control point. Shape geometries with vertices are counted
        // too, but only those a skin connects to are looked at later.
        for (const FbxDocNode* geometry : document.FindAll("Objects/Geometry"))
            if (const FbxDocNode* v = geometry->Find("Vertices"))
                geometryPoints[geometry->Int(0).value_or(0)] = v->Numbers(0).value_or(std::vector<f64>{}).size() / 3;
        // The direction matters: a limb is the child of its parent limb, but also the child of
        // each cluster it drives. Clusters hang under a skin, and the skin under its geometry. A
        // limb connected to anything else keeps parent 0 and counts as a top node.
        for (const FbxConnection& c : document.Connections()) {
            if (c.kind != "OO")
                continue;
            if (limbs.contains(c.child) && limbs.contains(c.parent))
                limbs[c.child].parent = c.parent;
            else if (limbs.contains(c.child) && clusters.contains(c.parent))
                clusters[c.parent].link = c.child;
            else if (clusters.contains(c.child) && deformerTypes[c.parent] == "Skin")
                skinClusters[c.parent].push_back(c.child);
            else if (deformerTypes[c.child] == "Skin" && geometryPoints.contains(c.parent))
                skinGeometry[c.child] = c.parent;
        }
    }

    // Limb name -> parent limb name ("" for the top).
    std::map<std::string, std::string> Tree() const
    {
        // Keyed by name, so limbs that share a name would fall together into one entry; the check
        // relies on export names being unique.
        std::map<std::string, std::string> tree;
        for (const auto& [id, limb] : limbs)
            tree[limb.name] = limb.parent ? limbs.at(limb.parent).name : "";
        return tree;
    }

    // Climbs to the top limb and multiplies the local transforms on the way back down, parent
    // first. The recursion ends at parent 0, so the limb links must not form a loop.
    RigidTransform GlobalOf(i64 id) const
    {
        const Limb& limb = limbs.at(id);
        return Compose(limb.parent ? GlobalOf(limb.parent) : RigidTransform(), limb.translation,
                       EulerRotation(limb.rotation, limb.orderZXY));
    }
};

// Each model is converted once per test process, on first use.
const GeneExport* Exported(const std::string& extension)
{
    // Static, so the folder lasts as long as the cached results and both formats can write to it.
    static ScratchFolder folder;
    static std::map<std::string, std::unique_ptr<GeneExport>> exports;
    if (!std::filesystem::exists(kGene + extension))
        return nullptr;
    // A failed conversion is kept as well, with its error, so later tests report it again without
    // another attempt.
    std::unique_ptr<GeneExport>& slot = exports[extension];
    // The two models in the two encodings.
    if (!slot)
        slot = ExportGene(extension, extension == "pmx" ? u"binary" : u"ascii", folder.Root());
    return slot.get();
}

class GeneSkeleton : public ::testing::TestWithParam<const char*> {};

// Readable differences of two trees, "" when they agree.
std::string Differences(const std::map<std::string, std::string>& actual,
                        const std::map<std::string, std::string>& expected)
{
    // The first pass finds missing and misplaced names, the second finds names that were not
    // expected. One text with all differences tells more than a failure at the first of them.
    std::string text;
    for (const auto& [name, parent] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end())
            text += "missing " + name + "\n";
        else if (found->second != parent)
            text += name + " under " + found->second + ", expected under " + parent + "\n";
    }
    for (const auto& [name, parent] : actual)
        if (!expected.contains(name))
            text += "unexpected " + name + "\n";
    return text;
}

std::string NodeName(const MMDModel& model, const char16_t* nameJp)
{
    const std::shared_ptr<MMDBone> bone = model.FindBoneByName(StringW(nameJp));
    // A missing bone gives a text that names it, so the lookup in the tree fails with a readable
    // message instead of a null access.
    return bone ? Label(bone.get()) : std::string("(no bone ") + ToUtf8(StringW(nameJp)).CStr() + ")";
}

TEST_P(GeneSkeleton, FileHoldsTheLaidOutHumanoidSkeleton)
{
    const GeneExport* gene = Exported(GetParam());
    if (!gene)
        GTEST_SKIP() << "Gene test data not found";
    ASSERT_EQ(gene->error, "");
    const MMDModel& model = *gene->model;
    const FileSkeleton file(gene->document);
    const std::map<std::string, std::string> tree = file.Tree();

    // One tree, its nodes named by the export names, shaped as laid out.
    std::map<std::string, std::string> expected;
    // The layout is computed again here from the exported model and its configuration, so this
    // compares the written file with what LayOutSkeleton decides.
    for (const BonePlacement& placement : LayOutSkeleton(model, gene->config))
        expected[Label(placement.bone)] = Label(placement.parent);
    EXPECT_EQ(Differences(tree, expected), "");
    std::size_t tops = 0;
    // Each comparison adds 0 or 1, so the sum is the number of nodes without a parent limb.
    for (const auto& [name, parent] : tree)
        tops += parent.empty();
    EXPECT_EQ(tops, 1u);
    EXPECT_EQ(tree.at(Label(model.rootBone.get())), "");

    // The humanoid shape of the default settings.
    const std::string root = Label(model.rootBone.get());
    const std::string leftThumb = Label(model.leftThumb0MBone.get());
    const std::string rightThumb = Label(model.rightThumb0MBone.get());
    // These pairs are written out by hand, so a change in the layout itself is noticed even though
    // the file would still agree with LayOutSkeleton above. The generated thumb bases sit between
    // wrist and first thumb bone.
    const std::pair<std::string, std::string> humanoid[] = {
        {NodeName(model, u"下半身"), root},
        {NodeName(model, u"全ての親"), root},
        {NodeName(model, u"上半身"), NodeName(model, u"下半身")},
        {NodeName(model, u"左肩"), NodeName(model, u"上半身2")},
        {NodeName(model, u"左腕"), NodeName(model, u"左肩")},
        {NodeName(model, u"左ひじ"), NodeName(model, u"左腕")},
        {NodeName(model, u"左手首"), NodeName(model, u"左ひじ")},
        {leftThumb, NodeName(model, u"左手首")},
        {NodeName(model, u"左親指１"), leftThumb},
        {rightThumb, NodeName(model, u"右手首")},
        {NodeName(model, u"右親指１"), rightThumb},
        {NodeName(model, u"左足"), NodeName(model, u"下半身")},
        {NodeName(model, u"左ひざ"), NodeName(model, u"左足")},
        {NodeName(model, u"左足首"), NodeName(model, u"左ひざ")},
    };
    for (const auto& [child, parent] : humanoid) {
        // Has to come first and end the test, because at() throws for a name the tree does not
        // hold.
        ASSERT_TRUE(tree.contains(child)) << child;
        EXPECT_EQ(tree.at(child), parent) << child;
    }

    // parentBoneID names the bone whose node is the parent node.
    std::map<i32, std::string> byExportId;
    std::vector<const MMDBone*> all;
    for (const auto& bone : model.bones)
        all.push_back(bone.get());
    // The root and the thumb bases are held in members of their own, so they are added beside the
    // model's bone list.
    for (const MMDBone* bone : {model.rootBone.get(), model.leftThumb0MBone.get(), model.rightThumb0MBone.get()})
        all.push_back(bone);
    for (const MMDBone* bone : all)
        byExportId[bone->exportBoneID] = Label(bone);
    for (const MMDBone* bone : all) {
        // Bones that were not placed have no node, so there is no parent to compare.
        if (!tree.contains(Label(bone)))
            continue;
        const std::string parent = tree.at(Label(bone));
        // A negative parentBoneID means no parent and has to match the empty name of a top node.
        // Otherwise the id is looked up among export ids, not among positions in the bone list.
        EXPECT_EQ(bone->parentBoneID < 0 ? std::string() : byExportId[bone->parentBoneID], parent) << Label(bone);
    }
}

TEST_P(GeneSkeleton, EveryVertexIsWeightedToOneAndTheBindMatchesTheNodes)
{
    const GeneExport* gene = Exported(GetParam());
    if (!gene)
        GTEST_SKIP() << "Gene test data not found";
    ASSERT_EQ(gene->error, "");
    const FileSkeleton file(gene->document);

    // Without this check a file that holds no skin would pass, since the loops below would have
    // nothing to visit.
    ASSERT_FALSE(file.skinGeometry.empty());
    std::size_t points = 0;
    for (const auto& [skin, geometry] : file.skinGeometry) {
        // One sum per control point, starting at 0, so a vertex that no cluster touches ends with
        // an error of 1 and fails.
        std::vector<double> sums(file.geometryPoints.at(geometry), 0.0);
        points += sums.size();
        for (i64 id : file.skinClusters.at(skin)) {
            const FileSkeleton::Cluster& cluster = file.clusters.at(id);
            // The loop below reads both lists with one index, so their lengths must match before
            // it starts.
            ASSERT_EQ(cluster.indices.size(), cluster.weights.size());
            for (std::size_t i = 0; i < cluster.indices.size(); ++i)
                sums.at(static_cast<std::size_t>(cluster.indices[i])) += cluster.weights[i];
        }
        // Only the largest error is checked, which gives one message per skin instead of one per
        // vertex.
        double worst = 0;
        for (double sum : sums)
            worst = std::max(worst, std::fabs(sum - 1.0));
        EXPECT_LT(worst, 1e-4) << "skin " << skin;
    }
    // Split meshes repeat the vertices they share.
    EXPECT_GE(points, gene->model->vertexSkins.Count());

    // Height of the model in the units of the file. The origin tolerance is a fraction of it, so a
    // height of 20 allows an error of 0.00002 whatever the scale.
    const double height = gene->model->boundingBoxSize.y() * gene->config.globalSettings.vertexScale;
    ASSERT_GT(height, 0);
    double worstOrigin = 0, worstAxis = 0;
    for (const auto& [id, cluster] : file.clusters) {
        ASSERT_TRUE(file.limbs.contains(cluster.link)) << "cluster " << id;
        ASSERT_EQ(cluster.transformLink.size(), 16u);
        // Worked out from the local values of the nodes, so it is an independent check on the
        // matrix stored in the cluster.
        const RigidTransform g = file.GlobalOf(cluster.link);
        for (int r = 0; r < 3; ++r) {
            // The translation fills elements 12 to 14, and each axis takes four elements in a row.
            // Row 1 of axis 2 is therefore element 9 and is compared with basis[1][2].
            worstOrigin = std::max(worstOrigin, std::fabs(cluster.transformLink[12 + r] - g.origin[r]));
            for (int c = 0; c < 3; ++c)
                worstAxis = std::max(worstAxis, std::fabs(cluster.transformLink[4 * c + r] - g.basis[r][c]));
        }
    }
    EXPECT_LT(worstOrigin, 1e-6 * height);
    EXPECT_LT(worstAxis, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Models, GeneSkeleton, ::testing::Values("pmx", "pmd"));

// The same model in both formats gives the same skeleton: numbers, names
// and shape.
TEST_F(GeneSkeleton, PmdAndPmxSkeletonsAgree)
{
    // This test runs once, outside the parameter list, so GetParam has no value here and both
    // extensions are named directly.
    const GeneExport* pmx = Exported("pmx");
    const GeneExport* pmd = Exported("pmd");
    if (!pmx || !pmd)
        GTEST_SKIP() << "Gene test data not found";
    ASSERT_EQ(pmx->error, "");
    ASSERT_EQ(pmd->error, "");
    // The PMX tree is the expected side, so "missing" names a bone found only there and
    // "unexpected" one found only in the PMD export. Names and parents are compared, not
    // transforms.
    EXPECT_EQ(Differences(FileSkeleton(pmd->document).Tree(), FileSkeleton(pmx->document).Tree()), "");
}

} // namespace
} // namespace VELMORA
