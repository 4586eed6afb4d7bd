/*
 * Loads every resource the game uses from fixed tables and hands each out by id. loadAll checks
 * that the driver, scene manager and GUI exist and forces 32-bit textures. It then builds one
 * GameMedia, through which every file is read, and runs the loaders in a fixed order: meshes,
 * textures, render targets, fonts, sounds. Each loader walks its table and stores each result in
 * the id's map as soon as it has it. A failure throws an Exception carrying the table's message,
 * and whatever was already stored stays. The getters look up the maps and give null for an unknown
 * id.
 */
#include "client/resourcehandler.h"

#include "client/exception.h"
#include "client/gamemedia.h"
#include "client/globals.h"
#include "client/log.h"
#include "client/resourceids.h"
#include "client/scopedenginestate.h"
#include "client/utilities.h"
#include "platform/sound/fsound.h"

#include <string>

using namespace irr;

namespace {

// Gives the id's value or nullptr, so the maps' values must be pointers; getText does its own find
// so that it can give "Missing!" for an unknown id.
template <typename Table>
typename Table::mapped_type lookup(const Table& table, s32 id) {
    const auto found = table.find(id);
    return found != table.end() ? found->second : nullptr;
}

// Without a game log the progress lines are dropped and loading goes on.
void logLine(const char* text) {
    if (globals.log != nullptr) {
        globals.log->write(text);
    }
}

// One coloured cylinder mesh built in code rather than read from a file; failure is the exact text
// thrown when it cannot be made.
struct CreatedMesh {
    s32 id;
    video::SColor color;
    const char* failure;
};

// Read through GameMedia from path; failure is the whole message thrown, written out per mesh
// instead of built from the path.
struct LoadedMesh {
    s32 id;
    const char* path;
    const char* failure;
};

// kind fills the thrown message "Can't load <kind>: '<path>'!", e.g. "Can't load Hud image:
// 'media/graphics/hud/hud.png'!".
struct LoadedTexture {
    s32 id;
    const char* path;
    const char* kind;
    bool colorKey;  // texels of the colour of texel (0, 0) become transparent
};

// size is both sides of the square target in pixels, e.g. 128 gives 128x128.
struct RenderTarget {
    s32 id;
    u32 size;
    const char* name;
    const char* failure;
};

// wrongFormat is thrown when the driver makes the texture but not as A8R8G8B8.
struct SonarTexture {
    s32 id;
    const char* name;
    const char* failure;
    const char* wrongFormat;
};

struct Font {
    s32 id;
    const char* path;
};

// mode is ORed with FSOUND_LOADMEMORY before loading; volume and priority go to
// FSOUND_Sample_SetDefaults, and distances sets a minimum of 4 and a maximum of 10000.
struct Sound {
    s32 id;
    const char* path;
    u32 mode;
    s32 volume;
    s32 priority;
    bool distances;
};

// SColor takes alpha, red, green, blue, so every radar mesh is opaque.
const CreatedMesh kCreatedMeshes[] = {
    {CREATED_MESH_RADAR_WHITE, video::SColor(255, 255, 255, 255), "Can't create white radar mesh!"},
    {CREATED_MESH_RADAR_YELLOW, video::SColor(255, 255, 255, 0), "Can't create yellow radar mesh!"},
    {CREATED_MESH_RADAR_RED, video::SColor(255, 255, 0, 0), "Can't create red radar mesh!"},
    {CREATED_MESH_RADAR_GREEN, video::SColor(255, 0, 255, 0), "Can't create green radar mesh!"},
    {CREATED_MESH_RADAR_BLUE, video::SColor(255, 0, 0, 255), "Can't create blue radar mesh!"},
    {CREATED_MESH_RADAR_ORANGE, video::SColor(255, 255, 128, 0), "Can't create orange radar mesh!"},
};

// The cockpit and its guns get textures without mip-maps, the others with.
const LoadedMesh kMeshesWithoutMipMaps[] = {
    {MESH_COCKPIT, "media/mesh/cockpit/cockpit_spielerschiff01.x",
     "Can't load cockpit mesh: 'media/mesh/cockpit/cockpit_spielerschiff01.X'!"},
    {MESH_GUN_LEFT, "media/mesh/cockpit/cockpit_spielerschiff01_gun_left.x",
     "Can't load weapon mesh: 'media/mesh/cockpit/cockpit_spielerschiff01_gun_left.x'!"},
    {MESH_GUN_RIGHT, "media/mesh/cockpit/cockpit_spielerschiff01_gun_right.x",
     "Can't load weapon mesh: 'media/mesh/cockpit/cockpit_spielerschiff01_gun_right.x'!"},
};

// Loaded after the cockpit's scope has ended, so under whatever mip-map flag the driver had before
// it.
const LoadedMesh kMeshes[] = {
    {MESH_SCOUT, "media/mesh/mantis1/mantis_scout01.X",
     "Can't load ship mesh: 'media/mesh/mantis1/mantis_scout01.X'!"},
    {MESH_BOMBER1, "media/mesh/bomber1/bomber.x", "Can't load ship mesh: 'media/mesh/bomber1/bomber.x'!"},
    {MESH_BOMBER2, "media/mesh/bomber2/bomber_02.x",
     "Can't load ship mesh: 'media/mesh/bomber2/bomber_02.x'!"},
    {MESH_TRASH1, "media/mesh/trash/trash_small_01.x",
     "Can't load trash mesh: 'media/mesh/trash/trash_small_01.x'!"},
    {MESH_TRASH2, "media/mesh/trash/trash_small_02.x",
     "Can't load trash mesh: 'media/mesh/trash/trash_small_02.x'!"},
    {MESH_TRASH3, "media/mesh/trash/trash_small_03.x",
     "Can't load trash mesh: 'media/mesh/trash/trash_small_03.x'!"},
    {MESH_TORPEDO, "media/mesh/torpedo/torp_hellshark.x",
     "Can't load torpedo mesh: 'media/mesh/torpedo/torp_hellshark.x'!"},
    {MESH_STATION, "media/mesh/station1/station_01.x",
     "Can't load station mesh: 'media/mesh/station1/station_01.x'!"},
    {MESH_STATION_DOOR1, "media/mesh/station1/station_01_door_01.x",
     "Can't load station's door mesh: 'media/mesh/station1/station_01_door_01.x'!"},
    {MESH_STATION_DOOR2, "media/mesh/station1/station_01_door_02.x",
     "Can't load station's door mesh: 'media/mesh/station1/station_01_door_02.x'!"},
    {MESH_SHOCKWAVE, "media/mesh/shockwave/shockwave01.x",
     "Can't load shockwave mesh: 'media/mesh/shockwave/shockwave01.X'!"},
    {MESH_SPOTLIGHT, "media/mesh/spotlight/spotlight_01.x",
     "Can't load spotlight mesh: 'media/mesh/spotlight/spotlight_01.x'!"},
};

// In load order.
const LoadedTexture kTextures[] = {
    {TEXTURE_MENU_BUTTON, "media/graphics/gui/menubutton.jpg", "button texture", false},
    {TEXTURE_BULLET, "media/graphics/sprites/shot1.png", "bullet sprite", true},
    {TEXTURE_GUN_MUZZLE, "media/graphics/sprites/gun_muzzle.jpg", "gun muzzle sprite", true},
    {TEXTURE_FIRE, "media/graphics/particles/fire.png", "particle texture", false},
    {TEXTURE_BUBBLE, "media/graphics/particles/bubble.png", "particle texture", false},
    {TEXTURE_PARTICLE1, "media/graphics/particles/particle1.png", "particle texture", false},
    {TEXTURE_PARTICLE2, "media/graphics/particles/particle2.png", "particle texture", false},
    {TEXTURE_HUD_ATLAS, "media/graphics/hud/hud.png", "Hud image", false},
};

// Each render target gets a name of its own: the engine's default name is
// shared, and a second target of that name would replace the first.
const RenderTarget kRenderTargets[] = {
    {TEXTURE_TORPEDO_CAM, 128, "TorpedoCamTarget", "Can't create render to target texture for torpedo cam!"},
    {TEXTURE_SONAR_CAM, 256, "SonarCamTarget", "Can't create render to target texture for 3d sonar cam!"},
    {TEXTURE_TARGET_CAM, 128, "TargetCamTarget",
     "Can't create render to target texture for current target cam!"},
};

// 256x256 textures made with the driver's addTexture, not its render-target call, after the render
// targets.
const SonarTexture kSonarTextures[] = {
    {TEXTURE_SONAR_LEFT, "LeftSonarTexture", "Can't create render to target texture for left sonar!",
     "Game: Can't create left sonar texture using 32bit!"},
    {TEXTURE_SONAR_RIGHT, "RightSonarTexture", "Can't create render to target texture for right sonar!",
     "Game: Can't create right sonar texture using 32bit!"},
};

// Each font's path is named in its error message, which loadFonts builds.
const Font kFonts[] = {
    {FONT_HUD, "media/fonts/font8.png"},
    {FONT_MENU, "media/fonts/font10.png"},
};

// The torpedo engine and the two explosions get priority -1 and the distance range; the others use
// priority 255 and the library's distances.
const Sound kSounds[] = {
    {SOUND_SHIP_ENGINE, "media/audio/sound/3d_gen_engine_scout.wav", FSOUND_HW3D | FSOUND_LOOP_NORMAL, 128,
     255, false},
    {SOUND_GUN_SHOT, "media/audio/sound/3d_gun_plasmagatlin_p.wav", FSOUND_HW3D, 255, 255, false},
    {SOUND_TORPEDO_LAUNCH, "media/audio/sound/2d_tor_launch.wav", FSOUND_2D, 20, 255, false},
    {SOUND_TORPEDO_ENGINE, "media/audio/sound/3d_tor_engine.wav", FSOUND_HW3D | FSOUND_LOOP_NORMAL, 255, -1,
     true},
    {SOUND_EXPLOSION_SMALL, "media/audio/sound/3d_exp_sml.wav", FSOUND_HW3D, 255, -1, true},
    {SOUND_EXPLOSION_LARGE, "media/audio/sound/3d_exp_med.wav", FSOUND_HW3D, 255, -1, true},
    {SOUND_COLLISION, "media/audio/sound/3d_collision.wav", FSOUND_HW3D, 255, 255, false},
};

}  // namespace

