// The media player over a clip ffmpeg makes here: every picture decoded, the sound played into
// the WAV backend for the clip's length; and its screen.
#include "kit/MediaPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "kit/Audio.h"
#include "kit/TestClock.h"
#include "test_peers.h"

namespace {

namespace fs = std::filesystem;
using testpeers::shell;
using testpeers::TempDir;

// Runs the command in a shell and returns what it wrote to standard output, joined from pieces of
// up to 255 characters. The exit status is ignored; a command that prints nothing gives an empty
// string, on which the std::stoi and std::stod calls below throw.
std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
        pclose(pipe);
    }
    return text;
}

TEST(MediaPlayer, DecodesEveryPictureAndPlaysTheSoundForTheClipsLength) {
    TempDir dir;
    const fs::path clip = dir / "clip.mp4";
    ASSERT_EQ(shell("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
                    "sine=frequency=440:sample_rate=44100 -t 2.4 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" +
                    clip.string() + "'"),
              0);
    // The expected values are measured on the encoded clip instead of being worked out from 2.4 s
    // at 25 pictures a second (60), since encoding and -shortest can shift both lengths a little.
    const int frames = std::stoi(output("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                        "stream=nb_read_frames -of csv=p=0 '" + clip.string() + "'"));
    const double soundLength = std::stod(output("ffprobe -v error -select_streams a:0 -show_entries stream=duration "
                                                "-of csv=p=0 '" + clip.string() + "'"));
    const fs::path wav = dir / "out.wav";
    kit::setAudioBackend(kit::AudioBackend::File);
    kit::setAudioFiles(wav.string(), "");
    {
        kit::TestClock clock;
        kit::MediaPlayer player(clip);
        std::atomic<int> shown{0};
        std::atomic<bool> ended{false}, endedOk{false};
        // Below any real time, so a first picture at 0 passes the order check; equal times pass
        // too.
        double lastTime = -1;
        player.onFrame = [&](kit::Image picture, double seconds) {
            EXPECT_EQ(picture.pixelWidth(), 160);
            EXPECT_GE(seconds, lastTime) << "in time order";
            lastTime = seconds;
            ++shown;
        };
        player.onEnd = [&](bool ok) {
            // Stored before ended: the polling thread reads endedOk as soon as it sees ended, and
            // must not find the old false.
            endedOk = ok;
            ended = true;
        };
        ASSERT_TRUE(player.play());
        EXPECT_FALSE(player.play()) << "already playing";
        // The pictures wait for their times and the WAV backend plays at the program clock's pace.
        EXPECT_TRUE(testpeers::eventually([&] {
            // One picture period at 25 a second, so each poll makes about one more picture due.
            clock.advance(std::chrono::milliseconds(40));
            return ended.load();
        }, std::chrono::seconds(60)));
        EXPECT_TRUE(endedOk);
        // Exact equality, for the player's own count and for the callbacks: no picture may be lost
        // or shown twice.
        EXPECT_EQ(player.framesDecoded(), frames);
        EXPECT_EQ(shown, frames);
        EXPECT_NEAR(player.audioSeconds(), soundLength, 0.1);
    }
    kit::setAudioFiles("", "");
    // Measures the written file itself, independently of the player's audioSeconds().
    const double played = std::stod(output("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                           wav.string() + "'"));
    EXPECT_NEAR(played, soundLength, 0.1) << "the WAV backend heard the whole sound";
}

TEST(MediaPlayer, AnUnreadableFileEndsAtOnceAndStopTwiceIsSafe) {
    TempDir dir;
    const fs::path junk = dir / "junk.mp4";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the player opens it.
    std::ofstream(junk) << "not a clip";
    kit::MediaPlayer player(junk);
    std::atomic<int> ends{0};
    // Starts true so that the later check proves onEnd passed false.
    std::atomic<bool> ok{true};
    player.onEnd = [&](bool good) {
        ok = good;
        // Counted after ok is stored, because the wait below ends on this counter.
        ++ends;
    };
    player.play();
    EXPECT_TRUE(testpeers::eventually([&] { return ends == 1; }));
    EXPECT_FALSE(ok);
    player.stop();
    player.stop();
    EXPECT_EQ(player.framesDecoded(), 0);
}

}  // namespace
