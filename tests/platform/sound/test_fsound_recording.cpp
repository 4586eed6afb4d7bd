// The recording twin of the sound layer: what it writes down and what it
// answers, against the real layer's contract (fsound.h) written out by hand.
#include "platform/sound/fsound.h"
#include "platform/sound/fsound_recording.h"

#include "SoundFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Each test starts and ends with an empty recording, so sample, stream and channel numbers begin
// again at 1. The files it writes are a mono 22050 Hz tone, stereo 44100 Hz music, an empty file
// and 4096 bytes of 'x' that no decoder accepts.
class SoundRecording : public ::testing::Test {
protected:
    void SetUp() override {
        fsound::resetRecording();
        ASSERT_TRUE(soundtest::writeTone(tone, 1, 22050, 2205));
        ASSERT_TRUE(soundtest::writeTone(music, 2, 44100, 4410));
        { std::ofstream touch(empty); }
        // The 4096 bytes here are what the memory test later expects to see written as "4096
        // bytes".
        std::ofstream garbage(junk.c_str());
        garbage << std::string(4096, 'x');
    }
    void TearDown() override { fsound::resetRecording(); }

    // Turns the whole recording into text in call order, so one comparison checks the order, the
    // arguments and the answers together.
    static std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (const fsound::RecordedCall& call : fsound::recording()) {
            out.push_back(fsound::describe(call));
        }
        return out;
    }

    soundtest::TempFolder folder;
    const std::string tone = folder.file("tone.wav");
    const std::string music = folder.file("music.wav");
    const std::string empty = folder.file("empty.wav");
    const std::string junk = folder.file("junk.wav");
};

}  // namespace

