/*
 * Builds and tears down the head-up display and draws its per-frame parts. The constructor
 * prepares the canvas, the atlas colour key, the radar column, a hidden target light and the sonar
 * centres, then places the radar terrain. draw() reads the screen size and the player's attitude
 * into members before each drawing step uses them. The two view renderers each pick a camera and a
 * texture, guarded by scoped objects that restore the active camera and the render target.
 * currentTarget links drawing, the target view and forgetShip.
 */
#include "client/hud.h"

#include "client/camera.h"
#include "client/exception.h"
#include "client/gameclock.h"
#include "client/globals.h"
#include "client/hudcanvas.h"
#include "client/resourcehandler.h"
#include "client/resourceids.h"
#include "client/scopedenginestate.h"
#include "client/ship.h"
#include "client/torpedo.h"

#include <algorithm>
#include <limits>

namespace {

// The failure keeps the line number it has always been reported with, so
// logs and message boxes stay comparable across edits of this file.
constexpr int32_t kRadarCylinderFailureLine = 47;

// The target is drawn alone this far below everything else; the target
// camera's far value of 300 sees nothing of the world from there.
const irr::core::vector3df kTargetViewPlace(0.0f, -30000.0f, 0.0f);

// The target view's light: white along the view, and enough of an ambient
// share that the faces turned away from it stand out from the black.
const irr::video::SColorf kTargetLightDiffuse(1.0f, 1.0f, 1.0f, 1.0f);
const irr::video::SColorf kTargetLightAmbient(0.3f, 0.3f, 0.3f, 1.0f);

// Clamps instead of wrapping, so 3,000,000,000 becomes 2,147,483,647 rather than a negative size.
int32_t toSigned(irr::u32 value) {
    return static_cast<int32_t>(std::min<irr::u32>(value, std::numeric_limits<int32_t>::max()));
}

}  // namespace

Hud::Hud(HudCanvas* given) : canvas(given) {
    // Every corner of every picture gets the same tint.
    for (irr::video::SColor& colour : viewColours) {
        colour = hudmath::kViewColour;
    }
    // Kept in ownCanvas so the driver canvas lives exactly as long as the HUD.
    if (canvas == nullptr) {
        ownCanvas = std::make_unique<EngineHudCanvas>(globals.driver);
        canvas = ownCanvas.get();
    }
    irr::video::ITexture* atlas = texture(TEXTURE_HUD_ATLAS);
    // Texels of the key colour become transparent, so the atlas sprites draw without their black
    // background.
    if (atlas != nullptr && globals.driver != nullptr) {
        globals.driver->makeColorKeyTexture(atlas, irr::video::SColor(0, 0, 0, 0));
    }
    irr::scene::IMesh* mesh =
        globals.resources != nullptr ? globals.resources->getCreatedMesh(CREATED_MESH_RADAR_YELLOW) : nullptr;
    // The column is made only when both the scene manager and the mesh exist; otherwise the throw
    // below fires.
    if (globals.sceneManager != nullptr && mesh != nullptr) {
        radarCylinder = globals.sceneManager->addMeshSceneNode(
            mesh, nullptr, -1, irr::core::vector3df(0.0f, 0.0f, 0.0f), irr::core::vector3df(0.0f, 0.0f, 0.0f),
            irr::core::vector3df(1.0f, 1.0f, 1.0f));
    }
    if (radarCylinder == nullptr) {
        // A throwing constructor runs no destructor, but ownCanvas, already built, is still freed
        // by its unique_ptr.
        throw Exception(exceptionSourceName(__FILE__).c_str(), kRadarCylinderFailureLine,
                        "Can't create radar cylinder node!");
    }
    // Back faces stay drawn, so the column is seen from inside as well as out.
    radarCylinder->setMaterialFlag(irr::video::EMF_LIGHTING, false);
    radarCylinder->setMaterialFlag(irr::video::EMF_BACK_FACE_CULLING, false);
    // The scene manager is known to be non-null here, since the column could only be made through
    // it.
    targetLight = globals.sceneManager->addLightSceneNode(nullptr, irr::core::vector3df(0.0f, 0.0f, 0.0f),
                                                         kTargetLightDiffuse);
    if (targetLight != nullptr) {
        // A directional light shines along its rotation, which renderTargetView sets to the
        // player's.
        targetLight->setLightType(irr::video::ELT_DIRECTIONAL);
        targetLight->getLightData().AmbientColor = kTargetLightAmbient;
        // Black specular gives no highlights on the target.
        targetLight->getLightData().SpecularColor = irr::video::SColorf(0.0f, 0.0f, 0.0f, 1.0f);
        // Hidden so it lights nothing in the main scene; only renderTargetView shows it, and only
        // for its own pass.
        targetLight->setVisible(false);
    }
    if (irr::video::ITexture* left = texture(TEXTURE_SONAR_LEFT)) {
        // Half the texture width, integer-divided: 257 gives 128. It stays 0 when the texture is
        // missing.
        leftSonarCentre = toSigned(left->getOriginalSize().Width / 2);
    }
    if (irr::video::ITexture* right = texture(TEXTURE_SONAR_RIGHT)) {
        rightSonarCentre = toSigned(right->getOriginalSize().Width / 2);
    }
    placeRadarTerrain();
}

