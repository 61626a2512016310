#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SaveTestSupport.h"
#include "export/FbxSave.h"
#include "fbx/Fbx.h"
#include "support/LogCapture.h"

namespace VELMORA {

// The process manager with a one-node scene in it, TMPDIR pointed at a
// private folder (on another file system than the output folder when the
// machine has one, so moves out of it need the copy fallback), and the log
// captured.
class FbxSaveFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* old = std::getenv("TMPDIR"))
            savedTmpdir_ = old;
        const std::string other = OtherFileSystemBase();
        temp = other.empty() ? std::make_unique<ScratchFolder>() : std::make_unique<ScratchFolder>(other);
        ASSERT_TRUE(temp->Ok());
        ASSERT_TRUE(out.Ok());
        setenv("TMPDIR", temp->Root().c_str(), 1);

        ASSERT_TRUE(CreateFbxManager());
        scene = FbxScene::Create(GetProcessFbxManager(), "");
        FbxNode* node = FbxNode::Create(scene, "Model");
        scene->GetRootNode()->AddChild(node);
        log.lines.clear();
    }

    void TearDown() override
    {
        SetFbxExportFailureForTesting(0);
        SetMoveRenameFailureForTesting(0);
        DestroyFbxManager();
        if (savedTmpdir_)
            setenv("TMPDIR", savedTmpdir_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    // The captured lines that start with `prefix`.
    std::vector<std::string> LinesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : log.lines)
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }

    LogCapture log;
    ScratchFolder out; // made before TMPDIR moves
    std::unique_ptr<ScratchFolder> temp;
    FbxScene* scene = nullptr;

private:
    std::optional<std::string> savedTmpdir_;
};

} // namespace VELMORA
