/*
 * Serves byte strings held in memory as read files that the engine's file system looks up by name.
 * addFile keeps its own copy of the bytes in `files` and adds the name to the engine file list,
 * with the vector index as its id, then re-sorts the list. A lookup goes from name to list
 * position (findFile), from position to id (getID), and from id to the `files` entry. Each open
 * returns a new read file over a fresh copy of those bytes.
 */
#include "client/engine/CMemoryFileArchive.h"

#include <cstring>
#include <limits>

namespace tarnwell {
namespace io {

irr::io::IReadFile* createMemoryReadFileCopy(irr::io::IFileSystem* fileSystem, const std::string& bytes,
                                             const irr::io::path& name) {
    // Null without a file system, and above the largest s32, because createMemoryReadFile takes
    // the length as an s32.
    if (fileSystem == nullptr || bytes.size() > static_cast<size_t>(std::numeric_limits<irr::s32>::max())) {
        return nullptr;
    }
    // At least one byte is allocated, so an empty string still gets a buffer; the copy below then
    // moves zero bytes.
    auto* copy = new irr::c8[bytes.empty() ? 1 : bytes.size()];
    std::memcpy(copy, bytes.data(), bytes.size());
    // With the last argument true, the read file deletes the buffer when it is dropped, so the
    // caller's single reference owns the copy.
    return fileSystem->createMemoryReadFile(copy, static_cast<irr::s32>(bytes.size()), name, true);
}

// The list is made with case and paths both kept (the two false flags), so names match only as
// given. The destructor drops the list's reference.
CMemoryFileArchive::CMemoryFileArchive(irr::io::IFileSystem* fileSystem)
    : fileSystem(fileSystem), list(fileSystem->createEmptyFileList("", false, false)) {}

CMemoryFileArchive::~CMemoryFileArchive() {
    if (list != nullptr) {
        list->drop();
    }
}

void CMemoryFileArchive::addFile(const irr::io::path& name, const std::string& bytes) {
    if (list == nullptr) {
        return;
    }
    files.push_back(File{name, bytes});
    // An id of 0 means "the place in the list", which the first file has.
    list->addItem(name, 0, static_cast<irr::u32>(bytes.size()), false,
                  static_cast<irr::u32>(files.size() - 1));
    // Sorting after each add moves list positions, but ids stay with their `files` entries, so a
    // position must always be turned into an id before indexing `files`.
    list->sort();
}

irr::io::IReadFile* CMemoryFileArchive::createAndOpenFile(const irr::io::path& filename) {
    // findFile gives -1 for a name that is absent, which becomes null here.
    const irr::s32 index = list != nullptr ? list->findFile(filename) : -1;
    return index < 0 ? nullptr : createAndOpenFile(static_cast<irr::u32>(index));
}

irr::io::IReadFile* CMemoryFileArchive::createAndOpenFile(irr::u32 index) {
    if (list == nullptr || index >= list->getFileCount()) {
        return nullptr;
    }
    // Each read file has a copy of its own, so it may outlive the archive.
    const File& file = files[list->getID(index)];
    return createMemoryReadFileCopy(fileSystem, file.bytes, file.name);
}

const irr::io::IFileList* CMemoryFileArchive::getFileList() const {
    return list;
}

}  // namespace io
}  // namespace tarnwell
