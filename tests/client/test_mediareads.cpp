// Each medium is opened once where it is loaded: the bytes the manifest check
// read are the bytes the engine's loaders decode, and no loader goes back to
// the disk for them. Counted by the kernel (inotify), so every open of the
// process counts, the engine's own included.
#include "GameStateRig.h"

#include "client/globals.h"
#include "client/mediamanifest.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

using clienttest::StateRig;

namespace {

// Opens of the files below a folder, by path from the working directory.
class OpenCounter {
public:
    explicit OpenCounter(const std::string& root) : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd, 0);
        watch(root);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.is_directory()) {
                watch(entry.path().string());
            }
        }
    }
    ~OpenCounter() { close(fd); }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    // Files opened since the last call, with how often.
    std::map<std::string, int> take() {
        std::map<std::string, int> opens;
        alignas(inotify_event) char buffer[1 << 16];
        for (ssize_t got; (got = read(fd, buffer, sizeof(buffer))) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && (event->mask & (IN_ISDIR | IN_OPEN)) == IN_OPEN) {
                    ++opens[folders[event->wd] + "/" + event->name];
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    // The kernel merges an event into an equal one just before it, so two
    // opens of a file count as two only with its close between them.
    void watch(const std::string& folder) {
        folders[inotify_add_watch(fd, folder.c_str(), IN_OPEN | IN_CLOSE)] = folder;
    }

    int fd;
    std::map<int, std::string> folders;
};

// Every medium of the step opened exactly once. The manifest is the check's
// own list, read by each step that checks.
void expectEachOpenedOnce(const std::map<std::string, int>& opens, const std::set<std::string>& media,
                          const char* step) {
    std::set<std::string> opened;
    for (const auto& [path, count] : opens) {
        if (path != std::string("media/") + MEDIA_MANIFEST_FILE) {
            EXPECT_EQ(count, 1) << path << " in " << step;
            opened.insert(path);
        }
    }
    EXPECT_EQ(opened, media) << step;
}

// The files of the media tree below these folders.
std::set<std::string> filesBelow(std::initializer_list<const char*> folders) {
    std::set<std::string> files;
    for (const char* folder : folders) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                files.insert(entry.path().string());
            }
        }
    }
    return files;
}

}  // namespace

// Start-up's resources (every mesh with its textures, texture, font and
// sound), then the menu and a game on a real driver, which loads shaders:
// each file opened once in the step that loads it, and every file of the
// tree loaded by one of them.
TEST(MediaReads, EachMediumIsOpenedOnceWhereItIsLoaded) {
    REQUIRE_OPENGL();
    std::set<std::string> loaded;
    {
        GameLoopHarness harness(irr::video::EDT_OPENGL);
        ASSERT_NE(harness.device(), nullptr);
        OpenCounter counter("media");
        ASSERT_TRUE(harness.loadResources());
        const std::set<std::string> resources =
            filesBelow({"media/mesh", "media/graphics", "media/fonts", "media/audio/sound"});
        expectEachOpenedOnce(counter.take(), resources, "the resources");
        loaded.insert(resources.begin(), resources.end());
        // Kept under their paths, as loads by name had them: a mesh in the
        // scene's cache, every image of the folders with the driver.
        for (const std::string& path : resources) {
            const bool mesh = path.size() > 2 && (path.substr(path.size() - 2) == ".x" ||
                                                  path.substr(path.size() - 2) == ".X");
            if (mesh) {
                EXPECT_NE(globals.sceneManager->getMeshCache()->getMeshByName(path.c_str()), nullptr) << path;
            } else if (path.rfind("media/audio", 0) != 0 && path.rfind("media/fonts", 0) != 0) {
                EXPECT_NE(globals.driver->findTexture(path.c_str()), nullptr) << path;
            }
        }
    }

    StateRig rig(800, 600, irr::video::EDT_OPENGL);
    OpenCounter counter("media");
    ASSERT_TRUE(rig.menu.init(L"caption"));
    const std::set<std::string> menu = {"media/terrain/t33x33.jpg", "media/terrain/rockground.jpg",
                                        "media/terrain/detailmap3.jpg", "media/terrain/grass.png",
                                        "media/audio/music/intro.ogg"};
    expectEachOpenedOnce(counter.take(), menu, "the menu");
    rig.menu.cleanup();

    // The terrain textures the menu left with the driver are found there.
    globals.gameState = GS_GAME_RUN;
    ASSERT_TRUE(rig.game.init(L"caption"));
    const std::set<std::string> game = {"media/shader/lights-vertex.hlsl", "media/shader/lights-pixel.hlsl",
                                        "media/terrain/map257x257.raw",    "media/terrain/t65x65.jpg",
                                        "media/terrain/t257x257.jpg",      "media/terrain/g257x257.jpg"};
    expectEachOpenedOnce(counter.take(), game, "the game");

    loaded.insert(menu.begin(), menu.end());
    loaded.insert(game.begin(), game.end());
    std::set<std::string> tree = filesBelow({"media"});
    tree.erase(std::string("media/") + MEDIA_MANIFEST_FILE);
    EXPECT_EQ(loaded, tree);
}
