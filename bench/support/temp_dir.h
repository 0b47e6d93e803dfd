// Benchmark helper: a fresh folder under the system's temporary folder.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace benchsupport {

// The caller removes the folder.
inline std::string makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vm-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

// A fresh folder removed with everything in it when the object goes, whatever way the
// benchmark ends (a skipped run, an early return, the end of the process for a static one).
class TempDir {
public:
    TempDir() : path_(makeTempDir()) {}
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace benchsupport
