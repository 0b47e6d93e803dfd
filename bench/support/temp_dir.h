// Benchmark helper: a fresh folder under the system's temporary folder; the caller removes it.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace benchsupport {

inline std::string makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vm-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

}  // namespace benchsupport
