// The regular-file rule every data read goes through, met directly by what
// can stand in a data file's place: each case with what the three ways in
// give (a descriptor, a stream, the whole file under a bound) and the bytes
// they read. Each case runs in a child with a time limit, so an open or a
// read that waits for ever fails its case by name.
#include "platform/regularfile.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <optional>
#include <string>

#include "FileDamage.h"
#include "FileTestUtils.h"

void PrintTo(FileRead read, std::ostream* os) {
    static const char* const kNames[] = {"Read", "Missing", "NotRegular", "TooLarge", "Failed"};
    *os << kNames[static_cast<int>(read)];
}

namespace {

using testsupport::FileDamage;

constexpr uint64_t kBound = 64;

struct FileCase {
    const char* name;
    // What stands at the path: `bytes` as a plain file, or `damage` done to
    // them; /dev/zero itself when `devZero`.
    std::optional<FileDamage> damage;
    std::string bytes;
    FileRead read;  // readRegularFile under kBound
    bool opens;     // openRegularFile and fopenRegularFile give a file
    bool devZero = false;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

// A descriptor's or a stream's bytes, at most `cap` of them.
std::string bytesOf(int fd, size_t cap) {
    std::string bytes(cap, '\0');
    size_t got = 0;
    while (got < cap) {
        const ssize_t n = read(fd, &bytes[got], cap - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

std::string bytesOf(std::FILE* file, size_t cap) {
    std::string bytes(cap, '\0');
    bytes.resize(std::fread(&bytes[0], 1, cap, file));
    return bytes;
}

const std::string kShort = "short, under the bound";
const std::string kFull(kBound, 'b');
const std::string kLong(kBound + 1, 'l');

const FileCase kCases[] = {
    {"Short", std::nullopt, kShort, FileRead::Read, true},
    {"Empty", std::nullopt, "", FileRead::Read, true},
    {"AtTheBound", std::nullopt, kFull, FileRead::Read, true},
    {"OneByteOverTheBound", std::nullopt, kLong, FileRead::TooLarge, true},
    // A link to the file: what counts is what it names.
    {"LinkToAFile", FileDamage::Linked, kShort, FileRead::Read, true},
    {"GrownByAGigabyteHole", FileDamage::Grown, kShort, FileRead::TooLarge, true},
    {"Missing", FileDamage::Missing, "", FileRead::Missing, false},
    {"Fifo", FileDamage::Fifo, "", FileRead::NotRegular, false},
    {"Folder", FileDamage::Folder, "", FileRead::NotRegular, false},
    {"LinkToDevZero", FileDamage::DevZero, "", FileRead::NotRegular, false},
    {"DevZero", FileDamage::Missing, "", FileRead::NotRegular, false, true},
};

class RegularFile : public testing::TestWithParam<FileCase> {};

TEST_P(RegularFile, GivesTheTabledResultAndReadsOnlyAWholeRegularFile) {
    const FileCase& c = GetParam();
    char pattern[] = "regularfile_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    std::string path = folder + "/data";
    if (c.devZero) {
        path = "/dev/zero";
    } else if (!c.damage) {
        testsupport::writeFile(path, c.bytes);
    } else {
        testsupport::damageFile(path, c.bytes, *c.damage);
    }
    // A descriptor or a stream reads the file's bytes from its start (as far
    // as the bound and one more); the whole read gives them only under the
    // bound, taking no more than the file's size from the disk (the reading
    // of /proc/self/io itself adds about a hundred).
    std::string expected = c.bytes;
    if (c.damage == FileDamage::Grown) {
        expected.resize(kBound + 1, '\0');
    }
    expected = expected.substr(0, kBound + 1);
    const uint64_t largestRead = c.read == FileRead::Read ? c.bytes.size() + 512 : 512;
    enum : int { kResult = 7, kOpens = 8, kStreams = 16, kBytesOk = 32, kReadWithinSize = 64 };
    const int code = testsupport::runBounded(10, [&] {
        int out = 0;
        const uint64_t before = testsupport::bytesReadSoFar();
        std::string bytes = "left over";
        const FileRead read = readRegularFile(path.c_str(), kBound, bytes);
        out |= static_cast<int>(read);
        if (testsupport::bytesReadSoFar() - before <= largestRead) {
            out |= kReadWithinSize;
        }
        bool same = bytes == (read == FileRead::Read ? c.bytes : std::string());
        struct stat info {};
        const int fd = openRegularFile(path.c_str(), &info);
        if (fd >= 0) {
            out |= kOpens;
            same = same && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) >= c.bytes.size() &&
                   bytesOf(fd, kBound + 1) == expected;
            close(fd);
        }
        if (std::FILE* file = fopenRegularFile(path.c_str())) {
            out |= kStreams;
            same = same && bytesOf(file, kBound + 1) == expected;
            std::fclose(file);
        }
        return out | (same ? kBytesOk : 0);
    });
    ASSERT_GE(code, 0) << "the case did not end within 10 s";
    EXPECT_EQ(static_cast<FileRead>(code & kResult), c.read);
    EXPECT_EQ((code & kOpens) != 0, c.opens) << "openRegularFile";
    EXPECT_EQ((code & kStreams) != 0, c.opens) << "fopenRegularFile";
    EXPECT_NE(code & kBytesOk, 0) << "the bytes read";
    EXPECT_NE(code & kReadWithinSize, 0) << "bytes taken from the disk by the whole read";
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Files, RegularFile, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FileCase>& info) {
                             return std::string(info.param.name);
                         });

// A null path is a missing file on every way in.
TEST(RegularFileNull, IsMissing) {
    std::string bytes = "left over";
    EXPECT_EQ(readRegularFile(nullptr, kBound, bytes), FileRead::Missing);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(openRegularFile(nullptr), -1);
    EXPECT_EQ(fopenRegularFile(nullptr), nullptr);
}

}  // namespace
