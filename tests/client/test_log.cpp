#include "ClientTestSupport.h"
#include "client/eventreceiver.h"
#include "client/exception.h"
#include "client/globals.h"
#include "client/log.h"
#include "client/networkconnection.h"
#include "client/startup.h"
#include "platform/localtime.h"
#include "platform/messagebox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileTestUtils.h"

using clienttest::fixedClock;
using testsupport::readFile;
using testsupport::UnreadPipe;

namespace fs = std::filesystem;

TEST(Log, LinesCarryTheStampAndSurviveWithoutClose) {
    const char* name = "log_lines.log";
    {
        std::ofstream old(name);
        old << "left over from the last session\n";
    }
    Log log;
    log.setClock(fixedClock);
    log.write("before open is dropped");
    ASSERT_TRUE(log.open(name));
    log.write("first");
    log.write(nullptr);
    log.writeWide(L"wide \u00e9t\u00e9 text");
    // Flushed at once: the lines are there while the log is still open.
    EXPECT_EQ(readFile(name),
              "03.02.2007 09:05:00: first\n"
              "03.02.2007 09:05:00: wide ?t? text\n");
    EXPECT_TRUE(log.close());
    log.write("after close is dropped");
    EXPECT_EQ(readFile(name).find("dropped"), std::string::npos);
}

namespace {

// What may stand where the log is to be written, and what opening it does.
struct LogPlace {
    const char* name;
    const char* at;  // the log's name, in a fresh folder
    void (*make)(const std::string& path);
    bool viaLink;  // made beside it, as "target", the log's name a link to that
    bool reader;   // a FIFO there has a reader, which never reads
    bool taken;    // the log writes into it
    bool saysSo;   // standard error says the session runs without a log
};

void nothing(const std::string&) {}

void oldFile(const std::string& path) {
    testsupport::writeFile(path, "left over from the last session\n");
}

void fifo(const std::string& path) {
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
}

void makeFolder(const std::string& path) {
    fs::create_directory(path);
}

void nullDevice(const std::string& path) {
    fs::create_symlink("/dev/null", path);
}

const LogPlace kLogPlaces[] = {
    {"Nothing", "Session.log", nothing, false, false, true, false},
    {"RegularFile", "Session.log", oldFile, false, false, true, false},
    {"LinkToRegularFile", "Session.log", oldFile, true, false, true, false},
    {"MissingFolder", "no/such/folder/Session.log", nothing, false, false, false, false},
    // Opening a FIFO for writing waits for a reader, for ever without one.
    {"FifoWithoutReader", "Session.log", fifo, false, false, false, true},
    {"FifoWithReader", "Session.log", fifo, false, true, false, true},
    {"LinkToFifo", "Session.log", fifo, true, false, false, true},
    {"Folder", "Session.log", makeFolder, false, false, false, true},
    {"Device", "Session.log", nullDevice, false, false, false, true},
};

void PrintTo(const LogPlace& place, std::ostream* out) {
    *out << place.name;
}

class LogPlaces : public testing::TestWithParam<LogPlace> {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "log_place_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        if (release >= 0) {
            close(release);
        }
        fs::remove_all(folder);
    }

    // Opens the log on a thread; when that has not returned after a
    // generous time, a reader opened on the path lets a FIFO's open go on
    // (and stays, so that the log's writes find one).
    bool openPromptly(Log& log, const std::string& path, bool& taken) {
        std::atomic<bool> done{false};
        std::thread opener([&] {
            taken = log.open(path.c_str());
            done = true;
        });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const bool prompt = done;
        if (!prompt) {
            release = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        }
        opener.join();
        return prompt;
    }

    std::string folder;
    int release = -1;
};

}  // namespace

TEST_P(LogPlaces, OnlyARegularFileIsTakenAndNothingElseStopsTheStart) {
    const LogPlace& place = GetParam();
    const std::string path = folder + "/" + place.at;
    const std::string made = place.viaLink ? folder + "/target" : path;
    place.make(made);
    if (place.viaLink) {
        fs::create_symlink("target", path);
    }
    const int reader = place.reader ? open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    struct stat before {};
    const bool existed = lstat(path.c_str(), &before) == 0;

    Log log;
    log.setClock(fixedClock);
    bool taken = false;
    testing::internal::CaptureStderr();
    const bool prompt = openPromptly(log, path, taken);
    const std::string said = testing::internal::GetCapturedStderr();
    log.write("a line");
    EXPECT_TRUE(log.close());

    EXPECT_TRUE(prompt) << "the open waited";
    EXPECT_EQ(taken, place.taken);
    EXPECT_EQ(said, place.saysSo ? path + ": not a regular file, so this session runs without a log\n" : "");
    if (place.taken) {
        EXPECT_EQ(readFile(made), "03.02.2007 09:05:00: a line\n");
    }
    // What stood there is left as it was: the same kind of thing, and a
    // FIFO's reader finds nothing in it.
    struct stat after {};
    if (existed) {
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    }
    if (reader >= 0) {
        char byte = 0;
        EXPECT_LE(read(reader, &byte, 1), 0);
        close(reader);
    }
}

