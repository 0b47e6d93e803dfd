// Benchmark helper: a fresh folder under the system's temporary folder.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/app/temp_dir.h"

namespace benchsupport {

// The caller removes the folder.
inline std::string makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vm-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

// A fresh folder removed with everything in it when the object goes, whatever way the
// benchmark ends (a skipped run, an early return, the end of the process for a static one).
using TempDir = testsupport::TempDir;

}  // namespace benchsupport
