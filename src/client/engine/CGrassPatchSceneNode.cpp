/*
 * A scene node holding one patch of grass blades placed at its patch index. It fills its blade
 * list from the patch's grass file or, failing that, grows it from terrain height data, optionally
 * saving the result. A vertex and index mesh sized for the blade count grows on demand. OnAnimate
 * raises rebuildFlag at the update interval when the main camera is active, and may resample the
 * tide sway grid. The next render then rewrites the vertices of the blades that are in view and
 * kept to the front of the vertex array. Between rebuilds, render draws the cached drawnCount
 * blades again. Images and the tide generator are grabbed on construction and dropped on
 * destruction.
 */
#include "client/engine/CGrassPatchSceneNode.h"

#include "platform/crashsignals.h"
#include "platform/regularfile.h"

#include <cstdio>
#include <string>

#include <unistd.h>

namespace tarnwell {
namespace scene {

using irr::core::vector3df;

namespace {

// Null-tolerant: the constructors may pass a null height image, colour image, map or tide.
void grabIfSet(irr::IReferenceCounted* object) {
    if (object != nullptr) {
        object->grab();
    }
}

void dropIfSet(irr::IReferenceCounted* object) {
    if (object != nullptr) {
        object->drop();
    }
}

// A 32-bit index list holds 12 indices a blade up to this many blades.
constexpr irr::u32 kMostMeshBlades = 0xFFFFFFFFu / 12u;

}  // namespace

// The shared constructor stores inputs and builds the file name but does not call start; the
// public constructors delegate here and then call start. The name is "<directory>/<X>.<Z>.grass",
// for example index (3, 0, -2) in "grass" gives "grass/3.-2.grass". snprintf cuts a name too long
// for fileName.
CGrassPatchSceneNode::CGrassPatchSceneNode(irr::scene::ISceneNode* parent, irr::scene::ISceneManager* manager,
                                           const irr::core::vector3d<irr::s32>& index,
                                           const irr::c8* directory, IHeightSource* heights,
                                           irr::video::IImage* heightPicture, irr::video::IImage* colours,
                                           irr::video::IImage* map, irr::scene::ISceneNode* terrainNode,
                                           irr::f32 offset, ITideGenerator* tideGenerator)
    : irr::scene::ISceneNode(parent, manager, -1, vector3df(0.0f, 0.0f, 0.0f), vector3df(0.0f, 0.0f, 0.0f),
                             vector3df(1.0f, 1.0f, 1.0f)),
      patchIndex(index),
      terrain(terrainNode),
      heightImage(heightPicture),
      heightMap(heights),
      colourImage(colours),
      grassMap(map),
      tide(tideGenerator),
      heightOffset(offset) {
    // Each grab pairs with a drop in the destructor; terrain and heightMap are kept without a
    // reference.
    grabIfSet(heightImage);
    grabIfSet(colourImage);
    grabIfSet(grassMap);
    grabIfSet(tide);
    std::snprintf(fileName, sizeof(fileName), "%s/%d.%d.grass", directory != nullptr ? directory : ".",
                  patchIndex.X, patchIndex.Z);
}

// The unnamed s32 is ignored; the node id is always -1.
CGrassPatchSceneNode::CGrassPatchSceneNode(bool generateAndSave, irr::scene::ISceneNode* parent,
                                           irr::scene::ISceneManager* manager, irr::s32,
                                           const irr::core::vector3d<irr::s32>& index,
                                           const irr::c8* directory, IHeightSource* heights,
                                           irr::video::IImage* colours, irr::video::IImage* map,
                                           irr::scene::ISceneNode* terrainNode, irr::f32 offset,
                                           ITideGenerator* tideGenerator)
    : CGrassPatchSceneNode(parent, manager, index, directory, heights, nullptr, colours, map, terrainNode,
                           offset, tideGenerator) {
    start(generateAndSave);
}

CGrassPatchSceneNode::CGrassPatchSceneNode(bool generateAndSave, irr::scene::ISceneNode* parent,
                                           irr::scene::ISceneManager* manager, irr::s32,
                                           const irr::core::vector3d<irr::s32>& index,
                                           const irr::c8* directory, irr::video::IImage* heightPicture,
                                           irr::video::IImage* colours, irr::video::IImage* map,
                                           irr::scene::ISceneNode* terrainNode, irr::f32 offset,
                                           ITideGenerator* tideGenerator)
    : CGrassPatchSceneNode(parent, manager, index, directory, nullptr, heightPicture, colours, map,
                           terrainNode, offset, tideGenerator) {
    start(generateAndSave);
}

CGrassPatchSceneNode::~CGrassPatchSceneNode() {
    dropIfSet(heightImage);
    dropIfSet(colourImage);
    dropIfSet(grassMap);
    dropIfSet(tide);
}

void CGrassPatchSceneNode::start(bool generateAndSave) {
    // The patch origin is its index times kGrassPatchSize on X and Z, at height 0.
    setPosition(vector3df(static_cast<irr::f32>(patchIndex.X) * kGrassPatchSize, 0.0f,
                          static_cast<irr::f32>(patchIndex.Z) * kGrassPatchSize));
    // Growth and the sway grid place blades in the world before the first
    // drawAll would update the node.
    updateAbsolutePosition();
    // swayResolution cells need one more point per side: a resolution of 8 gives 9 × 9 = 81 zeroed
    // entries.
    const irr::u32 side = static_cast<irr::u32>(swayResolution + 1);
    swayGrid.reallocate(side * side);
    for (irr::u32 i = 0; i < side * side; ++i) {
        swayGrid.push_back(irr::core::vector2df(0.0f, 0.0f));
    }
    // The atlas must exist before load, because readGrassFile clamps each blade's cell to the
    // atlas columns and rows.
    buildAtlasCoords(4, 2);
    if (!load()) {
        generate(generateAndSave);
    }
}

bool CGrassPatchSceneNode::load() {
    // Only a regular file: a FIFO in its place would stop the game for ever.
    std::FILE* file = fopenRegularFile(fileName);
    if (file == nullptr) {
        return false;
    }
    // Reads into a separate array, so a refused file leaves the current blades untouched; the swap
    // happens only on success.
    irr::core::array<GrassElement> read;
    const bool ok = readGrassFile(file, atlas.columns, atlas.rows, read);
    std::fclose(file);
    if (!ok) {
        return false;
    }
    blades.swap(read);
    box = grassBladeBox(blades);
    // Zeroed so render draws nothing stale until the next rebuild fills the vertices.
    drawnCount = 0;
    return true;
}

bool CGrassPatchSceneNode::save() {
    std::FILE* file = std::fopen(fileName, "wb");
    bool ok = file != nullptr && writeGrassFile(file, blades);
    // A failing fclose also fails the save, since buffered writes can first reach the file there.
    if (file != nullptr && std::fclose(file) != 0) {
        ok = false;
    }
    if (!ok) {
        const std::string line = std::string("Couldnt save grass: ") + fileName + "\n";
        writeLineNow(STDOUT_FILENO, line.data(), line.size());
    }
    return ok;
}

// Starts from an empty list and box. With no terrain node, or no height image and no height
// source, the patch stays empty. Returns true whenever no save is asked, however many blades grew.
bool CGrassPatchSceneNode::generate(bool saveFile) {
    blades.clear();
    box.reset(0.0f, 0.0f, 0.0f);
    drawnCount = 0;
    if (terrain != nullptr && heightImage != nullptr) {
        ImageGround ground(heightImage, colourImage, terrain->getPosition(), terrain->getScale());
        growGrassBlades(getAbsolutePosition(), ground, heightOffset, blades, box);
    } else if (terrain != nullptr && heightMap != nullptr) {
        HeightSourceGround ground(heightMap, terrain->getScale());
        growGrassBlades(getAbsolutePosition(), ground, heightOffset, blades, box);
    }
    return saveFile ? save() : true;
}

void CGrassPatchSceneNode::buildAtlasCoords(irr::s32 columns, irr::s32 rows) {
    atlas = buildGrassAtlas(columns, rows);
}

void CGrassPatchSceneNode::createMesh() {
    // Capped so 12 × count still fits a 32-bit index count.
    const irr::u32 count = irr::core::min_(blades.size(), kMostMeshBlades);
    // The mesh only grows; a smaller blade list keeps the larger arrays.
    if (vertices.size() >= 4 * count && indices.size() >= 12 * count) {
        return;
    }
    if (vertices.size() < 4 * count) {
        vertices.reallocate(4 * count);
        const irr::video::S3DVertex blank(vector3df(0.0f, 0.0f, 0.0f), vector3df(0.0f, 1.0f, 0.0f),
                                          irr::video::SColor(255, 255, 255, 255),
                                          irr::core::vector2df(0.0f, 0.0f));
        while (vertices.size() < 4 * count) {
            vertices.push_back(blank);
        }
    }
    if (indices.size() < 12 * count) {
        // Only the blades without indices get new ones: with 100 blades indexed and count 150,
        // first is 100, and 50 blades are written from index 1200.
        const irr::u32 first = indices.size() / 12;
        indices.reallocate(12 * count);
        indices.set_used(12 * count);
        buildGrassBladeIndices(first, count - first, indices.pointer() + 12 * first);
    }
}

bool CGrassPatchSceneNode::mainCameraActive() const {
    const irr::scene::ICameraSceneNode* camera = SceneManager->getActiveCamera();
    // The main camera is recognised by its id, not by pointer.
    return camera != nullptr && camera->getID() == kGrassMainCameraId;
}

irr::f32 CGrassPatchSceneNode::distanceTo(const irr::scene::ICameraSceneNode& camera) const {
    // box is in node coordinates, so its centre is shifted by the node position.
    return camera.getAbsolutePosition().getDistanceFrom(box.getCenter() + getAbsolutePosition());
}

void CGrassPatchSceneNode::OnRegisterSceneNode() {
    // Skipping the base call also leaves the children unregistered.
    if (!IsVisible || blades.empty()) {
        return;
    }
    const irr::scene::ICameraSceneNode* camera = SceneManager->getActiveCamera();
    if (camera == nullptr || !grassPatchRegistered(camera->getID(), distanceTo(*camera), drawDistance)) {
        return;
    }
    SceneManager->registerNodeForRendering(this, irr::scene::ESNRP_AUTOMATIC);
    irr::scene::ISceneNode::OnRegisterSceneNode();
}

void CGrassPatchSceneNode::OnAnimate(irr::u32 timeMs) {
    // Under another camera neither the rebuild timing nor the base animation runs.
    if (!mainCameraActive()) {
        return;
    }
    // rebuildFlag is true only for the tick on which the interval elapsed, so render rebuilds at
    // most once per interval.
    if (grassRebuildDue(timeMs, updateInterval, lastUpdate)) {
        lastUpdate = timeMs;
        rebuildFlag = true;
        if (tide != nullptr && grassTideSampled(distanceTo(*SceneManager->getActiveCamera()), drawDistance)) {
            sampleGrassSwayGrid(*tide, getAbsolutePosition(), swayResolution, timeMs, swayGrid);
        }
    } else {
        rebuildFlag = false;
    }
    irr::scene::ISceneNode::OnAnimate(timeMs);
}

void CGrassPatchSceneNode::rebuild(const irr::scene::ICameraSceneNode& camera) {
    createMesh();
    const vector3df eye = camera.getAbsolutePosition();
    const vector3df node = getAbsolutePosition();
    // Also capped by the vertex space, so blade i never writes past the mesh when blades outnumber
    // kMostMeshBlades.
    const irr::u32 limit = irr::core::min_(
        grassBladeLimit(blades.size(), bladeBudget, node.getDistanceFrom(eye)), vertices.size() / 4);
    const irr::core::aabbox3df& view = camera.getViewFrustum()->getBoundingBox();
    irr::u32 written = 0;
    for (irr::u32 i = 0; i < limit; ++i) {
        const GrassElement& blade = blades[i];
        const vector3df world = blade.position + node;
        // A coarse test against the frustum's bounding box; the blades that pass are packed by
        // written, not by i.
        if (!view.isPointInside(world) ||
            !grassBladeKept(i, limit, world.getDistanceFrom(eye), drawDistance, blade.atlasRow)) {
            continue;
        }
        const irr::core::vector2df sway =
            grassSwayAt(swayGrid, swayResolution, blade.position.X, blade.position.Z);
        buildGrassBladeVertices(blade, sway, atlas, vertices.pointer() + 4 * written);
        ++written;
    }
    // The count of quads now valid at the front of the vertex array.
    drawnCount = static_cast<irr::s32>(written);
}

void CGrassPatchSceneNode::drawCached(irr::video::IVideoDriver& driver) {
    if (drawnCount <= 0) {
        return;
    }
    const irr::u32 quads = static_cast<irr::u32>(drawnCount);
    // The vertices are in node coordinates, so the node's absolute transform places them.
    driver.setTransform(irr::video::ETS_WORLD, AbsoluteTransformation);
    driver.setMaterial(material);
    // Two triangles a side, both sides: four a blade.
    driver.drawVertexPrimitiveList(vertices.const_pointer(), 4 * quads, indices.const_pointer(), 4 * quads,
                                   irr::video::EVT_STANDARD, irr::scene::EPT_TRIANGLES,
                                   irr::video::EIT_32BIT);
}

void CGrassPatchSceneNode::render() {
    irr::video::IVideoDriver* driver = SceneManager->getVideoDriver();
    const irr::scene::ICameraSceneNode* camera = SceneManager->getActiveCamera();
    if (driver == nullptr || camera == nullptr) {
        return;
    }
    // Without a rebuild, the vertices from the last rebuild are drawn again.
    if (rebuildFlag) {
        rebuild(*camera);
    }
    drawCached(*driver);
    if (DebugDataVisible != 0) {
        driver->setTransform(irr::video::ETS_WORLD, AbsoluteTransformation);
        irr::video::SMaterial plain;
        plain.Lighting = false;
        driver->setMaterial(plain);
        const irr::video::SColor white(0, 255, 255, 255);
        driver->draw3DBox(box, white);
        // Besides the blade box, draws a small box from the node origin to 1% of the box's far
        // corner.
        driver->draw3DBox(irr::core::aabbox3df(vector3df(0.0f, 0.0f, 0.0f), box.MaxEdge * 0.01f), white);
    }
}

// Every index gives the one material.
irr::video::SMaterial& CGrassPatchSceneNode::getMaterial(irr::u32) {
    return material;
}

}  // namespace scene
}  // namespace tarnwell
