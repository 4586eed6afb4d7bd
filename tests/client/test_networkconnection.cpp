/*
 * Tests the client's network connection against a loopback server in the same process. Each test
 * alternates the server's service with the connection's polls and captures what the polls print to
 * standard output. It then checks either the bytes the server received or the lines printed for
 * packets the server sent. Runs of packets end with a sentinel packet, whose line marks the end of
 * the output.
 */
#include "client/networkconnection.h"

#include "platform/net/LoopbackServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

using nettest::Bytes;
using nettest::pumpUntil;
using nettest::secondsSince;

namespace {

// openAndConnect waits until the output is exactly this line, printed once the server has accepted
// the connection.
const std::string ACCEPTED_LINE = "Unhandled packet (not a problem): 16\n";
// Sent after the packets under test: once its line is out, theirs are too.
const std::string SENTINEL_LINE = "Unhandled packet (not a problem): 5\n";

// Matches may overlap, since each search restarts one past the last hit: "aa" occurs twice in
// "aaa".
size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class NetworkConnectionLoopback : public testing::Test {
protected:
    // Builds the connection to the server's port, then steps until both the acceptance line is out
    // and the server holds a peer.
    void openAndConnect() {
        connection.reset(new NetworkConnection("127.0.0.1", std::to_string(server.port).c_str()));
        ASSERT_TRUE(
            pumpUntil([&] { step(); }, [&] { return output == ACCEPTED_LINE && server.peer != nullptr; }));
    }
    // The server's side, then polls with what they print kept.
    void step(int32_t polls = 1) {
        // The server is serviced first, so what it has queued or accepted is there for this step's
        // polls.
        server.service();
        // Capture spans only the polls, so output gathers just what poll printed, appended across
        // steps.
        testing::internal::CaptureStdout();
        for (int32_t i = 0; i < polls; ++i) {
            connection->poll();
        }
        output += testing::internal::GetCapturedStdout();
    }
    // What the packets printed, the sentinel's line taken off.
    std::string printedFor(const std::vector<Bytes>& packets) {
        // Cleared so the result covers only this run of packets.
        output.clear();
        for (const Bytes& bytes : packets) {
            server.send(bytes);
        }
        server.send({5});
        const auto sentinelSeen = [&] {
            return output.size() >= SENTINEL_LINE.size() &&
                   output.compare(output.size() - SENTINEL_LINE.size(), SENTINEL_LINE.size(),
                                  SENTINEL_LINE) == 0;
        };
        EXPECT_TRUE(pumpUntil([&] { step(16); }, sentinelSeen));
        // Drops the trailing sentinel line; when output is shorter than that line, the result is
        // empty rather than an out-of-range cut.
        return output.substr(0, output.size() - std::min(output.size(), SENTINEL_LINE.size()));
    }

    nettest::LoopbackServer server;
    std::unique_ptr<NetworkConnection> connection;
    std::string output;
};

// One packet's bytes and the exact text the polls should print for it.
struct ReplyCase {
    Bytes bytes;
    std::string printed;
};

class NetworkConnectionReplies : public NetworkConnectionLoopback,
                                 public testing::WithParamInterface<ReplyCase> {};

}  // namespace

TEST_F(NetworkConnectionLoopback, LoginSentBeforeAcceptanceArrivesAsTheIdAndTwoTerminatedTexts) {
    connection.reset(new NetworkConnection("127.0.0.1", std::to_string(server.port).c_str()));
    connection->sendLogin("pilot", "s3cret");
    connection->sendLogin(nullptr, nullptr);
    ASSERT_TRUE(pumpUntil([&] { step(); }, [&] { return server.messages.size() == 2; }));
    EXPECT_EQ(output, ACCEPTED_LINE);
    // Id 80 and three zero bytes, then "pilot" and "s3cret", each with its terminator: 4 + 6 + 7 =
    // 17 bytes. Null texts leave only the two terminators, 6 bytes.
    EXPECT_EQ(server.messages[0].bytes,
              (Bytes{80, 0, 0, 0, 'p', 'i', 'l', 'o', 't', 0, 's', '3', 'c', 'r', 'e', 't', 0}));
    EXPECT_EQ(server.messages[1].bytes, (Bytes{80, 0, 0, 0, 0, 0}));
    EXPECT_EQ(server.messages[0].channel, 0);
    EXPECT_TRUE(server.messages[0].flags & ENET_PACKET_FLAG_RELIABLE);
}