// One session through every operation, on live, dead and unknown handles.
TEST_F(SoundRecording, WritesEveryCallAndAnswersAsTheRealLayer) {
    const float where[3] = {1.5f, -2.0f, 300.0f};
    const float speed[3] = {0.0f, 0.25f, -1.0f};
    // Loading before Init is still recorded and numbered as sample 1, but playing it answers -1.
    FSOUND_SAMPLE* before = FSOUND_Sample_Load(FSOUND_FREE, tone.c_str(), FSOUND_2D, 0, 0);
    const int early = FSOUND_PlaySound(FSOUND_FREE, before);  // no Init yet: -1
    FSOUND_Init(44100, 32, 0);
    // After Init the earlier sample is no longer known: it is written as "sample 0" and the play
    // fails.
    FSOUND_PlaySound(FSOUND_FREE, before);  // Init released it
    FSOUND_SAMPLE* engine = FSOUND_Sample_Load(FSOUND_FREE, tone.c_str(), FSOUND_HW3D | FSOUND_LOOP_NORMAL, 0, 0);
    // The channel, offset and length are written just as they were passed (7, 3, 4), even though
    // only the name and mode matter here.
    FSOUND_SAMPLE* flat = FSOUND_Sample_Load(7, tone.c_str(), FSOUND_2D, 3, 4);
    for (const std::string& refused : {folder.file("missing.wav"), empty, junk}) {
        FSOUND_Sample_Load(FSOUND_FREE, refused.c_str(), FSOUND_HW3D, 0, 0);
    }
    // A null name is written as an empty quoted string, and the load answers null.
    FSOUND_Sample_Load(FSOUND_FREE, nullptr, FSOUND_HW3D, 0, 0);
    FSOUND_Sample_SetDefaults(engine, 30000, 128, -1, 255);
    FSOUND_Sample_SetDefaults(flat, -1, 20, -1, -1);
    FSOUND_Sample_SetMinMaxDistance(engine, 4.0f, 10000.0f);
    // A minimum above the maximum is refused with 0, and the distances from the call before stay
    // in place.
    FSOUND_Sample_SetMinMaxDistance(engine, 5.0f, 4.0f);
    const int loop = FSOUND_PlaySound(FSOUND_FREE, engine);
    const int shot = FSOUND_PlaySound(FSOUND_FREE, flat);
    // Only FSOUND_FREE plays. A fixed channel such as 2 answers -1 and uses up no channel number.
    FSOUND_PlaySound(2, engine);
    FSOUND_3D_SetAttributes(loop, where, nullptr);
    // The 2-D sample answers 0, yet the position and velocity are still recorded.
    FSOUND_3D_SetAttributes(shot, where, speed);  // 2-D: FALSE
    FSOUND_GetFrequency(loop);
    // Its defaults passed -1 as the frequency, so the file's own 22050 Hz is reported.
    FSOUND_GetFrequency(shot);  // the file's rate
    FSOUND_SetFrequency(loop, 11000);
    // A frequency of 0 is refused, so the next GetFrequency still reports 11000.
    FSOUND_SetFrequency(loop, 0);
    FSOUND_GetFrequency(loop);
    FSOUND_StopSound(shot);
    // Stopping the same handle a second time answers 0. From then on its frequency reads 0, as for
    // any dead handle.
    FSOUND_StopSound(shot);
    FSOUND_GetFrequency(shot);
    // Freeing the sample ends channel 1, so the SetAttributes call after it answers 0.
    FSOUND_Sample_Free(engine);  // stops its channel
    FSOUND_3D_SetAttributes(loop, where, nullptr);
    FSOUND_StopSound(0);
    FSOUND_STREAM* intro = FSOUND_Stream_Open(music.c_str(), FSOUND_LOOP_NORMAL, 0, 0);
    FSOUND_Stream_Open(junk.c_str(), FSOUND_LOOP_NORMAL, 0, 0);
    const int first = FSOUND_Stream_Play(FSOUND_FREE, intro);
    // Playing a stream again gives a new channel (4) and ends the old one (3), so GetFrequency(3)
    // answers 0.
    FSOUND_Stream_Play(FSOUND_FREE, intro);  // restarts: the first channel dies
    FSOUND_GetFrequency(first);
    FSOUND_3D_Listener_SetAttributes(where, nullptr, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f);
    FSOUND_Update();
    FSOUND_PlaySound(FSOUND_FREE, flat);
    // FSOUND_ALL is written as -3, and the call answers 1.
    FSOUND_StopSound(FSOUND_ALL);
    // Channel 6 was never issued, so it answers 0.
    FSOUND_GetFrequency(6);
    FSOUND_Stream_Stop(intro);
    FSOUND_Stream_Close(intro);
    // Once the stream is closed it is written as "stream 0", and stopping it answers 0.
    FSOUND_Stream_Stop(intro);
    FSOUND_Close();
    // FSOUND_Close also forgets the samples, so this play is written with "sample 0" and answers
    // -1.
    FSOUND_PlaySound(FSOUND_FREE, flat);

    EXPECT_EQ(early, -1);
    const std::string q = "\"";
    // Channel numbers come from one counter shared by samples and streams, increasing 1 through 5.
    // Numbers are never reused, and refused calls use up none.
    const std::vector<std::string> expected = {
        "FSOUND_Sample_Load(-1, " + q + tone + q + ", 0x2000, 0, 0) = sample 1",
        "FSOUND_PlaySound(-1, sample 1) = -1",
        "FSOUND_Init(44100, 32, 0) = 1",
        "FSOUND_PlaySound(-1, sample 0) = -1",
        "FSOUND_Sample_Load(-1, " + q + tone + q + ", 0x1002, 0, 0) = sample 2",
        "FSOUND_Sample_Load(7, " + q + tone + q + ", 0x2000, 3, 4) = sample 3",
        "FSOUND_Sample_Load(-1, " + q + folder.file("missing.wav") + q + ", 0x1000, 0, 0) = null",
        "FSOUND_Sample_Load(-1, " + q + empty + q + ", 0x1000, 0, 0) = null",
        "FSOUND_Sample_Load(-1, " + q + junk + q + ", 0x1000, 0, 0) = null",
        "FSOUND_Sample_Load(-1, \"\", 0x1000, 0, 0) = null",
        "FSOUND_Sample_SetDefaults(sample 2, 30000, 128, -1, 255) = 1",
        "FSOUND_Sample_SetDefaults(sample 3, -1, 20, -1, -1) = 1",
        "FSOUND_Sample_SetMinMaxDistance(sample 2, 4, 10000) = 1",
        "FSOUND_Sample_SetMinMaxDistance(sample 2, 5, 4) = 0",
        "FSOUND_PlaySound(-1, sample 2) = 1",
        "FSOUND_PlaySound(-1, sample 3) = 2",
        "FSOUND_PlaySound(2, sample 2) = -1",
        "FSOUND_3D_SetAttributes(1, (1.5, -2, 300), null) = 1",
        "FSOUND_3D_SetAttributes(2, (1.5, -2, 300), (0, 0.25, -1)) = 0",
        "FSOUND_GetFrequency(1) = 30000",
        "FSOUND_GetFrequency(2) = 22050",
        "FSOUND_SetFrequency(1, 11000) = 1",
        "FSOUND_SetFrequency(1, 0) = 0",
        "FSOUND_GetFrequency(1) = 11000",
        "FSOUND_StopSound(2) = 1",
        "FSOUND_StopSound(2) = 0",
        "FSOUND_GetFrequency(2) = 0",
        "FSOUND_Sample_Free(sample 2)",
        "FSOUND_3D_SetAttributes(1, (1.5, -2, 300), null) = 0",
        "FSOUND_StopSound(0) = 0",
        "FSOUND_Stream_Open(" + q + music + q + ", 0x2, 0, 0) = stream 1",
        "FSOUND_Stream_Open(" + q + junk + q + ", 0x2, 0, 0) = null",
        "FSOUND_Stream_Play(-1, stream 1) = 3",
        "FSOUND_Stream_Play(-1, stream 1) = 4",
        "FSOUND_GetFrequency(3) = 0",
        "FSOUND_3D_Listener_SetAttributes((1.5, -2, 300), null, 0, 0, 1, 0, 1, 0)",
        "FSOUND_Update()",
        "FSOUND_PlaySound(-1, sample 3) = 5",
        "FSOUND_StopSound(-3) = 1",
        "FSOUND_GetFrequency(6) = 0",
        "FSOUND_Stream_Stop(stream 1) = 1",
        "FSOUND_Stream_Close(stream 1) = 1",
        "FSOUND_Stream_Stop(stream 0) = 0",
        "FSOUND_Close()",
        "FSOUND_PlaySound(-1, sample 0) = -1",
    };
    EXPECT_EQ(lines(), expected);

    // The fields hold the values passed, not their text.
    const fsound::RecordedCall& placed = fsound::recording()[18];
    // Entry 18 is the SetAttributes call on channel 2 that passed both where and speed. Counting
    // from 0, the earlier calls are 2 plays, Init, 7 loads, 4 setters, 3 plays and one
    // SetAttributes.
    ASSERT_EQ(placed.op, fsound::Op::SetAttributes);
    EXPECT_TRUE(placed.hasPosition && placed.hasVelocity);
    EXPECT_EQ(placed.position, (std::array<float, 3>{where[0], where[1], where[2]}));
    EXPECT_EQ(placed.velocity, (std::array<float, 3>{speed[0], speed[1], speed[2]}));
}

