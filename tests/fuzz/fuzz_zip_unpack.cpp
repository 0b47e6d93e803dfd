// Zip archives from outside (downloaded pages, exchange files) unpacked into a scratch folder:
// nothing may land outside it and no more than the bound may be written, whatever the archive
// says.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "compat/Log.h"
#include "kit/Zip.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path base = [] {
        std::string pattern = (fs::temp_directory_path() / "vm-fuzz-zip-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern);
    }();
    static compat::LogCapture quiet;
    kit::safeZipEntryPath(std::string_view(reinterpret_cast<const char*>(data), size));

    std::error_code ec;
    fs::remove_all(base / "out", ec);
    fs::create_directories(base / "out");
    {
        std::ofstream(base / "in.zip", std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    kit::UnzipLimits limits;
    limits.maximumTotalBytes = 1 << 20;
    const kit::UnzipResult result = kit::unzipArchive(base / "in.zip", base / "out", limits);
    uint64_t written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(base / "out", ec))
        if (entry.is_regular_file(ec)) written += entry.file_size(ec);
    if (written > limits.maximumTotalBytes || result.bytesWritten > limits.maximumTotalBytes) std::abort();
    // Only "in.zip" and "out" may exist beside each other.
    for (const auto& entry : fs::directory_iterator(base)) {
        const auto name = entry.path().filename();
        if (name != "in.zip" && name != "out") std::abort();
    }
    return 0;
}