TEST_P(NetworkConnectionReplies, PrintTheirLines) {
    openAndConnect();
    EXPECT_EQ(printedFor({GetParam().bytes}), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(
    Packets, NetworkConnectionReplies,
    testing::Values(ReplyCase{{80, 1}, "\nIncoming Login result: 1\nLogin successful!\n"},
                    ReplyCase{{80, 0}, "\nIncoming Login result: 0\nLogin failed!\n"},
                    ReplyCase{{80, 255, 0}, "\nIncoming Login result: 255\nLogin successful!\n"},
                    ReplyCase{{16}, "Unhandled packet (not a problem): 16\n"},
                    // Malformed: nothing for an empty packet; a reply
                    // without its result byte is no login reply.
                    ReplyCase{{}, ""}, ReplyCase{{80}, "Unhandled packet (not a problem): 80\n"}));

// The fixed seed 14 gives the same thousand packets each run; empty packets print nothing, so only
// non-empty ones are counted.
TEST_F(NetworkConnectionLoopback, AnyRunOfServerPacketsGivesOneReportPerNonEmptyPacket) {
    openAndConnect();
    std::mt19937 random(14);
    std::vector<Bytes> packets(1000);
    size_t nonEmpty = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        // Even-indexed packets get 0 to 3 bytes, odd-indexed ones 0 to 1499.
        packets[i].resize(random() % (i % 2 == 0 ? 4 : 1500));
        for (unsigned char& b : packets[i]) {
            b = static_cast<unsigned char>(random());
        }
        if (!packets[i].empty()) {
            // Every third non-empty packet becomes a login reply; any other packet whose first
            // byte is 5 gets 6, so no packet matches the sentinel.
            packets[i][0] = i % 3 == 0           ? ID_LOGIN
                            : packets[i][0] == 5 ? 6
                                                 : packets[i][0];  // 5 is the sentinel
            ++nonEmpty;
        }
    }
    const std::string printed = printedFor(packets);
    const size_t replies = countOf(printed, "\nIncoming Login result: ");
    // Each non-empty packet gives exactly one line, either a login reply or an unhandled report.
    EXPECT_EQ(countOf(printed, "Unhandled packet (not a problem): ") + replies, nonEmpty);
    // Every login reply ends in exactly one verdict line.
    EXPECT_EQ(countOf(printed, "Login successful!\n") + countOf(printed, "Login failed!\n"), replies);
}

TEST(NetworkConnection, UnreachableTargetsReportFailureOnTheFirstPoll) {
    // Port texts atoi reads as outside 1-65535 (beyond int, 4294975284 would
    // wrap to 7988), and hosts that cannot resolve.
    const char* targets[][2] = {
        {"127.0.0.1", "0"},     {"127.0.0.1", "70000"},      {"127.0.0.1", "-1"},       {"127.0.0.1", "abc"},
        {"127.0.0.1", nullptr}, {"127.0.0.1", "4294975284"}, {"no such host!", "7988"}, {nullptr, "7988"}};
    for (const auto& target : targets) {
        NetworkConnection connection(target[0], target[1]);
        connection.sendLogin("pilot", "pw");
        testing::internal::CaptureStdout();
        connection.poll();
        // Two polls, yet the expected text holds the line once: the failure is reported a single
        // time.
        connection.poll();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unhandled packet (not a problem): 17\n")
            << (target[0] ? target[0] : "null") << " " << (target[1] ? target[1] : "null");
    }
}

TEST(NetworkConnection, DeletingWhileTheServerNeverAnsweredIsPrompt) {
    nettest::SilentPort silent;
    // The silent port never answers, so deletion comes before any handshake completes.
    auto* connection = new NetworkConnection("127.0.0.1", std::to_string(silent.port).c_str());
    connection->sendLogin("pilot", "pw");
    connection->poll();
    const auto start = std::chrono::steady_clock::now();
    delete connection;
    EXPECT_LT(secondsSince(start), 1.5);
}

TEST_F(NetworkConnectionLoopback, DeletingWhileConnectedIsBoundedAndTheServerHearsIt) {
    openAndConnect();
    const auto start = std::chrono::steady_clock::now();
    connection.reset();  // the server, not serviced meanwhile, cannot acknowledge
    EXPECT_LT(secondsSince(start), 1.5);
    // Servicing the server alone after the delete must record exactly one disconnect.
    EXPECT_TRUE(pumpUntil([&] { server.service(); }, [&] { return server.disconnects == 1; }));
}
