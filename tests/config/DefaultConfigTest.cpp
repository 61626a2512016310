/*
 * Checks the shipped default configuration file against the settings records in the code. The
 * fixture reads the file's bytes for the tests that look at its text, while the first test loads
 * the same path through XMLConfig. Key names, order and values are compared through each record's
 * Keys table, so a key added to a record also needs an entry in the file and a new count here.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config/ConfigTestSupport.h"
#include "config/XMLConfig.h"
#include "config/XMLReader.h"

namespace VELMORA {
namespace {

// The configuration file shipped beside the executable sets every key to its
// default, in record order.
class DefaultConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty result is taken as a failed read and stops the test here, before its body runs.
        bytes = ReadBytes(DefaultConfigPath());
        ASSERT_FALSE(bytes.empty()) << DefaultConfigPath();
    }
    std::string bytes;
};

TEST_F(DefaultConfig, LoadsAndEqualsTheValidatedDefaults)
{
    XMLConfig config;
    ASSERT_TRUE(config.Load(Wide(DefaultConfigPath())));

    // Only keys whose default is itself the unset marker stay unset.
    const std::set<std::string> unsetByDefault = {"vertexScaleByHeight", "exportFBXFormat",
                                                  "rigidBodyLinearDampingLimit", "rigidBodyAngularDampingLimit",
                                                  "rigidBodyAngularVelocityLimit"};
    // This has to be collected before Validate, which replaces unset values with defaults and
    // would hide a key missing from the file.
    std::set<std::string> unset;
    for (const SettingKey<GlobalSettings>& key : GlobalSettings::Keys())
        if (!IsSettingSet(config.globalSettings, key))
            unset.insert(key.name);
    for (const SettingKey<BulletPhysicsSettings>& key : BulletPhysicsSettings::Keys())
        if (!IsSettingSet(config.bulletPhysics, key))
            unset.insert(key.name);
    EXPECT_EQ(unset, unsetByDefault);

    config.globalSettings.Validate();
    config.bulletPhysics.Validate();
    GlobalSettings global;
    global.Validate();
    BulletPhysicsSettings bullet;
    bullet.Validate();
    for (const SettingKey<GlobalSettings>& key : GlobalSettings::Keys())
        EXPECT_TRUE(SettingEquals(config.globalSettings, global, key)) << key.name;
    for (const SettingKey<BulletPhysicsSettings>& key : BulletPhysicsSettings::Keys())
        EXPECT_TRUE(SettingEquals(config.bulletPhysics, bullet, key)) << key.name;

    // Validate does not fill the lists, so any entry here would come from the file and would apply
    // to every model.
    EXPECT_TRUE(config.renameList.Empty());
    EXPECT_TRUE(config.morphRenameList.Empty());
    EXPECT_TRUE(config.splitMeshBoneList.Empty());
    EXPECT_TRUE(config.edgeStretchList.Empty());
    EXPECT_TRUE(config.freezeRigidBodyList.Empty());
    EXPECT_TRUE(config.freezeMotionList.Empty());
}

// The names of the elements directly inside each section, in file order.
std::vector<std::string> SectionKeys(const std::string& bytes, const char* section)
{
    std::vector<std::string> names;
    const StringA document(bytes.data(), static_cast<i32>(bytes.size()));
    XMLReader reader;
    reader.Open(document.View());
    // Stays false until the section's start tag is met, so the root element and other sections add
    // no names.
    bool inside = false;
    while (reader.Next()) {
        if (reader.token() == XMLReader::kStartTag && reader.NameIs(section)) {
            inside = true;
        } else if (inside && reader.token() == XMLReader::kStartTag) {
            names.emplace_back(reader.name().pointer, reader.name().Count());
            // Moves past the value and the key's own end tag. Without this, that end tag would be
            // taken for the end of the section and the list would stop after one name.
            if (!reader.SkipElement())
                break;
        } else if (inside && reader.token() == XMLReader::kEndTag) {
            break;
        }
    }
    return names;
}

template <typename Record>
std::vector<std::string> KeyNames()
{
    std::vector<std::string> names;
    for (const SettingKey<Record>& key : Record::Keys())
        names.emplace_back(key.name);
    return names;
}

TEST_F(DefaultConfig, ListsEveryKeyInRecordOrder)
{
    // Comparing whole vectors catches a missing, extra, repeated or misplaced key at once.
    EXPECT_EQ(SectionKeys(bytes, "globalSettings"), KeyNames<GlobalSettings>());
    EXPECT_EQ(SectionKeys(bytes, "bulletPhysics"), KeyNames<BulletPhysicsSettings>());
    EXPECT_EQ(KeyNames<GlobalSettings>().size(), 95u);
    EXPECT_EQ(KeyNames<BulletPhysicsSettings>().size(), 38u);
}

TEST_F(DefaultConfig, HoldsNoComments)
{
    // A comment would hide everything after it from this reader.
    EXPECT_EQ(bytes.find("<!"), std::string::npos);
}

} // namespace
} // namespace VELMORA