// Maps start empty; nothing is loaded until loadAll.
ResourceHandler::ResourceHandler() = default;

// removeAllTextures removes every texture the driver holds, those of other owners included, which
// is why the textures map is only cleared after it.
ResourceHandler::~ResourceHandler() {
    if (globals.driver != nullptr) {
        globals.driver->removeAllTextures();
    }
    // The scene manager's cache owns these, so they are forgotten, not dropped.
    meshes.clear();
    // Only the created meshes hold this table's own reference, so only they are dropped.
    for (auto& entry : createdMeshes) {
        entry.second->drop();
    }
    createdMeshes.clear();
    textures.clear();
    fonts.clear();
    sounds.clear();
}

// With no driver, scene manager or GUI nothing is touched and the result is false.
bool ResourceHandler::loadAll() {
    if (globals.driver == nullptr || globals.sceneManager == nullptr || globals.gui == nullptr) {
        return false;
    }
    // Set for the rest of the program, not scoped, so every later texture is 32-bit too.
    globals.driver->setTextureCreationFlag(video::ETCF_ALWAYS_32_BIT, true);
    // One GameMedia serves every loader and lives until loadAll returns.
    const GameMedia media;
    // && stops at the first false; only createRenderTargets returns false, so fonts and sounds are
    // then never loaded.
    return loadMeshes(media) && loadTextures(media) && createRenderTargets() && loadFonts(media) &&
           loadSounds(media);
}

