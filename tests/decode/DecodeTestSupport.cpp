/*
 * Makes the test clips with ffmpeg, reads them back as access units and compares pictures. Results
 * are kept on two levels: files and command outputs in a folder on disk shared by test processes,
 * and parsed clips in static objects inside one process. A request goes from clip or fieldClip to
 * makeFile, which encodes only when the file for that recipe is absent, and then to
 * readAccessUnits. The cache name hashes the recipe together with a stamp of the ffmpeg found on
 * the path, so a changed encoder gets new files.
 */
#include "tests/decode/DecodeTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

namespace decode_test {

namespace {

// Owns the folder: made on construction, deleted with its contents on destruction. If mkdtemp
// fails, path stays empty and the destructor deletes nothing.
struct TempFolder {
    std::string path;
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vm-decode-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated
        // buffer.
        name.push_back('\0');
        if (mkdtemp(name.data())) path = name.data();
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::string& tempDir() {
    // Made at the first call and destroyed at normal exit, so the returned path serves the whole
    // run.
    static TempFolder folder;
    return folder.path;
}

std::string run(const std::string& command, bool withStderr, int* status) {
    std::string full = command + (withStderr ? " 2>&1" : "");
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(full.c_str(), "r"), pclose);
    std::string out;
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
    // release() takes the pipe from the unique_ptr first, so it is closed once, here, where the
    // exit status can be read.
    int rc = pclose(pipe.release());
    // A shell that ended by a signal has no exit code and is reported as -1.
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

namespace {

// The second parameter lets calls be chained: cacheKey hashes the text first and goes on from that
// value through the ffmpeg stamp.
uint64_t fnv1a(const std::string& text, uint64_t hash = 14695981039346656037ull) {
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// Size and time of the ffmpeg on the path: another ffmpeg may encode differently.
const std::string& ffmpegStamp() {
    static const std::string stamp = [] {
        std::string s = run("command -v ffmpeg");
        std::error_code ec;
        // Follows links to the real program, so that a link pointed at another ffmpeg changes the
        // stamp. If that fails, the shell's answer itself is the stamp.
        std::filesystem::path exe = std::filesystem::canonical(s.substr(0, s.find('\n')), ec);
        if (ec) return s;
        auto size = std::filesystem::file_size(exe, ec);
        auto time = std::filesystem::last_write_time(exe, ec).time_since_epoch().count();
        return exe.string() + " " + std::to_string(size) + " " + std::to_string(time);
    }();
    return stamp;
}

// <folder of the test program>/../clip-cache, shared by the test programs of one build tree.
const std::string& cacheDir() {
    static const std::string dir = [] {
        std::error_code ec;
        // For a test program /build/tests/x the folder is /build/clip-cache. When the link cannot
        // be read or the folder cannot be made, the temporary folder is used and nothing outlives
        // the process.
        std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return tempDir();
        std::filesystem::path d = exe.parent_path().parent_path() / "clip-cache";
        std::filesystem::create_directories(d, ec);
        return ec ? tempDir() : d.string();
    }();
    return dir;
}

std::string cacheKey(const std::string& text) {
    // Sixteen hex digits of the 64-bit hash and the terminating null.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a(ffmpegStamp(), fnv1a(text))));
    return hex;
}

// A name in the cache folder for a file being made, unique to this process and call.
std::string scratchName(const std::string& name) {
    static std::atomic<unsigned> counter{0};
    // The process id keeps processes apart and the counter keeps calls apart. The name goes last
    // so that its extension still ends the path ffmpeg is given.
    return cacheDir() + "/.tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + name;
}

}  // namespace

std::string makeFile(const std::string& name, const std::string& args) {
    static std::mutex lock;
    // Held during the encoding, so threads of one process do not encode the same recipe twice. Two
    // processes still may; the later rename then replaces one whole file with another.
    std::lock_guard guard(lock);
    // Named by the recipe alone, so that tests asking for the same stream under other names share it.
    std::string path = cacheDir() + "/" + cacheKey(args) + std::filesystem::path(name).extension().string();
    if (!std::filesystem::exists(path)) {
        // Made under a name of its own and renamed into place, so that test processes running
        // side by side never read a file another is still writing.
        std::string scratch = scratchName(name);
        int status = 0;
        std::string out = run("ffmpeg -nostdin -v error -y " + args + " " + scratch, true, &status);
        EXPECT_EQ(status, 0) << out;
        std::error_code ec;
        if (status == 0) std::filesystem::rename(scratch, path, ec);
        EXPECT_FALSE(ec) << ec.message();
        // Clears what a failed run left behind. After a successful rename there is nothing under
        // this name and the call does nothing.
        std::filesystem::remove(scratch, ec);
    }
    return path;
}

// The command text is the key. Paths from makeFile already contain the hash of their recipe, so a
// changed recipe changes the command and its cached answer is not reused.
std::string runCached(const std::string& command) {
    static std::mutex lock;
    std::lock_guard guard(lock);
    std::string path = cacheDir() + "/" + cacheKey(command) + ".out";
    if (std::filesystem::exists(path)) {
        std::vector<uint8_t> bytes = readFile(path);
        return std::string(bytes.begin(), bytes.end());
    }
    int status = 0;
    std::string out = run(command, false, &status);
    // Output of a failed command is returned but not stored, so the next call runs it again.
    if (status == 0) {
        std::string scratch = scratchName("out");
        std::ofstream file(scratch, std::ios::binary);
        file << out;
        // Closed before the stream is tested, so that an error in the last flush also prevents the
        // rename.
        file.close();
        std::error_code ec;
        if (file) std::filesystem::rename(scratch, path, ec);
        std::filesystem::remove(scratch, ec);
    }
    return out;
}

// A key frame every 4 pictures (0, 4, 8 ...) is what the tests count on when they pick units by
// index; in Motion JPEG each picture stands alone. An unknown codec gives an empty string.
std::string encoderArgs(const std::string& codec) {
    if (codec == "h264") return "-c:v libx264 -preset ultrafast -bf 0 -g 4 -pix_fmt yuv420p -f h264";
    if (codec == "h265")
        return "-c:v libx265 -preset ultrafast -pix_fmt yuv420p -x265-params bframes=0:keyint=4:min-keyint=4:log-level=error -f hevc";
    if (codec == "mpeg4") return "-c:v mpeg4 -g 4 -q:v 3 -f m4v";
    if (codec == "mjpeg") return "-c:v mjpeg -q:v 3 -f mjpeg";
    return {};
}

Clip greyClip() {
    Clip c;
    c.width = 176;
    c.height = 144;
    // hue=s=0 sets the saturation to zero, which leaves only luma detail.
    c.path = makeFile("grey.h264", "-f lavfi -i testsrc2=s=176x144:r=25,hue=s=0 -frames:v 4 " + encoderArgs("h264"));
    std::string error;
    if (!decode_tool::readAccessUnits(c.path, 8, c.units, error)) ADD_FAILURE() << error;
    return c;
}

const Clip& clip(const std::string& codec, int width, int height, int frames) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<Clip>> clips;
    std::string key = codec + "_" + std::to_string(width) + "x" + std::to_string(height) + "_" + std::to_string(frames);
    std::lock_guard guard(lock);
    // The key holds all four arguments, such as h264_176x144_8. The map owns clips through
    // pointers and drops none, so returned references last until exit.
    auto& slot = clips[key];
    if (!slot) {
        slot = std::make_unique<Clip>();
        slot->streamType = decode_tool::streamTypeFromName(codec);
        slot->width = width;
        slot->height = height;
        slot->path = makeFile(key + "." + codec,
                              "-f lavfi -i testsrc2=s=" + std::to_string(width) + "x" + std::to_string(height) +
                                  ":r=25 -frames:v " + std::to_string(frames) + " " + encoderArgs(codec));
        std::string error;
        EXPECT_TRUE(decode_tool::readAccessUnits(slot->path, slot->streamType, slot->units, error)) << error;
    }
    return *slot;
}

// H.265 key frames carry their VPS (the encoder's default writes it once) and every frame
// starts with a 4-byte start code (the encoder gives slices 3-byte ones).
const Clip& deviceClip(const std::string& codec) {
    if (codec != "h265") return clip(codec);
    static const Clip h265 = [] {
        Clip c;
        c.width = 176;
        c.height = 144;
        c.streamType = 12;
        std::string args = encoderArgs("h265");
        // Replaces the 9 characters of "bframes=0" by themselves and the extra option, keeping the
        // colon-separated list whole.
        args.replace(args.find("bframes=0"), 9, "bframes=0:repeat-headers=1");
        c.path = makeFile("headers.h265", "-f lavfi -i testsrc2=s=176x144:r=25 -frames:v 8 " + args);
        std::string error;
        EXPECT_TRUE(decode_tool::readAccessUnits(c.path, 12, c.units, error)) << error;
        // Only the start code at the head of each unit is widened, from 00 00 01 to 00 00 00 01;
        // those further inside are left alone.
        for (auto& u : c.units)
            if (u.data.size() > 3 && u.data[0] == 0 && u.data[1] == 0 && u.data[2] == 1) u.data.insert(u.data.begin(), 0);
        return c;
    }();
    return h265;
}

std::vector<std::vector<uint8_t>> ffmpegPictures(const std::string& path, const char* pixFmt, int width, int height,
                                                 int bpp, const std::string& filter) {
    std::string cmd = "ffmpeg -nostdin -v error -i " + path + (filter.empty() ? "" : " -vf " + filter) +
                      " -sws_flags fast_bilinear -f rawvideo -pix_fmt " + pixFmt + " -";
    std::string raw = runCached(cmd);
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bpp);
    std::vector<std::vector<uint8_t>> pictures;
    // Cuts the raw output into pictures of fixed size, 176 x 72 x 3 = 38016 bytes for the field
    // clips. An incomplete picture at the end is dropped.
    for (size_t at = 0; at + size <= raw.size(); at += size)
        pictures.emplace_back(raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + size));
    return pictures;
}

const FieldClip& fieldClip(bool grey) {
    auto make = [](bool withoutColour) {
        FieldClip fc;
        fc.clip.width = 176;
        fc.clip.height = 72;
        fc.clip.streamType = 8;
        fc.clip.path = makeFile(withoutColour ? "fields-grey.h264" : "fields.h264",
                                std::string("-f lavfi -i testsrc2=s=176x72:r=25") + (withoutColour ? ",hue=s=0" : "") +
                                    " -frames:v 9 -c:v libx264 -preset ultrafast -g 100 "
                                    "-x264-params bframes=1:b-adapt=0:b-pyramid=none -f h264");
        std::string error;
        EXPECT_TRUE(decode_tool::readAccessUnits(fc.clip.path, 8, fc.clip.units, error)) << error;
        const auto& u = fc.clip.units;
        // Unit 0 goes alone and the other eight in pairs 1+2, 3+4, 5+6, 7+8, which makes five
        // buffers. With another number of units the pairs would not match, so buffers stays empty.
        if (u.size() == 9) {
            fc.buffers.push_back(u[0].data);
            for (size_t i = 1; i + 1 < u.size(); i += 2) {
                std::vector<uint8_t> b = u[i].data;
                b.insert(b.end(), u[i + 1].data.begin(), u[i + 1].data.end());
                fc.buffers.push_back(b);
            }
        }
        fc.reference = ffmpegPictures(fc.clip.path, "rgb24", 176, 72, 3);
        return fc;
    };
    // Both variants are built at the first call, whichever is asked for.
    static const FieldClip colour = make(false);
    static const FieldClip noColour = make(true);
    return grey ? noColour : colour;
}

namespace {

// Channel values of one pixel as 8-bit numbers.
void channels(const uint8_t* p, int outputFormat, int out[4], int& count) {
    // Formats 1 and 2 have three bytes a pixel, 3 and 4 have four, all compared as they are. The
    // others are 16-bit words, low byte first, whose fields are stretched to 0..255.
    if (outputFormat <= 4) {
        count = outputFormat <= 2 ? 3 : 4;
        for (int i = 0; i < count; ++i) out[i] = p[i];
        return;
    }
    unsigned v = static_cast<unsigned>(p[0] | (p[1] << 8));
    count = 3;
    if (outputFormat == 5 || outputFormat == 6) {
        // Five bits scale by 255/31, so 31 gives 255 and 16 gives 131. Green has six bits here and
        // scales by 255/63.
        out[0] = static_cast<int>(((v >> 11) & 31) * 255 / 31);
        out[1] = static_cast<int>(((v >> 5) & 63) * 255 / 63);
        out[2] = static_cast<int>((v & 31) * 255 / 31);
    } else {
        // Five bits for each channel; the top bit of the word is ignored.
        out[0] = static_cast<int>(((v >> 10) & 31) * 255 / 31);
        out[1] = static_cast<int>(((v >> 5) & 31) * 255 / 31);
        out[2] = static_cast<int>((v & 31) * 255 / 31);
    }
}

}  // namespace

// Pictures of different size, or empty ones, score 0, so they fail a minimum. A difference of 1 in
// every channel gives a mean square error of 1 and about 48.1 dB.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int outputFormat) {
    if (a.size() != b.size() || a.empty()) return 0.0;
    if (a == b) return std::numeric_limits<double>::infinity();
    const size_t bpp = outputFormat <= 2 ? 3 : outputFormat <= 4 ? 4 : 2;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i + bpp <= a.size(); i += bpp) {
        int ca[4], cb[4], count = 0;
        channels(&a[i], outputFormat, ca, count);
        channels(&b[i], outputFormat, cb, count);
        for (int c = 0; c < count; ++c) {
            double d = ca[c] - cb[c];
            sum += d * d;
            ++n;
        }
    }
    double mse = sum / static_cast<double>(n);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace decode_test
