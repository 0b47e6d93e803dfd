// Zipping two 100 MB movies as the clip export does, beside the `zip` tool on the same files:
// counters kit_s and zip_s (seconds per run) and their ratio (kit / zip; below 1 is faster).
// The movies are stand-ins of incompressible bytes, as H.264 payloads are.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kit/ZipWriter.h"

namespace {

namespace fs = std::filesystem;

// Owns a temporary directory holding two 100 MiB files of pseudo-random bytes. Destruction removes
// the whole directory, so the archives the benchmark writes beside the movies go with it.
class Movies {
public:
    Movies() {
        // mkdtemp replaces the X's inside this string's own buffer, so pattern names the real
        // directory only after the call.
        std::string pattern = (fs::temp_directory_path() / "vmzip-XXXXXX").string();
        if (::mkdtemp(pattern.data())) dir_ = pattern;
        std::mt19937_64 random(42);
        std::vector<uint64_t> block(1 << 17);  // 1 MiB
        for (const char* name : {"20240307090000_A_1.mov", "20240307090000_A_2.mov"}) {
            files_.push_back(dir_ / name);
            std::ofstream out(files_.back(), std::ios::binary);
            for (int mb = 0; mb < 100; ++mb) {
                for (auto& word : block) word = random();
                out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 8));
            }
        }
    }
    ~Movies() {
        // With an error_code, a failed removal is not thrown out of the destructor.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const fs::path& dir() const { return dir_; }
    const std::vector<fs::path>& files() const { return files_; }

private:
    fs::path dir_;
    std::vector<fs::path> files_;
};

// Elapsed time, not CPU time, so waiting for the disk or a child process counts too.
double secondsOf(const std::function<void()>& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ZipTwoMovies(benchmark::State& state) {
    Movies movies;
    const fs::path ours = movies.dir() / "ours.zip", tool = movies.dir() / "tool.zip";
    double kit = 0, zip = 0;
    for (auto _ : state) {
        const double k = secondsOf([&] {
            if (!kit::createZipArchive(ours, movies.files()).ok) state.SkipWithError("createZipArchive failed");
        });
        // Only the kit's time becomes the iteration time; the tool's run goes into the counters
        // alone.
        state.SetIterationTime(k);
        kit += k;
        // zip updates an archive that already exists, so the last run's file is removed first,
        // outside the timed part.
        fs::remove(tool);
        zip += secondsOf([&] {
            // Changing directory first lets bare file names be passed; the measured time includes
            // starting the shell.
            const std::string command = "cd '" + movies.dir().string() + "' && zip -q '" + tool.string() + "' " +
                                        movies.files()[0].filename().string() + " " +
                                        movies.files()[1].filename().string();
            if (std::system(command.c_str()) != 0) state.SkipWithError("zip failed");
        });
    }
    const double runs = double(state.iterations());
    state.counters["kit_s"] = kit / runs;
    state.counters["zip_s"] = zip / runs;
    state.counters["ratio"] = zip > 0 ? kit / zip : 0;
    // Two files of 100 blocks of 1 MiB make 209,715,200 bytes per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * 200 * 1024 * 1024);
}
BENCHMARK(BM_ZipTwoMovies)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