// The id is stored only on success; a null mesh throws the caller's failure text.
void ResourceHandler::loadMesh(const GameMedia& media, s32 id, const char* path, const char* failure) {
    scene::IAnimatedMesh* mesh = media.loadMesh(path);
    if (mesh == nullptr) {
        THROW_EXCEPTION(failure);
    }
    meshes[id] = mesh;
}

bool ResourceHandler::loadMeshes(const GameMedia& media) {
    logLine("Load meshes");
    for (const CreatedMesh& entry : kCreatedMeshes) {
        scene::IMesh* mesh = createCylinderMesh(entry.color, 13, 2, 1.0f);
        if (mesh == nullptr) {
            THROW_EXCEPTION(entry.failure);
        }
        createdMeshes[entry.id] = mesh;
    }
    {
        // Mip-maps are off for the three cockpit meshes only; the flag gets its previous value at
        // the closing brace, also when loadMesh throws.
        const ScopedTextureCreationFlag noMipMaps(globals.driver, video::ETCF_CREATE_MIP_MAPS, false);
        for (const LoadedMesh& entry : kMeshesWithoutMipMaps) {
            loadMesh(media, entry.id, entry.path, entry.failure);
        }
    }
    for (const LoadedMesh& entry : kMeshes) {
        loadMesh(media, entry.id, entry.path, entry.failure);
    }
    return true;
}

