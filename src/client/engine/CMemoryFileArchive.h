// Files held in memory, for the engine's file system to find by name. A
// loader that knows no other way in than a file name (the GUI's font loader
// opens its file once to see whether it is XML, and again for the image)
// then reads these bytes, and never the disk, while the archive is mounted
// (IFileSystem::addFileArchive, until removeFileArchive).
#pragma once

#include <irrlicht.h>

#include <string>
#include <vector>

namespace tarnwell {
namespace io {

// A new read file of a copy of `bytes`, named `name` (one reference for the
// caller; the file frees its copy when dropped); null beyond 2^31 - 1 bytes,
// which a read file cannot hold.
irr::io::IReadFile* createMemoryReadFileCopy(irr::io::IFileSystem* fileSystem, const std::string& bytes,
                                             const irr::io::path& name);

class CMemoryFileArchive : public irr::io::IFileArchive {
public:
    // The file system makes the archive's file list and its read files; it
    // must outlive the archive.
    explicit CMemoryFileArchive(irr::io::IFileSystem* fileSystem);
    ~CMemoryFileArchive() override;

    // A file of a copy of these bytes, found under `name` exactly as given
    // (the file system's names, '/' between folders).
    void addFile(const irr::io::path& name, const std::string& bytes);

    // A new read file of the bytes (one reference for the caller; it keeps
    // its own copy), named as added; null for a name not added.
    irr::io::IReadFile* createAndOpenFile(const irr::io::path& filename) override;
    // The same by the file's place in the file list.
    irr::io::IReadFile* createAndOpenFile(irr::u32 index) override;
    const irr::io::IFileList* getFileList() const override;

private:
    struct File {
        irr::io::path name;
        std::string bytes;
    };

    irr::io::IFileSystem* fileSystem;
    irr::io::IFileList* list;  // the archive's reference; ids index `files`
    std::vector<File> files;
};

}  // namespace io
}  // namespace tarnwell
