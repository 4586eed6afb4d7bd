#include "client/mediamanifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <linux/fs.h>
#include <map>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "FileTestUtils.h"

namespace {

namespace fs = std::filesystem;

// Starts the generator (`program`, the build's by default) on a target from a
// working folder, without a shell in between, as the user `user` (this
// process's own by default).
pid_t startGenerator(const std::string& folder, const std::string& target, uid_t user = getuid(),
                     const std::string& program = MKMEDIA_PATH) {
    const pid_t child = fork();
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet < 0 || dup2(quiet, STDERR_FILENO) < 0 || chdir(folder.c_str()) != 0 ||
            (user != getuid() && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0))) {
            _exit(127);
        }
        execl(program.c_str(), "mkmedia", target.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// The run's exit status; -1 when it did not exit.
int finish(pid_t child) {
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Every file below root with its bytes, by path relative to it.
std::map<std::string, std::string> treeOf(const std::string& root) {
    std::map<std::string, std::string> files;
    std::error_code missing;
    for (fs::recursive_directory_iterator it(root, missing), end; !missing && it != end;
         it.increment(missing)) {
        if (it->is_regular_file()) {
            files[it->path().lexically_relative(root).generic_string()] = testsupport::readFile(it->path());
        }
    }
    return files;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(Mkmedia, TreeExists) {
    struct stat info {};
    ASSERT_EQ(stat(TARNWELL_MEDIA_DIR, &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

// The manifest lists every other file of the tree, and each matches its line.
TEST(Mkmedia, ManifestListsEveryOtherFile) {
    const std::map<std::string, std::string> tree = treeOf(TARNWELL_MEDIA_DIR);
    MediaManifest manifest;
    manifest.read(TARNWELL_MEDIA_DIR);
    for (const auto& [path, bytes] : tree) {
        EXPECT_EQ(manifest.fileIntact(std::string(TARNWELL_MEDIA_DIR) + "/" + path),
                  path != MEDIA_MANIFEST_FILE)
            << path;
    }
    const std::string& text = tree.at(MEDIA_MANIFEST_FILE);
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), tree.size() - 1);
}

// Models, sounds and shaders take at most half of the 3 MB the whole tree
// may use; the other half is the textures' and the terrain's.
TEST(Mkmedia, TreeStaysSmall) {
    size_t whole = 0, modelsSoundsShaders = 0;
    for (const auto& [path, bytes] : treeOf(TARNWELL_MEDIA_DIR)) {
        whole += bytes.size();
        for (const char* folder : {"mesh/", "audio/", "shader/"}) {
            modelsSoundsShaders += path.rfind(folder, 0) == 0 ? bytes.size() : 0;
        }
    }
    EXPECT_LT(modelsSoundsShaders, 1536u * 1024);
    EXPECT_LT(whole, 3u * 1024 * 1024);
}

// A target that cannot be made (its parent is a file) fails the run, and
// neither the target nor its temporary tree appears.
TEST(Mkmedia, UnwritableTargetExitsNonZeroAndLeavesNothing) {
    testsupport::writeFile("mkmedia_blocker", "");
    EXPECT_EQ(finish(startGenerator(".", "mkmedia_blocker/media")), 1);
    EXPECT_FALSE(fs::exists("mkmedia_blocker/media"));
    fs::remove("mkmedia_blocker");
}

namespace {

// Sets or clears the immutable flag of a file; false where the file system
// or this user's privileges do not allow it.
bool setImmutable(const std::string& path, bool immutable) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    int flags = 0;
    bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return done;
}

// Removes a folder whatever a test did to hold the trees in it.
void removeHeldFolder(const std::string& folder) {
    std::error_code ignored;
    for (fs::recursive_directory_iterator it(folder, ignored), end; !ignored && it != end;
         it.increment(ignored)) {
        if (it->is_symlink(ignored)) {
            continue;
        }
        if (it->is_directory(ignored)) {
            chmod(it->path().c_str(), 0755);
        } else {
            setImmutable(it->path().string(), false);
        }
    }
    fs::remove_all(folder, ignored);
}

// A way to keep an old tree from going, done to its folder mesh/cockpit,
// which holds a file old.txt; the whole tree belongs to the user the
// generator runs as. False where this machine or user cannot do it.
struct StuckTree {
    const char* name;
    bool (*hold)(const std::string& folder);
};

const StuckTree kStuckTrees[] = {
    // The folder's mode shows it: the run may not write the folder.
    {"ReadOnlyFolder", [](const std::string& folder) { return chmod(folder.c_str(), 0555) == 0; }},
    // The folder is open to all, but its sticky bit keeps another user's
    // file (root's, here) from anyone but that user.
    {"StickyFolderWithAnotherUsersFile",
     [](const std::string& folder) {
         return getuid() == 0 && lchown(folder.c_str(), 0, 0) == 0 && chmod(folder.c_str(), 01777) == 0 &&
                lchown((folder + "/old.txt").c_str(), 0, 0) == 0;
     }},
    // Nothing in any mode: the file itself may not go.
    {"ImmutableFile", [](const std::string& folder) { return setImmutable(folder + "/old.txt", true); }},
};

void PrintTo(const StuckTree& way, std::ostream* out) {
    *out << way.name;
}

class MkmediaStuckTree : public testing::TestWithParam<StuckTree> {};

}  // namespace

// An old tree that cannot go, whether its folders' modes show it or not,
// fails the run: status 1, the old tree whole in the target, and nothing
// beside it. Run as root, the generator drops to an unprivileged user, for
// whom modes and the sticky bit hold; it runs as a copy in the test's own
// folder, which that user reaches wherever the build lies.
TEST_P(MkmediaStuckTree, FailsTheRunAndLeavesTheOldTreeWholeAndNothingElse) {
    char pattern[] = "/tmp/mkmedia_stuck_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern, program = folder + "/mkmedia", run = folder + "/run";
    fs::copy_file(MKMEDIA_PATH, program);
    fs::create_directory(run);
    fs::copy(TARNWELL_MEDIA_DIR, run + "/media", fs::copy_options::recursive);
    const std::string stuck = run + "/media/mesh/cockpit";
    testsupport::writeFile(stuck + "/old.txt", "of the old tree");
    const uid_t user = getuid() == 0 ? 65534 : getuid();  // nobody
    ASSERT_EQ(lchown(folder.c_str(), user, user), 0);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0) << entry.path();
    }
    const bool held = GetParam().hold(stuck);
    if (held) {
        const std::map<std::string, std::string> before = treeOf(run + "/media");
        EXPECT_EQ(finish(startGenerator(run, "media", user, program)), 1);
        EXPECT_EQ(namesIn(run), std::vector<std::string>{"media"});
        EXPECT_TRUE(treeOf(run + "/media") == before);
    }
    removeHeldFolder(folder);
    if (!held) {
        GTEST_SKIP() << "this machine or user cannot hold a tree this way";
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, MkmediaStuckTree, testing::ValuesIn(kStuckTrees),
                         [](const testing::TestParamInfo<StuckTree>& info) {
                             return std::string(info.param.name);
                         });

namespace {

class MkmediaTargetName : public testing::TestWithParam<const char*> {};

std::string targetCaseName(const testing::TestParamInfo<const char*>& info) {
    static const char* const kNames[] = {"TrailingSlash", "Apostrophe", "QuotedCommand",
                                         "CommandSubstitution"};
    return kNames[info.index];
}

}  // namespace

// Whatever the target's name holds, it is only a name: each of two runs
// makes there the same bytes as the build's run, nothing is left beside or
// inside it, and nothing in the name runs.
TEST_P(MkmediaTargetName, GetsTheBuildsBytesOnEveryRun) {
    char pattern[] = "/tmp/mkmedia_name_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    std::string name = GetParam();
    while (name.back() == '/') {
        name.pop_back();
    }
    const fs::path target = name;
    fs::create_directories(folder / target.parent_path());
    const std::map<std::string, std::string> built = treeOf(TARNWELL_MEDIA_DIR);
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(finish(startGenerator(folder, GetParam())), 0) << "run " << run;
        EXPECT_TRUE(treeOf((folder / target).string()) == built) << "run " << run;
        EXPECT_EQ(namesIn((folder / target.parent_path()).string()),
                  std::vector<std::string>{target.filename().string()});
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        EXPECT_NE(entry.path().filename(), "INJECTED") << entry.path();
    }
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Names, MkmediaTargetName,
                         testing::Values("media/", "it's/media", "x';touch INJECTED;'",
                                         "$(touch INJECTED)/\"m\" `touch INJECTED`"),
                         targetCaseName);

// Runs racing on one target, the second started at a different point of the
// first in each round: whichever reports success leaves the whole tree (the
// same bytes as the build's), and no temporary tree stays beside it.
TEST(Mkmedia, ConcurrentRunsLeaveAWholeTree) {
    const std::map<std::string, std::string> built = treeOf(TARNWELL_MEDIA_DIR);
    for (int round = 0; round < 6; ++round) {
        char pattern[] = "/tmp/mkmedia_race_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const pid_t first = startGenerator(pattern, "media");
        usleep(static_cast<useconds_t>(round) * 100000);
        const pid_t second = startGenerator(pattern, "media");
        const int statuses[] = {finish(first), finish(second)};
        const bool succeeded = statuses[0] == 0 || statuses[1] == 0;
        EXPECT_TRUE(succeeded) << "round " << round;
        for (const int status : statuses) {
            EXPECT_TRUE(status == 0 || status == 1) << "round " << round << ": " << status;
        }
        if (succeeded) {
            const std::map<std::string, std::string> made = treeOf(std::string(pattern) + "/media");
            EXPECT_EQ(made.size(), built.size()) << "round " << round;
            EXPECT_TRUE(made == built) << "round " << round;
        }
        EXPECT_EQ(namesIn(pattern), std::vector<std::string>{"media"}) << "round " << round;
        fs::remove_all(pattern);
    }
}
