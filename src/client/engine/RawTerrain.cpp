/*
 * Builds a terrain node from a raw height file of 16-bit samples. The whole file is read, checked
 * to be a square grid, and each little-endian sample is widened to a float. The floats go to the
 * engine's raw loader as a 32-bit memory file, on a node that was created empty. The path overload
 * opens the file through the scene manager's file system, passes it to the file overload, and
 * drops it afterwards. A failure at any step leaves no node in the scene.
 */
#include "client/engine/RawTerrain.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace tarnwell {
namespace scene {

namespace {

// The engine takes a memory file of at most 2^31 - 1 bytes of floats.
constexpr int64_t kLargestSide = 23170;

// Side of the square grid that `bytes` bytes of 16-bit samples make, or 0.
int64_t gridSide(long bytes) {
    // Fewer than 8 bytes is fewer than the 4 samples of a 2 x 2 grid. An odd count leaves half a
    // sample.
    if (bytes < 8 || bytes % 2 != 0) {
        return 0;
    }
    const int64_t samples = bytes / 2;
    // The rounded root is checked by squaring it back. For example, 8 bytes give 4 samples and
    // side 2, while 10 bytes give 5 samples, round to 2, and 2 * 2 != 5 gives 0.
    int64_t side = static_cast<int64_t>(std::llround(std::sqrt(static_cast<double>(samples))));
    // 23170 squared times 4 bytes is 2,147,395,600, just under 2^31 - 1, while 23171 would pass
    // it.
    return (side * side == samples && side <= kLargestSide) ? side : 0;
}

// The whole file from its start, or nothing when it cannot be read in full
// or holds no grid.
std::vector<uint8_t> readAll(irr::io::IReadFile* file) {
    std::vector<uint8_t> bytes;
    // A null file or a failed seek gives size 0, which gridSide rejects, so nothing is allocated.
    const long size = file != nullptr && file->seek(0) ? file->getSize() : 0;
    // The size is checked before the buffer is made, so a file that is not a grid allocates
    // nothing.
    if (gridSide(size) != 0) {
        bytes.resize(static_cast<size_t>(size));
        // A short read empties the result, and the caller then sees size 0 and no grid.
        if (file->read(bytes.data(), static_cast<irr::u32>(size)) != static_cast<irr::s32>(size)) {
            bytes.clear();
        }
    }
    return bytes;
}

}  // namespace

irr::scene::ITerrainSceneNode* addRawTerrainSceneNode(irr::scene::ISceneManager* manager,
                                                      const irr::io::path& path,
                                                      irr::scene::ISceneNode* parent, irr::s32 id,
                                                      const irr::core::vector3df& position,
                                                      const irr::core::vector3df& rotation,
                                                      const irr::core::vector3df& scale,
                                                      irr::video::SColor vertexColor, irr::s32 maxLOD,
                                                      irr::scene::E_TERRAIN_PATCH_SIZE patchSize) {
    if (manager == nullptr) {
        return nullptr;
    }
    // A name that cannot be opened gives null, and the file overload then returns null too.
    irr::io::IReadFile* file = manager->getFileSystem()->createAndOpenFile(path);
    irr::scene::ITerrainSceneNode* node = addRawTerrainSceneNode(
        manager, file, parent, id, position, rotation, scale, vertexColor, maxLOD, patchSize);
    if (file != nullptr) {
        // The node no longer needs the file once it has been built, so the reference from
        // createAndOpenFile is given back here in every case.
        file->drop();
    }
    return node;
}

irr::scene::ITerrainSceneNode* addRawTerrainSceneNode(
    irr::scene::ISceneManager* manager, irr::io::IReadFile* file, irr::scene::ISceneNode* parent, irr::s32 id,
    const irr::core::vector3df& position, const irr::core::vector3df& rotation,
    const irr::core::vector3df& scale, irr::video::SColor vertexColor, irr::s32 maxLOD,
    irr::scene::E_TERRAIN_PATCH_SIZE patchSize) {
    if (manager == nullptr || file == nullptr) {
        return nullptr;
    }
    irr::io::IFileSystem* files = manager->getFileSystem();
    const std::vector<uint8_t> bytes = readAll(file);
    // The side is recomputed from what was actually read; an empty vector gives 0.
    const int64_t side = gridSide(static_cast<long>(bytes.size()));
    if (side == 0) {
        return nullptr;
    }
    // Every 16-bit value is exact in a float.
    std::vector<irr::f32> heights(bytes.size() / 2);
    for (size_t k = 0; k < heights.size(); ++k) {
        // The low byte comes first: bytes 0x34, 0x12 give 0x1234, that is 4660.0f.
        heights[k] = static_cast<irr::f32>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
    }
    // With the last argument false, the memory file does not own `heights`. It must therefore be
    // used and dropped within this call, before the vector is destroyed.
    irr::io::IReadFile* floats = files->createMemoryReadFile(
        heights.data(), static_cast<irr::s32>(heights.size() * sizeof(irr::f32)), file->getFileName(), false);
    if (floats == nullptr) {
        return nullptr;
    }
    // An empty node first: the engine's own file overload reads images only.
    irr::scene::ITerrainSceneNode* node =
        manager->addTerrainSceneNode(static_cast<irr::io::IReadFile*>(nullptr), parent, id, position, rotation,
                                     scale, vertexColor, maxLOD, patchSize, 0, true);
    // The arguments are 32 bits per value, unsigned, float values, width `side` and no smoothing.
    // The preceding node call passes `addAlsoIfHeightmapEmpty` true, so an empty node exists to
    // load into.
    const bool loaded =
        (node != nullptr) &&
        node->loadHeightMapRAW(floats, 32, false, true, static_cast<irr::s32>(side), vertexColor, 0);
    floats->drop();
    if (!loaded) {
        if (node != nullptr) {
            // Removing the half-built node keeps a failed load from leaving anything in the scene.
            node->remove();
        }
        return nullptr;
    }
    return node;
}

}  // namespace scene
}  // namespace tarnwell
