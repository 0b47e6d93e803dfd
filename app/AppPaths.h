// Where the program keeps its files: the data folder (the --home option, else $VISTAMOOR_HOME,
// else ~/.local/share/vistamoor), its Documents folder with the database and the document
// folders, and a temporary folder of its own (never the shared /tmp, which the program empties).
#pragma once

#include <string>
#include <string_view>

namespace app {

struct AppPaths {
    std::string home;
    std::string documents;  // home/Documents
    std::string temporary;  // home/tmp

    static AppPaths under(const std::string& home);
    std::string document(std::string_view name) const { return documents + "/" + std::string(name); }
};

// The data folder from the option, the environment value and the user's home folder, in that
// order of precedence; empty texts count as absent.
std::string resolveHome(std::string_view option, std::string_view environment, std::string_view userHome);
// The same from this process's environment (HOME, else the password database).
std::string resolveHome(std::string_view option);

// File helpers whose failures are ignored (emptying a folder: removeFilesAtPath), as the launch wants: the path fields hold the
// paths whatever happened.
void createFolder(const std::string& path);  // the parent must exist
void removeTree(const std::string& path);    // the path and everything below it, when present
bool pathExists(const std::string& path);

// A single file or folder name: not empty, not "." or "..", no "/" and no NUL. Names read from
// the database pass this before they are joined to a folder.
bool isPlainName(std::string_view name);

}  // namespace app
