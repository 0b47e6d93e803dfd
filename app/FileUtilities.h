// The application delegate's file utilities: free space, emptying folders, unpacking
// downloaded zip archives, new UUID texts, the live-preview pictures kept tidy, the characters
// allowed in account names and the address that returns to a launching application.
//
// Preview pictures are JPEG files in the "preview" folder named "<uuid>_<time>_<channel>.jpg":
// the entry's uuid, the capture time in whole seconds since 1970 and the 1-based channel.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Free bytes of the file system that holds `path` (0 when it cannot be read).
uint64_t getFreeDiskSpace(const std::filesystem::path& path);

// Whether `name` can be used as one file or folder name inside a folder of ours: not empty,
// not "." or "..", no '/', '\' or NUL.
bool isPlainFileName(std::string_view name);

// A fresh file of our own in `folder` named "<stem>-XXXXXX<suffix>", open for writing; `path`
// is set when it opened. Two writers never get the same file.
FILE* openUniqueFile(const std::filesystem::path& folder, const std::string& stem, const std::string& suffix,
                     std::filesystem::path& path);

// Writes a file whole under a name of its own beside `path`, then renames it into place, so
// that two writers never share a file and a reader never sees half of one. `fill` writes the
// content; false (and nothing left behind) when it or the file fails.
bool writeFileAtomically(const std::filesystem::path& path, const std::function<bool(FILE*)>& fill);

// Deletes every top-level entry of `folder` (folders with their contents), and with
// `removeFolder` the folder itself. Errors are ignored: what cannot be deleted stays.
void removeFilesAtPath(const std::filesystem::path& folder, bool removeFolder);

// Deletes the entry's folder inside the "HA" folder when it exists. A uuid that is not a plain
// file name deletes nothing.
void removeAddrItemHAPath(const std::filesystem::path& haFolder, std::string_view uuid);

// Whether `freeBytes` leave room to unpack a zip of `zipBytes`: twice its size plus 64 MiB.
bool unzipHasRoom(uint64_t freeBytes, uint64_t zipBytes);

// The most an archive of `zipBytes` may declare it unpacks to with `freeBytes` free: what the
// disk holds beyond 64 MiB, a hundred times the archive (at least 64 MiB), and 8 GiB.
uint64_t unzipDeclaredBound(uint64_t freeBytes, uint64_t zipBytes);

// Unpacks `zip` into `folder`: false when the zip is missing, the folder cannot be created
// (its parent must exist) or the disk lacks room (the zip then stays). An existing folder is
// emptied first. After unpacking the zip is deleted and the unpacking's result answered; an
// archive with an entry that would land outside the folder, or whose entries declare more
// than unzipDeclaredBound, is refused whole; a failure midway leaves the folder empty.
bool unzipFile(const std::filesystem::path& zip, const std::filesystem::path& folder,
               const std::function<uint64_t(const std::filesystem::path&)>& freeSpace = getFreeDiskSpace);

// A new random UUID, upper-case and hyphenated.
std::string GetUUID();

struct PreviewName {
    std::string uuid;
    int64_t time = 0;
    int channel = 0;
};
// The parts of a preview picture's file name; nothing unless it has the extension "jpg" and
// three "_"-separated parts. Time and channel read as decimal numbers (leading digits; 0 when
// there are none).
std::optional<PreviewName> parsePreviewName(std::string_view fileName);

// The name (not the path) of the first preview picture of the entry's channel, in name order.
// With `removeOld`, pictures more than 300 s older than `nowSeconds` are deleted on the way.
// Nothing when the folder is missing or no picture remains.
std::optional<std::string> validImageFile(const std::filesystem::path& previewFolder, std::string_view uuid,
                                          int channel, bool removeOld, int64_t nowSeconds);
// Deletes every preview picture of the entry.
void removePreviewFile(const std::filesystem::path& previewFolder, std::string_view uuid);
// Keeps only the preview picture of the entry's channel whose name orders last.
void manageChannelPreviewFile(const std::filesystem::path& previewFolder, std::string_view uuid, int channel);
// manageChannelPreviewFile for channels 1 to `videoSupportCH` (channel 0 when it is 0).
void managePreviewFile(const std::filesystem::path& previewFolder, std::string_view uuid, int videoSupportCH);

// Characters allowed in account names: an ASCII letter or digit, or one of the listed marks.
bool AccountValidChar(char32_t ch);   // ~!@#$%^[]?*-+=();:/_\,.
bool AccountValidChar2(char32_t ch);  // .,_~!@$%^[]*+=()

// The address that returns to the application that launched this one: the launch URL with
// "?mode=back" after a launch by the system web browser, else "<launch name>://".
std::string backToLaunchAddress(std::string_view launchName, std::string_view launchURL);