INSTANTIATE_TEST_SUITE_P(Places, LogPlaces, testing::ValuesIn(kLogPlaces),
                         [](const testing::TestParamInfo<LogPlace>& info) {
                             return std::string(info.param.name);
                         });

namespace {

// Standard output and error both made `stream`, then every writer of the
// game writes there: the network's line, the engine's log (its version at
// start and a text), a message box and the C library's streams. Exits 0 when
// the process lived through them all and the log holds each line; ended by
// SIGALRM when a writer waited for the stream.
[[noreturn]] void writeEverywhere(bool readerGone) {
    ignoreBrokenOutput();
    alarm(20);
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        auto* stream = new UnreadPipe(!readerGone);  // held to the end
        if (readerGone) {
            stream->closeReader();
        }
        if (dup2(stream->writeEnd(), fd) < 0) {
            std::_Exit(2);
        }
    }
    Log log;
    log.setClock(fixedClock);
    log.open("standard_streams.log");
    globals.log = &log;
    NetworkConnection connection("127.0.0.1", "0");
    connection.poll();
    connection.poll();
    EventReceiver receiver;
    irr::SIrrlichtCreationParameters params;
    params.DriverType = irr::video::EDT_NULL;
    params.EventReceiver = &receiver;
    params.LoggingLevel = irr::ELL_INFORMATION;
    irr::IrrlichtDevice* device = irr::createDeviceEx(params);
    if (device != nullptr) {
        device->getLogger()->log("an engine text", irr::ELL_INFORMATION);
        device->drop();
    }
    showMessageBox("Exception", "Critical error!");
    // The libraries underneath, printing through the C library.
    std::puts("a library's line");
    std::fflush(stdout);
    std::fprintf(stderr, "a library's message\n");
    globals.log = nullptr;
    log.close();
    const std::string kept = readFile("standard_streams.log");
    for (const char* line : {": Unhandled packet (not a problem): 17\n",
                             ": ->Irrlicht: Irrlicht Engine version", ": ->Irrlicht: an engine text\n"}) {
        if (kept.find(line) == std::string::npos) {
            std::_Exit(3);
        }
    }
    std::_Exit(0);
}

}  // namespace

// A pipe whose reader has gone (`tarnwell 2>&1 | head` once head is done)
// and one whose reader never reads (a launcher that reads only at the end),
// full: the game neither dies nor waits.
TEST(StandardStreams, LinesNobodyTakesAreDroppedAndKeptInTheLog) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(writeEverywhere(true), testing::ExitedWithCode(0), "") << "reader gone";
    EXPECT_EXIT(writeEverywhere(false), testing::ExitedWithCode(0), "") << "full pipe nobody reads";
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(Exception, TextsAndLogLine) {
    const char* name = "exception.log";
    Log log;
    log.setClock(fixedClock);
    ASSERT_TRUE(log.open(name));
    globals.log = &log;
    const Exception e("x", 7, "m");
    const Exception copy(e);
    copy.log();
    globals.log = nullptr;
    e.log();  // no log: dropped
    log.close();
    EXPECT_EQ(readFile(name), "03.02.2007 09:05:00: EXCEPTION in x: line 7 - m\n");

    testing::internal::CaptureStderr();
    copy.showMessageBox();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Exception: Critical error!\nx: line 7\nm\n");

    // Over-long texts are cut to the boxes' buffers, never overrun.
    const Exception longOne("f", 1, std::string(5000, 'a').c_str());
    testing::internal::CaptureStderr();
    longOne.showMessageBox();
    EXPECT_EQ(testing::internal::GetCapturedStderr().size(), std::string("Exception: \n").size() + 255);
}

TEST(Exception, SourceNameIsRepositoryRelativeWithoutExtension) {
    EXPECT_EQ(exceptionSourceName("src/client/hud.cpp"), "src/client/hud");
    EXPECT_EQ(exceptionSourceName("/home/me/work/src/client/resourcehandler.cpp"),
              "src/client/resourcehandler");
    EXPECT_EQ(exceptionSourceName("x"), "x");
    try {
        THROW_EXCEPTION("boom");
    } catch (const Exception& e) {
        EXPECT_EQ(e.file, "tests/client/test_log");
        EXPECT_EQ(e.message, "boom");
        EXPECT_GT(e.line, 0);
    }
}