// The scene owns both nodes; remove() detaches them so nothing of the HUD is drawn after it goes.
Hud::~Hud() {
    if (radarCylinder != nullptr) {
        radarCylinder->remove();
    }
    if (targetLight != nullptr) {
        targetLight->remove();
    }
}

void Hud::forgetShip(Ship* ship) {
    if (currentTarget == ship) {
        currentTarget = nullptr;
    }
}

irr::video::ITexture* Hud::texture(irr::s32 id) {
    return globals.resources != nullptr ? globals.resources->getTexture(id) : nullptr;
}

irr::scene::ICameraSceneNode* Hud::mainCameraNode() {
    return globals.mainCamera != nullptr ? globals.mainCamera->getNode() : nullptr;
}

// The game clock wins over the device timer, and without either the time is 0.
uint32_t Hud::deviceTime() {
    if (globals.clock != nullptr) {
        return globals.clock->getTime();
    }
    return globals.device != nullptr ? globals.device->getTimer()->getTime() : 0;
}

// Read on every draw, so a resized screen is picked up in the next frame; an odd width such as
// 1025 gives a half of 512.
void Hud::readScreen() {
    const irr::core::dimension2d<irr::u32>& size = globals.driver->getScreenSize();
    screenWidth = toSigned(size.Width);
    screenHeight = toSigned(size.Height);
    screenHalfWidth = screenWidth / 2;
    screenHalfHeight = screenHeight / 2;
}

void Hud::sprite(const hudmath::Sprite& sprite, irr::video::SColor colour) {
    if (irr::video::ITexture* atlas = texture(TEXTURE_HUD_ATLAS)) {
        canvas->image(atlas, sprite.at, sprite.source, colour, true);
    }
}

void Hud::text(const hudmath::HudText& text) {
    irr::gui::IGUIFont* font = globals.resources != nullptr ? globals.resources->getFont(FONT_HUD) : nullptr;
    if (font != nullptr) {
        canvas->text(font, text.text.c_str(), text.at, text.colour);
    }
}

// Takes the texels from (0, 0) to textureSize square and scales them into the panel placed from
// the bottom centre.
void Hud::view(irr::s32 textureId, const hudmath::PanelRect& rect, int32_t textureSize) {
    if (irr::video::ITexture* picture = texture(textureId)) {
        canvas->scaledImage(picture, hudmath::panelArea(rect, bottom()),
                            irr::core::recti(0, 0, textureSize, textureSize), viewColours, false);
    }
}