// A file from memory answers as the file does, and is written by its size
// and told apart by the hash of its bytes.
TEST_F(SoundRecording, FilesFromMemoryAnswerAsOnDiskAndAreWrittenByTheirSize) {
    // Reads the whole file as raw bytes, so its size and its hash can be compared with what was
    // recorded.
    const auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string toneBytes = bytesOf(tone), musicBytes = bytesOf(music), junkBytes = bytesOf(junk);
    const auto size = [](const std::string& bytes) { return static_cast<int>(bytes.size()); };
    FSOUND_Init(44100, 32, 0);
    // Memory loads are written by their byte count instead of a quoted name. The mode is written
    // with FSOUND_LOADMEMORY included.
    FSOUND_SAMPLE* sample =
        FSOUND_Sample_Load(FSOUND_FREE, toneBytes.data(), FSOUND_2D | FSOUND_LOADMEMORY, 0, size(toneBytes));
    FSOUND_Sample_Load(FSOUND_FREE, junkBytes.data(), FSOUND_HW3D | FSOUND_LOADMEMORY, 0, size(junkBytes));
    // The bytes are real but the length is 0, so the data is written as "0 bytes" and the load
    // answers null.
    FSOUND_Sample_Load(FSOUND_FREE, toneBytes.data(), FSOUND_HW3D | FSOUND_LOADMEMORY, 0, 0);
    // A null pointer with a length of 10 is also written as "0 bytes": the count comes from the
    // bytes read, not from the length argument.
    FSOUND_Sample_Load(FSOUND_FREE, nullptr, FSOUND_HW3D | FSOUND_LOADMEMORY, 0, 10);
    FSOUND_STREAM* stream =
        FSOUND_Stream_Open(musicBytes.data(), FSOUND_LOOP_NORMAL | FSOUND_LOADMEMORY, 0, size(musicBytes));
    FSOUND_GetFrequency(FSOUND_PlaySound(FSOUND_FREE, sample));
    FSOUND_GetFrequency(FSOUND_Stream_Play(FSOUND_FREE, stream));
    const std::string toneSize = std::to_string(toneBytes.size());
    const std::string musicSize = std::to_string(musicBytes.size());
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "FSOUND_Init(44100, 32, 0) = 1",
                  "FSOUND_Sample_Load(-1, " + toneSize + " bytes, 0xa000, 0, " + toneSize + ") = sample 1",
                  "FSOUND_Sample_Load(-1, 4096 bytes, 0x9000, 0, 4096) = null",
                  "FSOUND_Sample_Load(-1, 0 bytes, 0x9000, 0, 0) = null",
                  "FSOUND_Sample_Load(-1, 0 bytes, 0x9000, 0, 10) = null",
                  "FSOUND_Stream_Open(" + musicSize + " bytes, 0x8002, 0, " + musicSize + ") = stream 1",
                  "FSOUND_PlaySound(-1, sample 1) = 1",
                  "FSOUND_GetFrequency(1) = 22050",
                  "FSOUND_Stream_Play(-1, stream 1) = 2",
                  "FSOUND_GetFrequency(2) = 44100",
              }));
    const std::vector<fsound::RecordedCall>& calls = fsound::recording();
    // The hash is std::hash over the bytes as a string_view. This tells apart two memory files
    // that have the same size.
    EXPECT_EQ(calls[1].dataHash, std::hash<std::string_view>{}(toneBytes));
    EXPECT_EQ(calls[5].dataHash, std::hash<std::string_view>{}(musicBytes));
    EXPECT_NE(calls[1].dataHash, calls[5].dataHash);
    // Memory loads record no name.
    EXPECT_EQ(calls[1].name, "");
}

