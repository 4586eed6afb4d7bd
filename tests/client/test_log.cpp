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

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "FileTestUtils.h"

using clienttest::fixedClock;
using testsupport::readFile;
using testsupport::UnreadPipe;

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

TEST(Log, UnopenableFileStillGivesAStreamThatWritesNowhere) {
    Log log;
    EXPECT_TRUE(log.open("no-such-dir/x/y.log"));
    log.write("goes nowhere");
    EXPECT_TRUE(log.close());
}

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