// Without a player or driver nothing is drawn and currentTarget keeps its last value.
void Hud::draw() {
    Ship* player = globals.playerShip;
    if (player == nullptr || globals.driver == nullptr) {
        return;
    }
    // Refreshed here because the later drawing steps read the weapons through this pointer.
    playerWeapons = &player->getWeapons();
    readScreen();
    const hudmath::Attitude attitude = hudmath::attitudeFromRotation(player->getRotation());
    playerRotation = attitude.rotation;
    playerRotationInverse = attitude.inverse;
    heading = attitude.heading;
    pitch = attitude.pitch;
    roll = attitude.roll;
    // The cross is drawn first, so every later element lies over it.
    sprite(hudmath::centreCross(centre()));

    drawCompass();
    drawPitchLadder();
    drawHorizon();
    drawContactMarkers();
    drawGauges();
}

void Hud::renderTorpedoView() {
    irr::scene::ISceneManager* scene = globals.sceneManager;
    // The torpedo's camera became the active one when it was made.
    const ScopedActiveCamera restore(scene, mainCameraNode());
    const Torpedo* torpedo = globals.trackedTorpedo;
    irr::video::ITexture* target = texture(TEXTURE_TORPEDO_CAM);
    if (torpedo == nullptr || torpedo->getCamera() == nullptr || torpedo->getCamera()->getNode() == nullptr ||
        target == nullptr || scene == nullptr || globals.driver == nullptr) {
        return;
    }
    // Declared after `restore`, so it is destroyed first: the back buffer comes back before the
    // main camera does.
    const ScopedRenderTarget into(globals.driver, target, globals.clearColor, globals.clearColor);
    if (!into.ok()) {
        return;
    }
    scene->setActiveCamera(torpedo->getCamera()->getNode());
    scene->drawAll();
}

void Hud::renderTargetView() {
    irr::scene::ISceneManager* scene = globals.sceneManager;
    // Made before any return, so every path ends with the main camera active again.
    const ScopedActiveCamera restore(scene, mainCameraNode());
    Camera* camera = globals.targetCamera;
    irr::video::ITexture* target = texture(TEXTURE_TARGET_CAM);
    if (camera == nullptr || camera->getNode() == nullptr || target == nullptr || currentTarget == nullptr ||
        currentTarget->getNode() == nullptr || globals.playerShip == nullptr || scene == nullptr ||
        globals.driver == nullptr) {
        return;
    }
    irr::scene::ISceneNode* node = currentTarget->getNode();
    // The ship is moved away only for this picture, and its world position is put back below.
    const irr::core::vector3df remembered = node->getPosition();
    node->setPosition(kTargetViewPlace);
    // The camera's distance grows with the target's size, so a large ship still fits the picture.
    const float back = hudmath::targetCameraDistance(currentTarget->getSize());
    camera->update(irr::core::vector3df(0.0f, 0.0f, -back), node->getPosition(),
                   globals.playerShip->getRotation());
    node->updateAbsolutePosition();
    {
        // No light of the world reaches this far down, and the target's own
        // beam lights nothing here but fills a corner of the picture: the
        // target is drawn without it, lit from behind the viewer.
        const ScopedVisible beam(currentTarget->getBeamNode(), false);
        const ScopedVisible light(targetLight, true);
        if (targetLight != nullptr) {
            // Placed at the camera so that it comes first of the lights the
            // engine sorts by their distance from the camera.
            targetLight->setPosition(camera->getNode()->getAbsolutePosition());
            // Turned with the player, so the directional light shines along the view.
            targetLight->setRotation(globals.playerShip->getRotation());
            targetLight->updateAbsolutePosition();
        }
        // Cleared to black, so the lone target stands out against an empty background.
        const ScopedRenderTarget into(globals.driver, target, hudmath::kBlack, globals.clearColor);
        if (into.ok()) {
            scene->setActiveCamera(camera->getNode());
            scene->drawAll();
        }
        // Put back inside the block, so the rest of the frame sees the ship where it was.
        node->setPosition(remembered);
        node->updateAbsolutePosition();
    }
}
