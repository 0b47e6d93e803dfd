/*
 * Works out the data folder and the paths below it, and wraps file system calls so that they do
 * not throw on file errors. resolveHome() picks the folder and AppPaths::under() derives the rest
 * as text, without creating anything.
 */
#include "app/AppPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace app {

namespace fs = std::filesystem;

// Trailing slashes go, so "/data/vm//" becomes "/data/vm"; a lone "/" stays.
AppPaths AppPaths::under(const std::string& home) {
    AppPaths p;
    p.home = home;
    while (p.home.size() > 1 && p.home.back() == '/') p.home.pop_back();
    p.documents = p.home + "/Documents";
    p.temporary = p.home + "/tmp";
    return p;
}

std::string resolveHome(std::string_view option, std::string_view environment, std::string_view userHome) {
    if (!option.empty()) return std::string(option);
    if (!environment.empty()) return std::string(environment);
    // With no home folder known, the path starts at the current directory.
    std::string base = userHome.empty() ? std::string(".") : std::string(userHome);
    return base + "/.local/share/vistamoor";
}

std::string resolveHome(std::string_view option) {
    const char* env = std::getenv("VISTAMOOR_HOME");
    const char* home = std::getenv("HOME");
    std::string userHome = home ? home : "";
    if (userHome.empty()) {
        // An empty HOME counts as unset here. The text is copied at once because getpwuid()
        // returns storage that a later call may overwrite.
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) userHome = pw->pw_dir;
    }
    return resolveHome(option, env ? env : "", userHome);
}

void createFolder(const std::string& path) {
    std::error_code ec;
    fs::create_directory(path, ec);
}

void removeTree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

bool pathExists(const std::string& path) {
    std::error_code ec;
    // Does not follow links, so a link to a missing target exists. A lookup that fails answers
    // false.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace app
