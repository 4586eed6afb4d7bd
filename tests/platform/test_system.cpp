// The crash path's signal-safe text and calendar against the C library, its
// writer of lines for standard output and error, the system figures from
// given tables, and the frame sleep.
#include "platform/crashsignals.h"
#include "platform/localtime.h"
#include "platform/sleep.h"
#include "platform/systemfigures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <string>

#include <sys/time.h>
#include <unistd.h>

#include "FileTestUtils.h"

namespace {

// Writes `content` to a file in gtest's temporary folder and returns its path. Each call with the
// same name overwrites the previous case's table. The ofstream temporary is destroyed at the end
// of its statement, which flushes and closes the file before the path is used.
std::string writeTable(const char* name, const std::string& content) {
    const std::string path = std::string(::testing::TempDir()) + name;
    std::ofstream(path) << content;
    return path;
}

}  // namespace

// Each round builds one line through SafeText's chained calls and the same line through snprintf.
// So number must pad with zeros to `digits`, signedNumber must print the sign, and address must
// print 0x with sixteen lower-case hex digits.
TEST(SafeText, FormatsAsPrintfDoesAndCutsCleanly) {
    std::mt19937_64 rng(14);
    for (int i = 0; i < 20000; ++i) {
        // Values of every magnitude, not just huge ones.
        const uint64_t value = rng() >> (rng() % 64);
        const uint32_t digits = static_cast<uint32_t>(rng() % 24);
        // The first round takes INT64_MIN, the one value whose negation overflows int64_t. Later
        // rounds shift to reach every magnitude, negative values included.
        const int64_t signedValue = i == 0 ? INT64_MIN : static_cast<int64_t>(rng()) >> (rng() % 64);
        // 160 bytes is well above the widest line: 23 padded digits, a bar, 20 characters of
        // signed value, a bar, then 18 of address.
        char expected[160];
        std::snprintf(expected, sizeof(expected), "%0*llu|%lld|0x%016llx", int(digits),
                      (unsigned long long)value, (long long)signedValue, (unsigned long long)value);
        char buffer[160];
        SafeText text(buffer, sizeof(buffer));
        text.number(value, digits)
            .text("|")
            .signedNumber(signedValue)
            .text("|")
            .address(reinterpret_cast<void*>(value));
        ASSERT_STREQ(buffer, expected);
        ASSERT_FALSE(text.cut());

        // A short buffer holds the terminated prefix and says so.
        const size_t capacity = rng() % 48;
        char shortBuffer[48];
        SafeText cut(shortBuffer, capacity);
        cut.text(expected);
        const std::string full(expected);
        ASSERT_EQ(cut.cut(), full.size() >= capacity);
        // With capacity 0 not even a terminator can be written, so the buffer is not read.
        if (capacity > 0) {
            ASSERT_EQ(std::string(shortBuffer), full.substr(0, capacity - 1));
        }
    }
}

