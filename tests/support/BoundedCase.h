// A part of a test that may hang (a loader meeting a FIFO or /dev/zero) run
// in a child process with a time limit: a hang fails the test that was
// running, by name, and the rest of the binary's tests still run and report,
// where an alarm in the test's own process would end the whole binary with
// no test named. Header-only, GoogleTest and POSIX.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The leak sanitizer's check on demand (its header is not always installed):
// non-zero when it found and reported a leak.
extern "C" int __lsan_do_recoverable_leak_check();
#endif

namespace testsupport {

namespace bounded {

// One expectation's result as the child sends it: the header, then the file
// name and the message.
struct Record {
    int32_t type;  // testing::TestPartResult::Type
    int32_t line;
    uint32_t fileSize;
    uint32_t messageSize;
};

inline void append(std::string& out, const testing::TestPartResult& result) {
    const std::string file = result.file_name() != nullptr ? result.file_name() : "";
    const std::string message = result.message();
    const Record record{static_cast<int32_t>(result.type()), result.line_number(),
                        static_cast<uint32_t>(file.size()), static_cast<uint32_t>(message.size())};
    out.append(reinterpret_cast<const char*>(&record), sizeof(record));
    out += file;
    out += message;
}

}  // namespace bounded

// Runs `body` in a child process that has `seconds` to end. What the child's
// expectations find is reported as this test's own (a skip as a skip); a
// child still running at the limit is killed and fails the test as hung, one
// that dies fails it with its signal. The child shares this process's files
// and nothing else: what `body` changes in memory is gone when it returns,
// so a case builds and tears down what it uses inside `body`.
inline void expectEndsWithin(unsigned seconds, const std::function<void()>& body) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "the case";
    int channel[2];
    ASSERT_EQ(pipe2(channel, O_CLOEXEC), 0) << std::strerror(errno);
    std::fflush(nullptr);
    const pid_t child = fork();
    const int forkError = errno;
    if (child == 0) {
        close(channel[0]);
        std::string report;
        {
            testing::TestPartResultArray results;
            const testing::ScopedFakeTestPartResultReporter intercept(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
            try {
                body();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "uncaught exception: " << e.what();
            } catch (...) {
                ADD_FAILURE() << "uncaught exception";
            }
#if defined(__SANITIZE_ADDRESS__)
            // The child ends without the exit-time check, which would have
            // caught what the case leaked in this process.
            if (__lsan_do_recoverable_leak_check() != 0) {
                ADD_FAILURE() << "leaked (the sanitizer's report above)";
            }
#endif
            for (int i = 0; i < results.size(); ++i) {
                bounded::append(report, results.GetTestPartResult(i));
            }
        }
        for (size_t sent = 0; sent < report.size();) {
            const ssize_t wrote = write(channel[1], report.data() + sent, report.size() - sent);
            if (wrote <= 0 && errno != EINTR) {
                _exit(1);
            }
            sent += wrote > 0 ? static_cast<size_t>(wrote) : 0;
        }
        std::fflush(nullptr);
        _exit(0);
    }
    close(channel[1]);
    if (child < 0) {
        close(channel[0]);
        FAIL() << "cannot start " << name << ": " << std::strerror(forkError);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string report;
    bool hung = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{channel[0], POLLIN, 0};
        const int polled = left.count() > 0 ? poll(&ready, 1, static_cast<int>(left.count())) : 0;
        if (polled == 0) {
            hung = true;
            break;
        }
        char buffer[4096];
        const ssize_t got = polled > 0 ? read(channel[0], buffer, sizeof(buffer)) : -1;
        if (got == 0 || (got < 0 && errno != EINTR)) {
            break;  // the child has ended
        }
        report.append(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    }
    close(channel[0]);
    if (hung) {
        kill(child, SIGKILL);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (hung) {
        ADD_FAILURE() << name << " hung: still running after " << seconds << " s, ended";
        return;
    }
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << name << " died of signal " << WTERMSIG(status) << " (" << strsignal(WTERMSIG(status))
                      << ")";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << name << " could not report: its child exited " << WEXITSTATUS(status);
    }
    bool skipped = false;
    std::string skip;
    for (size_t at = 0; at + sizeof(bounded::Record) <= report.size();) {
        bounded::Record record;
        std::memcpy(&record, report.data() + at, sizeof(record));
        at += sizeof(record);
        const std::string file = report.substr(at, record.fileSize);
        const std::string message = report.substr(at + record.fileSize, record.messageSize);
        at += size_t(record.fileSize) + record.messageSize;
        switch (static_cast<testing::TestPartResult::Type>(record.type)) {
            case testing::TestPartResult::kNonFatalFailure:
            case testing::TestPartResult::kFatalFailure:
                ADD_FAILURE_AT(file.empty() ? "unknown file" : file.c_str(), record.line) << message;
                break;
            case testing::TestPartResult::kSkip:
                skipped = true;
                skip = message;
                break;
            case testing::TestPartResult::kSuccess:
                break;
        }
    }
    if (skipped) {
        GTEST_SKIP() << skip;
    }
}

}  // namespace testsupport
