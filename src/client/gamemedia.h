// The media files as the engine gets them: each file is read once, checked
// against the media's manifest, and the bytes checked are the bytes the
// engine decodes, handed over as a read file in memory. The engine's loaders
// trust their input (a cut JPEG hangs the decoder, a folder in a shader's
// place makes it ask for 2^63 bytes), and a file read a second time could
// have changed since its check. A file that does not match its line ends the
// game as a file the engine cannot load does, with an Exception
// "Can't load <kind>: '<path>'!", where a caller asks for that.
#pragma once

#include "client/mediamanifest.h"

#include <irrlicht.h>

#include <string>

// Terrain textures both the menu's and the game's terrain wear.
inline const char* const kRockTexture = "media/terrain/rockground.jpg";
inline const char* const kDetailTexture = "media/terrain/detailmap3.jpg";
inline const char* const kGrassTexture = "media/terrain/grass.png";

// One reference to an engine read file, dropped with the holder.
class MediaReadFile {
public:
    explicit MediaReadFile(irr::io::IReadFile* file = nullptr) : file(file) {}
    ~MediaReadFile();
    MediaReadFile(const MediaReadFile&) = delete;
    MediaReadFile& operator=(const MediaReadFile&) = delete;

    // The file at its start, for the next loader; null when there is none.
    irr::io::IReadFile* rewound() const;

private:
    irr::io::IReadFile* file;
};

class GameMedia {
public:
    // Reads media/manifest.txt of the working directory.
    GameMedia();

    // The checked bytes of the file ("media/terrain/t33x33.jpg"); false, and
    // `bytes` empty, when it does not match its line.
    bool read(const char* path, std::string& bytes) const;
    // The same; throws the Exception of `kind` ("shader") instead of false.
    std::string bytes(const char* kind, const char* path) const;
    // The checked bytes as a read file of the engine named `path` (null when
    // the file does not match its line or there is no scene manager).
    irr::io::IReadFile* open(const char* path) const;

    // The driver's texture of the file: found by name when loaded before,
    // else made from the file's checked bytes. Null when the file does not
    // match its line or the driver cannot decode it; the driver owns it.
    irr::video::ITexture* loadTexture(const char* path) const;
    // The scene manager's mesh of a .x file, every texture it names loaded
    // first from that file's checked bytes (under the name the mesh's loader
    // looks for), so that the loader finds them with the driver and never
    // reads them. Null when the mesh or one of its textures does not match
    // its line or cannot be decoded; the scene's mesh cache owns it.
    irr::scene::IAnimatedMesh* loadMesh(const char* path) const;
    // The GUI's font of the file, which the font loader reads by name from
    // the checked bytes. Null as loadTexture; the GUI owns it.
    irr::gui::IGUIFont* loadFont(const char* path) const;

    // loadTexture, throwing the Exception of `kind` instead of null.
    irr::video::ITexture* texture(const char* kind, const char* path) const;
    // A new image decoded from `file`, the medium at `path` (one reference
    // for the caller). Throws the Exception of `kind` when `file` is null
    // or cannot be decoded.
    irr::video::IImage* image(const char* kind, const char* path, const MediaReadFile& file) const;
    // The same of the file at `path`, read here.
    irr::video::IImage* image(const char* kind, const char* path) const;

private:
    MediaManifest manifest;
};
