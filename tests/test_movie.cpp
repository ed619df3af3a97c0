// Recorded frames into a movie: which frames are found, the ffmpeg command, and what happens with
// and without ffmpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include "Files/movie.h"

namespace {

class MovieTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corvane-movie-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        const char* p = std::getenv("PATH");
        path = p ? p : "";
    }
    void TearDown() override {
        setenv("PATH", path.c_str(), 1);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    void Touch(const std::string& name) { std::ofstream(dir + "/" + name) << "x"; }
    std::string dir, path;
};

} // namespace

// The run of consecutive numbers from the lowest; other files are not frames.
TEST_F(MovieTest, FramesAreTheFirstRunOfNumbers) {
    EXPECT_EQ(FindFrames(dir).count, 0);
    for (const char* n : {"0012.png", "0013.png", "0014.png", "0016.png", "frames.csv", "12.png", "00150.png",
                          "0015.jpg", "abcd.png", "trajectory.xyz"})
        Touch(n);
    const FrameRun run = FindFrames(dir);
    EXPECT_EQ(run.first, 12);
    EXPECT_EQ(run.count, 3);
    EXPECT_EQ(FindFrames(dir + "/missing").count, 0);
}

TEST_F(MovieTest, CommandIsArgumentsNotAShellLine) {
    FrameRun run;
    run.first = 7;
    run.count = 40;
    const std::vector<std::string> cmd = MovieCommand("/usr/bin/ffmpeg", "/a dir; rm -rf x", run, 30, "/o/m.mp4.part");
    const std::vector<std::string> expected = {
        "/usr/bin/ffmpeg", "-y", "-loglevel", "error", "-framerate", "30", "-start_number", "7", "-i",
        "/a dir; rm -rf x/%04d.png", "-frames:v", "40", "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264",
        "-pix_fmt", "yuv420p", "-f", "mp4", "/o/m.mp4.part"};
    EXPECT_EQ(cmd, expected);
}

TEST_F(MovieTest, WithoutFfmpegItSaysHowToInstallIt) {
    setenv("PATH", dir.c_str(), 1);  // nothing to run here
    EXPECT_EQ(FindFfmpeg(), "");
    Touch("0000.png");
    EXPECT_EQ(MakeMovie(dir, 25, dir + "/movie.mp4"), c_no_ffmpeg);
    EXPECT_NE(std::string(c_no_ffmpeg).find("apt-get install ffmpeg"), std::string::npos);
    EXPECT_NE(access((dir + "/movie.mp4").c_str(), F_OK), 0);
}

// A stand-in ffmpeg that fails: no movie, no partial file.
TEST_F(MovieTest, FailedFfmpegLeavesNothing) {
    const std::string fake = dir + "/ffmpeg";
    std::ofstream(fake) << "#!/bin/sh\necho partial > \"$(eval echo \\${$#})\"\nexit 1\n";
    chmod(fake.c_str(), 0755);
    setenv("PATH", dir.c_str(), 1);
    Touch("0000.png");
    const std::string failure = MakeMovie(dir, 25, dir + "/movie.mp4");
    EXPECT_EQ(failure, "ffmpeg could not make " + dir + "/movie.mp4 (exit status 1)");
    EXPECT_NE(access((dir + "/movie.mp4").c_str(), F_OK), 0);
    EXPECT_NE(access((dir + "/movie.mp4.part").c_str(), F_OK), 0);
}

// With the real ffmpeg (when installed): a playable MP4 of the frames.
TEST_F(MovieTest, RealFfmpegMakesAnMp4) {
    if (FindFfmpeg().empty()) GTEST_SKIP() << "ffmpeg is not installed";
    // Three frames of one pixel (an odd size: the command pads it to an even one), a minimal PNG.
    static const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53,
        0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00,
        0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e,
        0x44, 0xae, 0x42, 0x60, 0x82};
    for (const char* n : {"0003.png", "0004.png", "0005.png"}) {
        std::ofstream f(dir + "/" + n, std::ios::binary);
        f.write(reinterpret_cast<const char*>(png), sizeof png);
    }
    EXPECT_EQ(MakeMovie(dir, 10, dir + "/movie.mp4"), "");
    std::ifstream movie(dir + "/movie.mp4", std::ios::binary);
    char head[12] = {0};
    movie.read(head, 12);
    EXPECT_EQ(std::string(head + 4, 4), "ftyp");  // an MP4 container
}
