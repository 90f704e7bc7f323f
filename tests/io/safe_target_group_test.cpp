// Finished outputs held in a group: no target changes before the group is
// committed, then each is replaced in the order held; a group that reaches
// its size commits by itself and keeps the outcomes for the caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/safe_target_file.h"
#include "io_test_support.h"

namespace {

// A complete output of `bytes` for `target`, not yet put in place.
std::unique_ptr<CSafeTargetFile> Finished(const std::string& target,
                                          const std::vector<uint8_t>& bytes) {
    auto file = std::make_unique<CSafeTargetFile>();
    EXPECT_TRUE(file->Begin(target.c_str()).ok()) << target;
    EXPECT_TRUE(
        lmr::platform::FileWrite(file->File(), bytes.data(), static_cast<uint32_t>(bytes.size()))
            .ok());
    return file;
}

std::vector<std::string> Names(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Labels(const std::vector<CSafeTargetGroup::Outcome>& outcomes) {
    std::vector<std::string> labels;
    for (const CSafeTargetGroup::Outcome& outcome : outcomes) {
        EXPECT_TRUE(outcome.status.ok()) << outcome.label;
        labels.push_back(outcome.label);
    }
    return labels;
}

TEST(SafeTargetGroup, TargetsChangeOnlyWhenTheGroupIsCommitted) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<uint8_t> old = Pattern(300), fresh = Pattern(500, 7);
    const std::vector<std::string> names = {"a", "b", "c"};
    CSafeTargetGroup group;
    for (const std::string& name : names) WriteBytes(dir.File(name), old);
    std::vector<std::string> targets, beside = names;
    for (const std::string& name : names) {
        auto file = Finished(dir.File(name), fresh);
        targets.push_back(file->Target());
        // Where the system gives held files no name (Linux), none stands beside.
        if (std::filesystem::exists(file->Temporary()))
            beside.push_back(std::filesystem::path(file->Temporary()).filename().string());
        group.Hold(std::move(file), name);
    }
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(group.Held(), 3u);
    for (const std::string& target : targets) EXPECT_TRUE(group.Holds(target)) << target;
    EXPECT_FALSE(group.Holds(dir.File("elsewhere")));
    for (const std::string& name : names) EXPECT_EQ(ReadBytes(dir.File(name)), old) << name;
    EXPECT_EQ(Names(dir), beside) << "nothing but the held files stands beside the targets";
#if !defined(_WIN32)
    EXPECT_EQ(beside, names) << "held files have no name";
#endif
    EXPECT_TRUE(group.TakeOutcomes().empty());

    group.CommitAll();
    EXPECT_EQ(group.Held(), 0u);
    EXPECT_EQ(Labels(group.TakeOutcomes()), names);
    for (const std::string& name : names) EXPECT_EQ(ReadBytes(dir.File(name)), fresh) << name;
    EXPECT_EQ(Names(dir), names);
}

// Held outputs take room beside their targets: past its size the group puts
// them in place at once.
TEST(SafeTargetGroup, AFullGroupCommitsByItself) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<uint8_t> old = Pattern(100), fresh = Pattern(400, 3);
    CSafeTargetGroup group(1000);
    for (const char* name : {"a", "b", "c", "d"}) WriteBytes(dir.File(name), old);
    group.Hold(Finished(dir.File("a"), fresh), "a");
    group.Hold(Finished(dir.File("b"), fresh), "b");
    EXPECT_EQ(ReadBytes(dir.File("a")), old);
    group.Hold(Finished(dir.File("c"), fresh), "c");  // 1200 bytes held
    EXPECT_EQ(group.Held(), 0u);
    for (const char* name : {"a", "b", "c"}) EXPECT_EQ(ReadBytes(dir.File(name)), fresh) << name;
    group.Hold(Finished(dir.File("d"), fresh), "d");
    EXPECT_EQ(ReadBytes(dir.File("d")), old);
    EXPECT_EQ(Labels(group.TakeOutcomes()), (std::vector<std::string>{"a", "b", "c"}));
    group.CommitAll();
    EXPECT_EQ(Labels(group.TakeOutcomes()), std::vector<std::string>{"d"});
    EXPECT_EQ(ReadBytes(dir.File("d")), fresh);
}

// A group dropped before its commit leaves every target as it was.
TEST(SafeTargetGroup, AnUncommittedGroupChangesNothing) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<uint8_t> old = Pattern(100);
    WriteBytes(dir.File("a"), old);
    {
        CSafeTargetGroup group;
        group.Hold(Finished(dir.File("a"), Pattern(200, 1)), "a");
        group.Hold(Finished(dir.File("new"), Pattern(200, 2)), "new");
    }
    EXPECT_EQ(ReadBytes(dir.File("a")), old);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"a"});
}

}  // namespace