// Each stream a standard output can be: what a line leaves there, and
// whether the writer said it all went. SIGPIPE keeps its default here, so a
// write to the pipe whose reader has gone would end the test binary.
TEST(WriteLineNow, GivesTheStreamWhatItTakesAtOnceAndDropsTheRest) {
    const std::string line = "Unhandled packet (not a problem): 16\n";
    const std::string tooLong = std::string(3 * PIPE_BUF, 'x') + "\n";
    // The cut line is exactly PIPE_BUF bytes with its last byte a newline, so what reaches the
    // pipe still ends as a line.
    const std::string cut = std::string(PIPE_BUF - 1, 'x') + "\n";
    // `full` asks UnreadPipe to start filled, `whole` is what writeLineNow must return, and
    // `added` is what the pipe must hold after the fill bytes.
    struct Case {
        const char* stream;
        bool full, readerGone;
        std::string text;
        bool whole;
        std::string added;
    };
    const Case cases[] = {
        {"pipe with room", false, false, line, true, line},
        {"pipe with room, two lines", false, false, "\nIncoming Login result: 1\nLogin successful!\n", true,
         "\nIncoming Login result: 1\nLogin successful!\n"},
        {"pipe with room, a line longer than a pipe takes at once", false, false, tooLong, false, cut},
        {"full pipe nobody reads", true, false, line, false, ""},
        {"pipe whose reader has gone", false, true, line, false, ""},
        {"nothing", false, false, "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream);
        testsupport::UnreadPipe pipe(c.full);
        if (c.readerGone) {
            pipe.closeReader();
        }
        EXPECT_EQ(writeLineNow(pipe.writeEnd(), c.text.data(), c.text.size()), c.whole);
        if (!c.readerGone) {
            // drain gives the `filled` 'f' bytes put in by UnreadPipe first, then whatever the
            // writer added. A pipe whose reader has gone has nothing to read back.
            EXPECT_EQ(pipe.drain(), std::string(pipe.filled, 'f') + c.added);
        }
    }

    // A regular file takes every line whole.
    const std::string path = std::string(::testing::TempDir()) + "write_line_now.txt";
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    EXPECT_TRUE(writeLineNow(file, line.data(), line.size()));
    EXPECT_TRUE(writeLineNow(file, "b\n", 2));
    close(file);
    EXPECT_EQ(testsupport::readFile(path), line + "b\n");
}

TEST(CalendarTime, AgreesWithGmtimeOverTenThousandYears) {
    std::mt19937_64 rng(1407);
    const int64_t first = -62135596800;  // 0001-01-01
    const int64_t last = 253402300799;   // 9999-12-31 23:59:59
    std::uniform_int_distribution<int64_t> anySecond(first, last);
    for (int i = 0; i < 50000; ++i) {
        const int64_t edges[] = {0, -1, first, last, 951782400 /* 2000-02-29 */, 4107542400 /* 2100-03-01 */};
        // The first six rounds take the edges: the epoch, the second before it, both ends of the
        // range, a leap day in a year divisible by 400, and 1 March of 2100, a year with no 29
        // February.
        const int64_t seconds = i < 6 ? edges[i] : anySecond(rng);
        const uint32_t nanoseconds = static_cast<uint32_t>(rng() % 1000000000u);
        const time_t t = static_cast<time_t>(seconds);
        std::tm expected{};
        ASSERT_NE(gmtime_r(&t, &expected), nullptr);
        LocalTime got;
        calendarTime(seconds, nanoseconds, &got);
        ASSERT_EQ(got.year, expected.tm_year + 1900) << seconds;
        ASSERT_EQ(got.month, expected.tm_mon + 1) << seconds;
        ASSERT_EQ(got.day, expected.tm_mday) << seconds;
        ASSERT_EQ(got.hour, expected.tm_hour) << seconds;
        ASSERT_EQ(got.minute, expected.tm_min) << seconds;
        ASSERT_EQ(got.second, expected.tm_sec) << seconds;
        // Milliseconds are truncated, not rounded: 999999999 ns gives 999.
        ASSERT_EQ(got.milliseconds, nanoseconds / 1000000u);
    }
}

// The figure is rounded to the nearest MHz (799.5 gives 800, 2596.138 gives 2596). Only the first
// "cpu MHz" line counts. An empty, non-numeric or negative value gives 0.
TEST(SystemFigures, ProcessorClockIsTheFirstCpuMhzLine) {
    const struct {
        const char* table;
        int32_t mhz;
    } cases[] = {
        {"processor\t: 0\ncpu MHz\t\t: 2596.138\ncpu MHz\t\t: 800.000\n", 2596},
        {"cpu MHz : 799.5\n", 800},
        {"cpu MHz:\n", 0},
        {"cpu MHz : fast\n", 0},
        {"cpu MHz : -5\n", 0},
        {"cpu MHz dynamic : 900\nBogoMIPS : 50.00\n", 0},  // another key, not "cpu MHz"
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getProcessorMhz(writeTable("cpuinfo", c.table).c_str()), c.mhz) << c.table;
    }
    // A missing table gives 0. The call without a path reads this machine's table, so only a
    // plausible range is checked.
    EXPECT_EQ(getProcessorMhz("/no/such/cpuinfo"), 0);
    const int32_t here = getProcessorMhz();
    EXPECT_GE(here, 0);
    EXPECT_LT(here, 100000);
}

TEST(SystemFigures, MemoryFromTableElseSysinfoAndTheClamp) {
    uint64_t total = 0;
    uint64_t available = 0;
    const std::string table =
        writeTable("meminfo", "MemTotal:       24682380 kB\nMemFree:  1 kB\nMemAvailable:   17716180 kB\n");
    // Table figures are in kB and come back multiplied by 1024. MemAvailable, not MemFree, gives
    // `available`.
    ASSERT_TRUE(getPhysicalMemory(total, available, table.c_str()));
    EXPECT_EQ(total, 24682380ull * 1024u);
    EXPECT_EQ(available, 17716180ull * 1024u);

    // No table: sysinfo still knows.
    ASSERT_TRUE(getPhysicalMemory(total, available, "/no/such/meminfo"));
    EXPECT_GT(total, 0u);
    EXPECT_GT(available, 0u);
    ASSERT_TRUE(getPhysicalMemory(total, available));
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, total);

    // Above 2^31 - 1 the 32-bit figures would wrap or print negative.
    EXPECT_EQ(clampMemoryFigure(0), 0u);
    EXPECT_EQ(clampMemoryFigure(2147483647u), 2147483647u);
    EXPECT_EQ(clampMemoryFigure(2147483648u), 2147483647u);
    EXPECT_EQ(clampMemoryFigure(4294967296u + 5u), 2147483647u);
    EXPECT_EQ(clampMemoryFigure(UINT64_MAX), 2147483647u);
}

TEST(Sleep, LastsTheWholeTimeThroughSignals) {
    struct sigaction ignore {};
    // The handler does nothing, so each alarm only interrupts the sleeping call. The test passes
    // only if sleepMilliseconds goes on for the rest of the 25 ms after every interruption.
    ignore.sa_handler = [](int) {};
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGALRM, &ignore, &previous), 0);
    // An alarm every 2 ms interrupts the sleep several times.
    itimerval every{{0, 2000}, {0, 2000}};
    itimerval stop{};
    setitimer(ITIMER_REAL, &every, nullptr);
    const auto start = std::chrono::steady_clock::now();
    sleepMilliseconds(25);
    const auto slept = std::chrono::steady_clock::now() - start;
    // The timer is stopped and the previous handler restored before the check, so a failed
    // expectation leaves no alarm firing into later tests.
    setitimer(ITIMER_REAL, &stop, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_GE(slept, std::chrono::milliseconds(25));
}
