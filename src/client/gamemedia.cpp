/*
 * Serves media to the engine only as bytes checked against the manifest, wrapped as in-memory read
 * files for the driver, scene manager or GUI to decode. Every loader goes through read. bytes,
 * texture and both image methods turn its failure into cannotLoad's Exception, while the others
 * return null. Textures are looked up by name first, so each is decoded once, and a mesh's named
 * textures are loaded before the mesh.
 */
#include "client/gamemedia.h"

#include "client/engine/CMemoryFileArchive.h"
#include "client/exception.h"
#include "client/globals.h"

#include <vector>

namespace {

// With kind "shader" and path "a.hlsl" the message is "Can't load shader: 'a.hlsl'!".
[[noreturn]] void cannotLoad(const char* kind, const char* path) {
    const std::string message = std::string("Can't load ") + kind + ": '" + path + "'!";
    THROW_EXCEPTION(message.c_str());
}

// Null without a scene manager.
irr::io::IFileSystem* fileSystem() {
    return globals.sceneManager != nullptr ? globals.sceneManager->getFileSystem() : nullptr;
}

// The driver's texture of these bytes, named `path`.
irr::video::ITexture* textureOf(const std::string& bytes, const char* path) {
    // The holder drops the read file when this returns; the texture stays with the driver, named
    // `path`.
    const MediaReadFile file(tarnwell::io::createMemoryReadFileCopy(fileSystem(), bytes, path));
    irr::io::IReadFile* start = file.rewound();
    return start != nullptr && globals.driver != nullptr ? globals.driver->getTexture(start) : nullptr;
}

// An archive of one file in the engine's file system for as long as this
// stands. The file system takes over the creating reference of an archive
// added this way (it does not grab it) and drops it on removal; the holder
// keeps a reference of its own meanwhile.
class MountedArchive {
public:
    MountedArchive(irr::io::IFileSystem* files, const char* path, const std::string& bytes)
        : files(files), archive(new tarnwell::io::CMemoryFileArchive(files)) {
        archive->addFile(path, bytes);
        archive->grab();
        // Counts: new gives 1 and grab gives 2. On success the file system owns one, and the
        // destructor's remove and drop bring it to 0. On failure this drop brings it to 1, and the
        // destructor's drop brings it to 0.
        if (!files->addFileArchive(archive)) {
            archive->drop();
        }
    }
    ~MountedArchive() {
        files->removeFileArchive(archive);
        archive->drop();
    }
    MountedArchive(const MountedArchive&) = delete;
    MountedArchive& operator=(const MountedArchive&) = delete;

private:
    irr::io::IFileSystem* files;
    tarnwell::io::CMemoryFileArchive* archive;
};

}  // namespace

MediaReadFile::~MediaReadFile() {
    if (file != nullptr) {
        file->drop();
    }
}

// Seeks to 0 because an earlier loader may have read the file; gamemenu decodes one file three
// times this way.
irr::io::IReadFile* MediaReadFile::rewound() const {
    if (file != nullptr) {
        file->seek(0);
    }
    return file;
}

GameMedia::GameMedia() {
    manifest.read("media");
}

// A null path yields false and empty bytes without consulting the manifest.
bool GameMedia::read(const char* path, std::string& bytes) const {
    if (path == nullptr) {
        bytes.clear();
        return false;
    }
    return manifest.readIntact(path, bytes);
}

std::string GameMedia::bytes(const char* kind, const char* path) const {
    std::string bytes;
    if (!read(path, bytes)) {
        cannotLoad(kind, path);
    }
    return bytes;
}

irr::io::IReadFile* GameMedia::open(const char* path) const {
    std::string bytes;
    return read(path, bytes) ? tarnwell::io::createMemoryReadFileCopy(fileSystem(), bytes, path) : nullptr;
}

irr::video::ITexture* GameMedia::loadTexture(const char* path) const {
    irr::video::IVideoDriver* driver = globals.driver;
    if (driver == nullptr) {
        return nullptr;
    }
    // A texture loaded under this name before is returned without reading the file again.
    if (irr::video::ITexture* loaded = driver->findTexture(path)) {
        return loaded;
    }
    std::string bytes;
    return read(path, bytes) ? textureOf(bytes, path) : nullptr;
}

irr::scene::IAnimatedMesh* GameMedia::loadMesh(const char* path) const {
    std::string bytes;
    std::vector<std::string> textures;
    if (globals.sceneManager == nullptr || !read(path, bytes) ||
        !MediaManifest::meshTextures(path, bytes, textures)) {
        return nullptr;
    }
    for (const std::string& texture : textures) {
        // One texture that fails makes the whole mesh fail before the mesh's own bytes are
        // decoded.
        if (loadTexture(texture.c_str()) == nullptr) {
            return nullptr;
        }
    }
    const MediaReadFile file(tarnwell::io::createMemoryReadFileCopy(fileSystem(), bytes, path));
    return file.rewound() != nullptr ? globals.sceneManager->getMesh(file.rewound()) : nullptr;
}

irr::gui::IGUIFont* GameMedia::loadFont(const char* path) const {
    std::string bytes;
    irr::io::IFileSystem* files = fileSystem();
    if (globals.gui == nullptr || files == nullptr || !read(path, bytes)) {
        return nullptr;
    }
    // The archive is mounted only until this returns, so the font must be read by name during
    // getFont.
    const MountedArchive mounted(files, path, bytes);
    return globals.gui->getFont(path);
}

irr::video::ITexture* GameMedia::texture(const char* kind, const char* path) const {
    irr::video::ITexture* loaded = loadTexture(path);
    if (loaded == nullptr) {
        cannotLoad(kind, path);
    }
    return loaded;
}

irr::video::IImage* GameMedia::image(const char* kind, const char* path, const MediaReadFile& file) const {
    irr::io::IReadFile* start = file.rewound();
    // A null file, a missing driver or a failed decode all end in the Exception of `kind`.
    irr::video::IImage* made =
        start != nullptr && globals.driver != nullptr ? globals.driver->createImageFromFile(start) : nullptr;
    if (made == nullptr) {
        cannotLoad(kind, path);
    }
    return made;
}

irr::video::IImage* GameMedia::image(const char* kind, const char* path) const {
    const MediaReadFile file(open(path));
    return image(kind, path, file);
}