// Textures load in table order; one that fails throws and leaves the ones before it in the map.
bool ResourceHandler::loadTextures(const GameMedia& media) {
    logLine("Load textures");
    video::IVideoDriver* driver = globals.driver;
    for (const LoadedTexture& entry : kTextures) {
        video::ITexture* texture = media.loadTexture(entry.path);
        if (texture == nullptr) {
            const std::string message = std::string("Can't load ") + entry.kind + ": '" + entry.path + "'!";
            THROW_EXCEPTION(message.c_str());
        }
        textures[entry.id] = texture;
        // Colour-keyed after storing, so the map holds the texture whether or not keying changed
        // it.
        if (entry.colorKey) {
            driver->makeColorKeyTexture(texture, core::position2d<s32>(0, 0));
        }
    }
    return true;
}

bool ResourceHandler::createRenderTargets() {
    logLine("Create render to target textures");
    video::IVideoDriver* driver = globals.driver;
    // A driver without render-to-texture gives false without an exception, leaving the targets and
    // the sonar textures uncreated.
    if (!driver->queryFeature(video::EVDF_RENDER_TO_TARGET)) {
        return false;
    }
    // Covers both loops: no render target and no sonar texture gets mip-maps.
    const ScopedTextureCreationFlag noMipMaps(driver, video::ETCF_CREATE_MIP_MAPS, false);
    for (const RenderTarget& entry : kRenderTargets) {
        video::ITexture* target =
            driver->addRenderTargetTexture(core::dimension2d<u32>(entry.size, entry.size), entry.name);
        if (target == nullptr) {
            THROW_EXCEPTION(entry.failure);
        }
        textures[entry.id] = target;
    }
    for (const SonarTexture& entry : kSonarTextures) {
        video::ITexture* texture =
            driver->addTexture(core::dimension2d<u32>(256, 256), entry.name, video::ECF_A8R8G8B8);
        if (texture == nullptr) {
            THROW_EXCEPTION(entry.failure);
        }
        // Stored before the format check, so a texture of the wrong format is still in the map
        // when the exception leaves.
        textures[entry.id] = texture;
        if (texture->getColorFormat() != video::ECF_A8R8G8B8) {
            THROW_EXCEPTION(entry.wrongFormat);
        }
    }
    return true;
}

// A null font throws with the font's path in the message.
bool ResourceHandler::loadFonts(const GameMedia& media) {
    logLine("Load fonts");
    for (const Font& entry : kFonts) {
        gui::IGUIFont* font = media.loadFont(entry.path);
        if (font == nullptr) {
            const std::string message = std::string("Can't load font: '") + entry.path + "'!";
            THROW_EXCEPTION(message.c_str());
        }
        fonts[entry.id] = font;
    }
    return true;
}

bool ResourceHandler::loadSounds(const GameMedia& media) {
    logLine("Load sounds");
    // One buffer reused for every sound; each read replaces its content.
    std::string bytes;
    for (const Sound& entry : kSounds) {
        // When media.read refuses the file no load is tried, and the null sample throws the same
        // message as a failed decode.
        FSOUND_SAMPLE* sample =
            media.read(entry.path, bytes)
                ? FSOUND_Sample_Load(FSOUND_FREE, bytes.data(), entry.mode | FSOUND_LOADMEMORY, 0,
                                     static_cast<int>(bytes.size()))
                : nullptr;
        if (sample == nullptr) {
            const std::string message = std::string("Can't load sound: '") + entry.path + "'!";
            THROW_EXCEPTION(message.c_str());
        }
        sounds[entry.id] = sample;
        // Set only after the sample is stored, on the slot the library chose for FSOUND_FREE.
        FSOUND_Sample_SetDefaults(sample, -1, entry.volume, -1, entry.priority);
        if (entry.distances) {
            FSOUND_Sample_SetMinMaxDistance(sample, 4.0f, 10000.0f);
        }
    }
    return true;
}

scene::IAnimatedMesh* ResourceHandler::getMesh(s32 id) const {
    return lookup(meshes, id);
}

scene::IMesh* ResourceHandler::getCreatedMesh(s32 id) const {
    return lookup(createdMeshes, id);
}

video::ITexture* ResourceHandler::getTexture(s32 id) const {
    return lookup(textures, id);
}

gui::IGUIFont* ResourceHandler::getFont(s32 id) const {
    return lookup(fonts, id);
}

FSOUND_SAMPLE* ResourceHandler::getSound(s32 id) const {
    return lookup(sounds, id);
}

// texts is never filled by the shown code, so every id shown here gets "Missing!".
std::string ResourceHandler::getText(s32 id) const {
    const auto found = texts.find(id);
    return found != texts.end() ? found->second : std::string("Missing!");
}
