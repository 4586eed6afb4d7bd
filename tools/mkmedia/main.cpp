// mkmedia OUTPUT_DIR: writes the game's media tree (meshes, textures, fonts,
// sounds, music, terrain, shaders) and its manifest into OUTPUT_DIR, the same
// bytes on every run. Each run writes into a folder of its own beside the
// target and swaps it into place in one step when complete, so neither a
// failed run nor two runs at once leave a half-made tree behind: the target
// always holds the previous tree or a whole new one.
#include "MediaOut.h"
#include "client/mediamanifest.h"

#include <irrlicht.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

void removeTree(const std::string& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// The new tree is in place and the temporary name holds the old one, whole:
// removing it would only stop half-way.
struct OldTreeAside : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Moves the entry `relative` below `root` to a fresh name in its own folder
// and back. The system allows the move exactly when it allows removing the
// entry (the folder writable and searchable, no sticky bit against this
// user, the entry neither immutable nor append-only nor a mount point), and
// the entry stays.
void tryMove(const fs::path& root, const fs::path& relative) {
    const fs::path path = root / relative;
    for (int suffix = 0;; ++suffix) {
        const fs::path aside =
            path.string() + ".mkmedia-" + std::to_string(getpid()) + "-" + std::to_string(suffix);
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            if (std::rename(aside.c_str(), path.c_str()) != 0) {
                throw std::runtime_error("'" + relative.string() + "' in it is left as '" +
                                         aside.filename().string() + "': " + std::strerror(errno));
            }
            return;
        }
        if (errno != EEXIST || suffix == 100) {
            throw std::runtime_error("'" + relative.string() + "' in it cannot go: " + std::strerror(errno));
        }
    }
}

// Throws, leaving the tree at `root` whole, when removing it would stop
// half-way: every entry in it, the deepest first, is moved and put back
// (tryMove). A folder is listed whole before its entries move, so that no
// entry is met twice. Entries that vanish meanwhile (another run's tree
// going) are no obstacle.
void tryEveryMove(const fs::path& root, const fs::path& folder = {}) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(root / folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(folder / it->path().filename());
    }
    if (error && error != std::errc::no_such_file_or_directory) {
        throw std::runtime_error((folder.empty() ? "it" : "'" + folder.string() + "' in it") +
                                 " cannot be listed: " + error.message());
    }
    for (const fs::path& entry : entries) {
        std::error_code gone;
        if (fs::symlink_status(root / entry, gone).type() == fs::file_type::directory) {
            tryEveryMove(root, entry);
        }
        if (!gone) {
            tryMove(root, entry);
        }
    }
}

// A target that holds a tree is exchanged with the new one in one step, and
// the old one, now under the temporary name, is then removed. Another run's
// tree that lands in between is replaced in turn, so the last run to finish
// wins, and every run's tree is whole. An old tree that cannot go, whatever
// the reason, is exchanged back whole: the run fails, the target keeps the
// old tree, and the new one is left under the temporary name for the caller
// to remove.
void replaceTree(const std::string& temp, const std::string& target) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (std::rename(temp.c_str(), target.c_str()) == 0) {
            return;  // there was no target, or an empty folder
        }
        if (errno != EEXIST && errno != ENOTEMPTY && errno != ENOTDIR) {
            break;
        }
        if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
            if (errno == ENOENT) {
                continue;  // another run moved the target away meanwhile
            }
            break;
        }
        struct stat old {};
        try {
            if (lstat(temp.c_str(), &old) == 0 && S_ISDIR(old.st_mode)) {
                tryEveryMove(temp);
            }
        } catch (const std::exception& e) {
            if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
                throw OldTreeAside("the new tree is in place, but the old one stays in '" + temp +
                                   "': " + e.what());
            }
            throw std::runtime_error("cannot remove the old tree '" + target + "': " + e.what());
        }
        std::error_code error;
        fs::remove_all(temp, error);
        if (error) {
            throw std::runtime_error("the new tree is in place, but the old one could not go from '" + temp +
                                     "': " + error.message());
        }
        return;
    }
    throw std::runtime_error("cannot put '" + temp + "' in place of '" + target +
                             "': " + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkmedia OUTPUT_DIR\n");
        return 2;
    }
    std::string target = argv[1];
    // "media/" must not put the temporary tree inside the target.
    while (target.size() > 1 && target.back() == '/') {
        target.pop_back();
    }
    irr::SIrrlichtCreationParameters params;
    params.DriverType = irr::video::EDT_NULL;
    params.LoggingLevel = irr::ELL_NONE;
    irr::IrrlichtDevice* device = irr::createDeviceEx(params);
    if (device == nullptr) {
        std::fprintf(stderr, "mkmedia: cannot create the engine's null device\n");
        return 1;
    }
    int status = 0;
    std::string temp = target + ".tmp-XXXXXX";
    try {
        if (mkdtemp(&temp[0]) == nullptr) {
            temp.clear();
            throw std::runtime_error("cannot create a folder beside '" + target + "'");
        }
        // mkdtemp makes the folder private; the tree gets what mkdir would give it.
        const mode_t mask = umask(0);
        umask(mask);
        if (chmod(temp.c_str(), 0755 & ~mask) != 0) {
            throw std::runtime_error("cannot open up '" + temp + "'");
        }
        const mkmedia::MediaOut out(temp, device);
        mkmedia::writeMeshes(out);
        mkmedia::writeSounds(out);
        mkmedia::writeShaders(out);
        mkmedia::writeTextures(out);
        mkmedia::writeTerrain(out);
        out.writeText(MEDIA_MANIFEST_FILE, mediaManifestOf(temp));
        replaceTree(temp, target);
    } catch (const OldTreeAside& e) {
        std::fprintf(stderr, "mkmedia: %s\n", e.what());
        status = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkmedia: %s\n", e.what());
        if (!temp.empty()) {
            removeTree(temp);
        }
        status = 1;
    }
    device->drop();
    return status;
}