// Resetting clears the recording and starts the numbers again. After the reset a sample from
// before is unknown, and a new load is sample 1 again.
TEST_F(SoundRecording, ResetStartsTheNumbersAgain) {
    FSOUND_Init(44100, 32, 0);
    FSOUND_SAMPLE* sample = FSOUND_Sample_Load(FSOUND_FREE, tone.c_str(), FSOUND_2D, 0, 0);
    FSOUND_PlaySound(FSOUND_FREE, sample);
    fsound::resetRecording();
    EXPECT_TRUE(fsound::recording().empty());
    FSOUND_Init(44100, 32, 0);
    // The pointer still refers to a loaded sample, but the recording no longer knows it, so it is
    // written as "sample 0" and answers -1.
    FSOUND_PlaySound(FSOUND_FREE, sample);  // unknown now
    FSOUND_PlaySound(FSOUND_FREE, FSOUND_Sample_Load(FSOUND_FREE, tone.c_str(), FSOUND_2D, 0, 0));
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "FSOUND_Init(44100, 32, 0) = 1",
                           "FSOUND_PlaySound(-1, sample 0) = -1",
                           "FSOUND_Sample_Load(-1, \"" + tone + "\", 0x2000, 0, 0) = sample 1",
                           "FSOUND_PlaySound(-1, sample 1) = 1",
                       }));
}
