/*
 * Checks that a kept name holds its text and address while thousands more arrive, that an equal
 * name gives back the same pointer, and that scene objects share one stored name until one of them
 * is renamed.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fbx/Fbx.h"
#include "fbx/FbxNameStore.h"

namespace VELMORA {
namespace {

TEST(FbxNameStore, NamesStayWhateverComesAfterThemAndRepeatsAreKeptOnce)
{
    FbxNameStore store;
    EXPECT_STREQ(store.Keep(nullptr), "");
    EXPECT_STREQ(store.Keep(""), "");
    // Null and empty text both read as "" and take up no storage.
    EXPECT_EQ(store.KeptBytes(), 0u);

    const std::string longName(100000, 'x'); // larger than a block
    std::vector<std::pair<const char*, std::string>> kept;
    for (int i = 0; i < 5000; ++i) {
        const std::string name = i == 2500 ? longName : "bone" + std::to_string(i) + ".!joint_bone";
        kept.emplace_back(store.Keep(name.c_str()), name);
        // The next object of the bone takes the same name.
        EXPECT_EQ(store.Keep(name.c_str()), kept.back().first);
    }
    // Reads back after the last addition, so text that moved or was overwritten while the store
    // grew shows up here.
    for (const auto& [text, name] : kept)
        EXPECT_EQ(text, name);
}

TEST(FbxNameStore, ObjectsOfOneBoneShareTheNameAndRenameAlone)
{
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "scene");
    FbxNode* node = FbxNode::Create(scene, "12345.!joint_bone");
    FbxSkeleton* skeleton = FbxSkeleton::Create(scene, "12345.!joint_bone");
    EXPECT_STREQ(scene->GetName(), "scene");
    EXPECT_EQ(node->GetName(), skeleton->GetName());
    // The argument is the very text being replaced, so it has to survive the call.
    node->SetName(node->GetName()); // from its own name
    skeleton->SetName("renamed");
    EXPECT_STREQ(node->GetName(), "12345.!joint_bone");
    EXPECT_STREQ(skeleton->GetName(), "renamed");
    skeleton->SetName(nullptr);
    EXPECT_STREQ(skeleton->GetName(), "");
    manager->Destroy();
}

} // namespace
} // namespace VELMORA
