/*
 * Keeps pictures and videos as plain files in album folders under one root, described by a text
 * index that is read at construction. Saves, deletions, album creation, authorization requests and
 * picture requests become jobs that one worker thread runs in the order queued, while plain
 * lookups answer on the caller's thread from the index in memory. A change copies the index, edits
 * the copy, writes it to disk and then puts it in force. changeMutex covers such a whole change
 * and is taken before mutex, which covers just the shared fields.
 */
#include "kit/PhotoLibrary.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "kit/UUID.h"
#include "kit/Zip.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace kit {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIndexName = "index.txt";
constexpr std::string_view kIndexHeader = "photolibrary 1";

// Text fields are kept on one line: '%', tab, line breaks and other control bytes as %XX.
std::string escapeField(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Read as unsigned, so the bytes of UTF-8 text from 0x80 up aren't taken for control bytes and
    // pass unchanged. A tab, 0x09, becomes %09 and a percent sign %25, which lets unescapeField
    // tell an escape from plain text.
    for (unsigned char c : text) {
        if (c == '%' || c < 0x20 || c == 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += char(c);
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> unescapeField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two digits must follow the percent sign: in "%2" i is 0 and the size 2, so 0 + 2 >= 2
        // refuses it, while "%09" with size 3 gets through.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += char(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// A line with n tabs gives n + 1 fields, empty ones included, so there is at least one and the
// caller can read f[0] unchecked. The views point into the text of `line`.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

// Digits only; a value past int64's range (19 digits can be) is refused, not wrapped.
std::optional<int64_t> parseInteger(std::string_view text) {
    // from_chars would take a leading minus sign, so the first character is checked here to keep
    // negative numbers out.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "12x" is refused instead of read as 12.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A stored relative path must stay inside the library, and in its canonical spelling.
bool isSafeStoredPath(const std::string& path) {
    auto safe = safeZipEntryPath(path);
    // The index's own name is refused because deleting an asset stored under it would remove the
    // index.
    return safe && *safe == path && path != kIndexName;
}

// Makes a title usable as one folder name: "a/b" becomes "a_b" and ".x" becomes "_.x". Different
// titles can give the same name, which ensureAlbum settles with a number.
std::string folderNameForTitle(std::string_view title) {
    std::string name;
    for (unsigned char c : title) name += (c < 0x20 || c == '/' || c == '\\' || c == 0x7F) ? '_' : char(c);
    if (name.empty()) name = "Album";
    if (name.front() == '.') name.insert(name.begin(), '_');
    if (name.size() > 200) name.resize(200);
    return name;
}

// "clip.MOV" gives "mov". A missing extension, one over five characters or one with anything but
// ASCII letters and digits becomes "mp4", so the result fits freshFile's name buffer.
std::string lowerExtension(const fs::path& file) {
    std::string ext = file.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    if (ext.empty() || ext.size() > 5) return "mp4";
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return "mp4";
    }
    return ext;
}

const char* pictureExtension(const std::vector<uint8_t>& data) {
    static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return "jpg";
    if (data.size() >= sizeof kPng && std::equal(std::begin(kPng), std::end(kPng), data.begin())) return "png";
    return nullptr;
}

bool hasAccess(PhotoAuthorizationStatus status) {
    return status == PhotoAuthorizationStatus::Authorized || status == PhotoAuthorizationStatus::Limited;
}

int64_t wallMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(compat::clock().wallNow().time_since_epoch()).count();
}

// Writes `bytes` to `path` through a temporary file, flushed, then renamed over it.
bool writeFileAtomically(const fs::path& path, std::string_view bytes, std::string& error) {
    // The temporary file lies beside its target, because rename replaces a file in one step only
    // within a single file system.
    const fs::path temp = path.string() + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error = "cannot write " + temp.string() + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    // The data must be on disk before the rename, or a power cut could leave the final name on an
    // incomplete file.
    const bool written = done == bytes.size() && ::fsync(fd) == 0;
    // Kept now because close may overwrite errno; the message below uses it when writing failed,
    // and the current errno when close or rename did.
    const int savedErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path.string() + ": " + std::strerror(written ? errno : savedErrno);
        ::unlink(temp.c_str());
        return false;
    }
    // The rename is a change of the directory, and syncing that makes it last through a crash. The
    // new file is already in place, so a failure here isn't reported.
    if (const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// Refuses oversized files before allocating, then demands exactly the size found, so a file that
// shrinks in between counts as unreadable.
std::optional<std::vector<uint8_t>> readFile(const fs::path& path, uintmax_t limit) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size > limit) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> data(size);
    if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), std::streamsize(size))) return std::nullopt;
    return data;
}

// An empty field stands for no date, and parsePhotoIndex turns it back into kPhotoNoDate.
std::string formatDate(int64_t date) { return date == kPhotoNoDate ? std::string() : std::to_string(date); }

std::string formatDuration(double seconds) {
    // Written as a negation so that NaN is caught along with the -1 that means not known; both
    // become an empty field.
    if (!(seconds >= 0)) return {};
    char text[32];
    // Without a precision to_chars gives the shortest text that reads back as the same double,
    // whatever the locale, so durations don't drift over repeated loading and saving.
    auto [end, ec] = std::to_chars(text, text + sizeof text, seconds);
    return ec == std::errc() ? std::string(text, end) : std::string();
}

// An empty field is "not known"; anything else must be a plain non-negative number.
std::optional<double> parseDuration(std::string_view text) {
    if (text.empty()) return -1.0;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The negated test also refuses NaN, and the upper bound infinity, both of which from_chars
    // accepts as words.
    if (ec != std::errc() || end != text.data() + text.size() || !(value >= 0) || value > 1e9) return std::nullopt;
    return value;
}

}  // namespace

// An empty result means the file couldn't be opened or analysed; 0 means it could but states no
// running time. saveAsset stores the first as -1, so duration() probes again later, and the second
// as a known 0.
std::optional<double> probeMediaDuration(const fs::path& file) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, file.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    std::optional<double> seconds;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        if (context->duration > 0) {
            // The container counts in units of AV_TIME_BASE, a million to the second: 2500000
            // gives 2.5 s.
            seconds = double(context->duration) / AV_TIME_BASE;
        } else {
            double longest = 0;
            for (unsigned i = 0; i < context->nb_streams; ++i) {
                const AVStream* stream = context->streams[i];
                // Without a duration for the whole file the longest stream decides. Each counts in
                // its own time base: 180000 ticks of 1/90000 s make 2 s.
                if (stream->duration > 0) longest = std::max(longest, double(stream->duration) * av_q2d(stream->time_base));
            }
            seconds = longest;
        }
    }
    avformat_close_input(&context);
    return seconds;
}

// Albums and assets are written before the member lines that refer to them, because
// parsePhotoIndex accepts a member only when it has already read both. Member lines follow each
// album's list, so that order comes back on loading.
std::string formatPhotoIndex(const PhotoIndex& index) {
    std::ostringstream out;
    out << kIndexHeader << '\n';
    out << "authorization\t" << int(index.authorization) << '\n';
    out << "next\t" << index.nextNumber << '\n';
    for (const auto& album : index.albums)
        out << "album\t" << escapeField(album.localIdentifier) << '\t' << escapeField(album.title) << '\t'
            << escapeField(album.folder) << '\n';
    for (const auto& asset : index.assets)
        out << "asset\t" << escapeField(asset.localIdentifier) << '\t' << int(asset.mediaType) << '\t'
            << escapeField(asset.file) << '\t' << formatDate(asset.creationDate) << '\t' << (asset.canDelete ? 1 : 0)
            << '\t' << formatDuration(asset.duration) << '\n';
    for (const auto& album : index.albums)
        for (const auto& id : album.assets)
            out << "member\t" << escapeField(album.localIdentifier) << '\t' << escapeField(id) << '\n';
    return out.str();
}

// Reads what it can: a line that is malformed, out of range, of unknown kind or a duplicate is
// counted and dropped whole, and the rest still loads. Values not set by a line keep PhotoIndex's
// defaults.
PhotoIndex parsePhotoIndex(std::string_view text, int* skippedLines) {
    PhotoIndex index;
    int skipped = 0;
    bool first = true;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The first line is used up as the header whatever it holds: a wrong one adds to the
        // count, but the lines after it are still read.
        if (first) {
            first = false;
            if (line != kIndexHeader) ++skipped;
            continue;
        }
        if (line.empty()) continue;
        const auto f = splitTabs(line);
        bool ok = false;
        if (f[0] == "authorization" && f.size() == 2) {
            // Bounds the number before the cast, so that nothing outside 0 to 4 becomes a status;
            // parseInteger has already kept out negatives.
            if (auto v = parseInteger(f[1]); v && *v <= 4) {
                index.authorization = PhotoAuthorizationStatus(*v);
                ok = true;
            }
        } else if (f[0] == "next" && f.size() == 2) {
            if (auto v = parseInteger(f[1]); v && *v > 0) {
                index.nextNumber = uint64_t(*v);
                ok = true;
            }
        } else if (f[0] == "album" && f.size() == 4) {
            auto id = unescapeField(f[1]), title = unescapeField(f[2]), folder = unescapeField(f[3]);
            if (id && !id->empty() && title && folder && isSafeStoredPath(*folder)) {
                // Either clash drops the later line: two albums with one identifier would make
                // lookups ambiguous, and two with one folder would mix their files.
                const bool duplicate = std::any_of(index.albums.begin(), index.albums.end(), [&](const PhotoAlbum& a) {
                    return a.localIdentifier == *id || a.folder == *folder;
                });
                if (!duplicate) {
                    index.albums.push_back(PhotoAlbum{*id, *title, *folder, {}});
                    ok = true;
                }
            }
        } else if (f[0] == "asset" && (f.size() == 5 || f.size() == 7)) {
            // Older indexes end after the date: deletable, running time not known.
            auto id = unescapeField(f[1]), file = unescapeField(f[3]);
            auto type = parseInteger(f[2]);
            auto created = f[4].empty() ? std::optional<int64_t>(kPhotoNoDate) : parseInteger(f[4]);
            const bool flagOk = f.size() == 5 || f[5] == "0" || f[5] == "1";
            auto duration = f.size() == 7 ? parseDuration(f[6]) : std::optional<double>(-1.0);
            if (id && !id->empty() && file && isSafeStoredPath(*file) && type && (*type == 1 || *type == 2) &&
                created && flagOk && duration) {
                const bool duplicate = std::any_of(index.assets.begin(), index.assets.end(),
                                                   [&](const PhotoAsset& a) { return a.localIdentifier == *id; });
                if (!duplicate) {
                    index.assets.push_back(
                        PhotoAsset{*id, PhotoMediaType(*type), *file, *created, f.size() == 5 || f[5] == "1", *duration});
                    ok = true;
                }
            }
        } else if (f[0] == "member" && f.size() == 3) {
            auto albumId = unescapeField(f[1]), assetId = unescapeField(f[2]);
            if (albumId && assetId) {
                auto album = std::find_if(index.albums.begin(), index.albums.end(),
                                          [&](const PhotoAlbum& a) { return a.localIdentifier == *albumId; });
                const bool known = std::any_of(index.assets.begin(), index.assets.end(),
                                               [&](const PhotoAsset& a) { return a.localIdentifier == *assetId; });
                if (album != index.albums.end() && known &&
                    std::find(album->assets.begin(), album->assets.end(), *assetId) == album->assets.end()) {
                    album->assets.push_back(*assetId);
                    ok = true;
                }
            }
        }
        if (!ok) ++skipped;
    }
    if (skippedLines) *skippedLines = skipped;
    return index;
}

// Holds the state shared by the callers and the worker. mutex is held just long enough to copy,
// move or swap fields, never during file work, so lookups don't wait for the disk.
struct PhotoLibrary::Impl {
    // Each job ends in one of the two calls, not both: run on the worker, or abandon once the
    // library is closing.
    struct Job {
        std::function<void()> run;
        std::function<void()> abandon;  // completes the job as a failure when it never runs
    };

    explicit Impl(fs::path r) : root(std::move(r)) {}

    const fs::path root;
    mutable std::mutex mutex;  // guards index, jobs, stopping
    PhotoIndex index;
    std::deque<Job> jobs;
    bool stopping = false;
    compat::CondVar wake;
    std::mutex changeMutex;  // serialises changes of the index file
    std::thread worker;
    DeleteConfirmation confirmDelete;  // guarded by mutex

    // Called from the constructor before another thread can know the object, so it takes no lock.
    // A missing index is normal and leaves an empty library.
    void load() {
        std::error_code ec;
        const fs::path path = root / kIndexName;
        if (!fs::exists(path, ec)) return;
        auto data = readFile(path, 64u << 20);
        if (!data) {
            vm_log_error("???PhotoLibrary: cannot read %s", path.c_str());
            return;
        }
        int skipped = 0;
        index = parsePhotoIndex(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), &skipped);
        if (skipped > 0) vm_log_warning("???PhotoLibrary: %d unreadable index lines dropped", skipped);
        // Files removed behind the library's back are no longer assets.
        std::vector<std::string> gone;
        for (const auto& asset : index.assets)
            if (!fs::is_regular_file(root / asset.file, ec)) gone.push_back(asset.localIdentifier);
        if (!gone.empty()) {
            vm_log("PhotoLibrary: %zu assets whose files are missing dropped", gone.size());
            auto isGone = [&](const std::string& id) { return std::find(gone.begin(), gone.end(), id) != gone.end(); };
            std::erase_if(index.assets, [&](const PhotoAsset& a) { return isGone(a.localIdentifier); });
            // The identifiers leave the album lists as well, so members still name known assets.
            // The index file isn't rewritten here; the next commit does that.
            for (auto& album : index.albums) std::erase_if(album.assets, isGone);
        }
    }

    // Works from any thread, the worker included. Once closing has begun the job is abandoned on
    // the caller's thread, outside the lock, because abandon may take mutex itself, as
    // requestAuthorization's does.
    void enqueue(Job job) {
        {
            std::lock_guard lock(mutex);
            if (!stopping) {
                jobs.push_back(std::move(job));
                if (!worker.joinable()) worker = std::thread([this] { runJobs(); });
                wake.notify_one();
                return;
            }
        }
        if (job.abandon) job.abandon();
    }

    void runJobs() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || !jobs.empty(); });
                if (jobs.empty()) return;
                if (stopping) return;  // the rest is abandoned by the destructor
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // Runs without the mutex, so the job may take it, change the index or queue further
            // jobs.
            job.run();
        }
    }

    // Answers a copy, so a caller can edit it without the lock and a failed change leaves the
    // index in force as it was.
    PhotoIndex snapshot() const {
        std::lock_guard lock(mutex);
        return index;
    }

    // Writes `next` as the index and puts it in force; answers false (nothing in force
    // changes) when it cannot be written. Holds changeMutex.
    bool commit(PhotoIndex next, std::string& error) {
        std::error_code ec;
        fs::create_directories(root, ec);
        if (ec) {
            error = "cannot create " + root.string() + ": " + ec.message();
            return false;
        }
        if (!writeFileAtomically(root / kIndexName, formatPhotoIndex(next), error)) return false;
        // Taken only now that the file is in place: lookups see the old index until this moment
        // and don't wait for the write.
        std::lock_guard lock(mutex);
        index = std::move(next);
        return true;
    }

    // The album of that title in `next`, created there when missing (with its folder).
    PhotoAlbum* ensureAlbum(PhotoIndex& next, const std::string& title, std::string& error) {
        for (auto& album : next.albums)
            if (album.title == title) return &album;
        const std::string base = folderNameForTitle(title);
        std::string folder = base;
        // Different titles can come to one folder name: with "a_b" taken by another album, the
        // title "a/b" gets "a_b 2", or "a_b 3" if that is taken too. This keeps folders distinct,
        // as parsePhotoIndex demands.
        for (int n = 2; std::any_of(next.albums.begin(), next.albums.end(),
                                    [&](const PhotoAlbum& a) { return a.folder == folder; });
             ++n)
            folder = base + " " + std::to_string(n);
        std::error_code ec;
        fs::create_directories(root / folder, ec);
        if (ec) {
            error = "cannot create album folder " + (root / folder).string() + ": " + ec.message();
            return nullptr;
        }
        next.albums.push_back(PhotoAlbum{makeUUIDString(), title, folder, {}});
        return &next.albums.back();
    }

    // A file name in `folder` that no file has yet, numbered from the index's counter.
    std::string freshFile(PhotoIndex& next, const std::string& folder, const char* prefix, const std::string& ext) {
        std::error_code ec;
        for (;;) {
            char name[64];
            // With nextNumber 7, prefix "IMG" and extension "jpg" this gives "IMG_0007.jpg" and
            // leaves the counter at 8; numbers past 9999 just grow longer. The counter moves on in
            // `next` alone, so it is kept only if that copy is committed.
            std::snprintf(name, sizeof name, "%s_%04llu.%s", prefix, static_cast<unsigned long long>(next.nextNumber++),
                          ext.c_str());
            const std::string relative = folder + "/" + name;
            if (!fs::exists(root / relative, ec)) return relative;
        }
    }

    // The common part of both saves: `place` puts the new file at the path given.
    void saveAsset(PhotoMediaType type, const std::string& albumTitle, const std::string& ext,
                   const std::function<bool(const fs::path&, std::string&)>& place, const AssetCompletion& completion) {
        // Held from the snapshot to the commit, because a change made in between would be lost
        // when this copy replaced the index.
        std::lock_guard change(changeMutex);
        std::string error;
        PhotoIndex next = snapshot();
        std::string relative;
        bool ok = hasAccess(next.authorization);
        if (!ok) error = "no access to the photo library";
        PhotoAlbum* album = nullptr;
        if (ok) {
            album = ensureAlbum(next, albumTitle.empty() ? std::string("Library") : albumTitle, error);
            ok = album != nullptr;
        }
        if (ok) {
            relative = freshFile(next, album->folder, type == PhotoMediaType::Image ? "IMG" : "VID", ext);
            ok = place(root / relative, error);
        }
        PhotoAsset asset{makeUUIDString(), type, relative, wallMillis()};
        if (ok) {
            // Probed only after place has put the file there. A picture gets 0, and a video that
            // can't be probed -1, meaning not known.
            asset.duration =
                type == PhotoMediaType::Video ? probeMediaDuration(root / relative).value_or(-1.0) : 0.0;
            // `album` points into `next`, so it must be used before commit is given `next`.
            album->assets.push_back(asset.localIdentifier);
            next.assets.push_back(asset);
            ok = commit(std::move(next), error);
            if (!ok) {
                std::error_code ec;
                // Without an index entry nothing would lead to the new file, so it is taken back.
                fs::remove(root / relative, ec);
            }
        }
        if (!ok) vm_log_error("???PhotoLibrary: save failed: %s", error.c_str());
        if (completion) completion(ok, error, ok ? asset.localIdentifier : std::string());
    }
};

PhotoLibrary::PhotoLibrary(fs::path root) : root_(std::move(root)), impl_(std::make_unique<Impl>(root_)) {
    impl_->load();
}

// Stops the worker, then answers for the jobs it never reached. Setting stopping and emptying the
// queue under one lock means no job can be both run and abandoned. The join lets the job in
// progress finish; the abandon calls follow on the destroying thread, without the lock.
PhotoLibrary::~PhotoLibrary() {
    std::deque<Impl::Job> left;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        left.swap(impl_->jobs);
        impl_->wake.notify_all();
    }
    if (impl_->worker.joinable()) impl_->worker.join();
    for (auto& job : left)
        if (job.abandon) job.abandon();
}

namespace {
std::mutex sharedMutex;
fs::path sharedRoot;
}  // namespace

PhotoLibrary& PhotoLibrary::shared() {
    // Made on the first call, by one thread however many arrive together, and never deleted, so
    // references to it stay good until the process ends.
    static PhotoLibrary* library = [] {
        std::lock_guard lock(sharedMutex);
        return new PhotoLibrary(sharedRoot.empty() ? defaultRoot() : sharedRoot);
    }();
    return *library;
}

// Counts only before the first call of shared(), which reads the root just then; later calls don't
// move the library.
void PhotoLibrary::setSharedRoot(fs::path root) {
    std::lock_guard lock(sharedMutex);
    sharedRoot = std::move(root);
}

fs::path PhotoLibrary::defaultRoot() {
    if (const char* home = std::getenv("VISTAMOOR_HOME"); home && *home) return fs::path(home) / "Photos";
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return fs::path(data) / "vistamoor" / "Photos";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local/share/vistamoor/Photos";
}

PhotoAuthorizationStatus PhotoLibrary::authorizationStatus() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->index.authorization;
}

// Access is granted without a question: NotDetermined becomes Authorized and is written to the
// index, and any other status is reported unchanged. If the write fails the handler hears
// Restricted, but the index in force still says NotDetermined, so the next request tries again.
void PhotoLibrary::requestAuthorization(std::function<void(PhotoAuthorizationStatus)> handler) {
    Impl* impl = impl_.get();
    auto shared = std::make_shared<std::function<void(PhotoAuthorizationStatus)>>(std::move(handler));
    impl->enqueue({[impl, shared] {
                       PhotoAuthorizationStatus status;
                       {
                           std::lock_guard change(impl->changeMutex);
                           PhotoIndex next = impl->snapshot();
                           status = next.authorization;
                           if (status == PhotoAuthorizationStatus::NotDetermined) {
                               next.authorization = PhotoAuthorizationStatus::Authorized;
                               std::string error;
                               if (impl->commit(std::move(next), error)) {
                                   status = PhotoAuthorizationStatus::Authorized;
                               } else {
                                   vm_log_error("???PhotoLibrary: %s", error.c_str());
                                   status = PhotoAuthorizationStatus::Restricted;
                               }
                           }
                       }
                       // changeMutex is free again here, so the handler may change the library
                       // itself.
                       if (*shared) (*shared)(status);
                   },
                   [impl, shared] {
                       if (*shared) (*shared)(impl->snapshot().authorization);
                   }});
}

void PhotoLibrary::setAuthorizationStatus(PhotoAuthorizationStatus status) {
    std::lock_guard change(impl_->changeMutex);
    PhotoIndex next = impl_->snapshot();
    next.authorization = status;
    std::string error;
    if (!impl_->commit(std::move(next), error)) {
        vm_log_error("???PhotoLibrary: %s", error.c_str());
        // changeMutex is still held, so no other commit can come between the failed write and this
        // assignment.
        std::lock_guard lock(impl_->mutex);
        impl_->index.authorization = status;  // in force for this run even when it cannot be kept
    }
}

std::optional<PhotoAlbum> PhotoLibrary::albumWithTitle(std::string_view title) const {
    std::lock_guard lock(impl_->mutex);
    for (const auto& album : impl_->index.albums)
        if (album.title == title) return album;
    return std::nullopt;
}

std::vector<PhotoAlbum> PhotoLibrary::albums() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->index.albums;
}

std::optional<PhotoAsset> PhotoLibrary::asset(std::string_view localIdentifier) const {
    std::lock_guard lock(impl_->mutex);
    for (const auto& a : impl_->index.assets)
        if (a.localIdentifier == localIdentifier) return a;
    return std::nullopt;
}

// Puts the members in date order. The sort is stable, so assets with equal dates keep the order of
// the album's list. An unknown album gives an empty result.
std::vector<PhotoAsset> PhotoLibrary::assetsInAlbum(std::string_view albumIdentifier) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<PhotoAsset> found;
    for (const auto& album : impl_->index.albums) {
        if (album.localIdentifier != albumIdentifier) continue;
        for (const auto& id : album.assets)
            for (const auto& a : impl_->index.assets)
                if (a.localIdentifier == id) found.push_back(a);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const PhotoAsset& a, const PhotoAsset& b) { return a.creationDate < b.creationDate; });
    return found;
}

std::vector<PhotoAlbum> PhotoLibrary::albumsWithTitle(std::string_view title) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<PhotoAlbum> found;
    for (const auto& album : impl_->index.albums)
        if (album.title == title) found.push_back(album);
    return found;
}

// A negative stored value means not known; the file is then probed on every call, as the result
// isn't stored. If that fails too the answer is 0, the same as for a picture.
double PhotoLibrary::duration(const PhotoAsset& asset) const {
    if (asset.mediaType != PhotoMediaType::Video) return 0;
    if (asset.duration >= 0) return asset.duration;
    return probeMediaDuration(pathOf(asset)).value_or(0.0);
}

void PhotoLibrary::setDeleteConfirmation(DeleteConfirmation confirm) {
    std::lock_guard lock(impl_->mutex);
    impl_->confirmDelete = std::move(confirm);
}

// Deletes in two jobs. The first asks for confirmation and a yes queues the second, which does the
// work, so the answer may come later and from another thread. No lock spans that time, so the
// second job takes a new snapshot and checks the identifiers then.
void PhotoLibrary::deleteAssets(std::vector<std::string> assetIds, DeleteCompletion completion) {
    Impl* impl = impl_.get();
    auto done = std::make_shared<DeleteCompletion>(std::move(completion));
    auto ids = std::make_shared<std::vector<std::string>>(std::move(assetIds));
    auto finish = [done](bool ok, int code, const std::string& error) {
        if (!ok) vm_log_error("???PhotoLibrary: delete failed (%d): %s", code, error.c_str());
        if (*done) (*done)(ok, code, error);
    };
    // The deletion itself, queued once the user said yes: files go only after the index
    // without them is written, so a failure leaves everything as it was.
    auto remove = [impl, ids, finish] {
        std::vector<fs::path> files;
        std::string error;
        bool ok = true;
        {
            std::lock_guard change(impl->changeMutex);
            PhotoIndex next = impl->snapshot();
            // All or nothing: one unknown or protected asset ends the loop and the edited copy is
            // dropped. An identifier given twice also fails, because the first pass has erased it:
            // "A", "A" ends in "no asset A".
            for (const auto& id : *ids) {
                auto it = std::find_if(next.assets.begin(), next.assets.end(),
                                       [&](const PhotoAsset& a) { return a.localIdentifier == id; });
                if (it == next.assets.end() || !it->canDelete) {
                    error = (it == next.assets.end() ? "no asset " : "asset may not be deleted: ") + id;
                    ok = false;
                    break;
                }
                // Noted before the erase, which makes `it` invalid.
                files.push_back(impl->root / it->file);
                next.assets.erase(it);
                for (auto& album : next.albums) std::erase(album.assets, id);
            }
            if (ok) ok = impl->commit(std::move(next), error);
        }
        if (!ok) return finish(false, kPhotoErrorFailed, error);
        for (const auto& file : files) {
            std::error_code ec;
            // remove also returns false without an error when the file is already gone. The index
            // no longer lists the asset, so a file that can't be removed gets a warning and the
            // deletion still succeeds.
            if (!fs::remove(file, ec) && ec)
                vm_log_warning("???PhotoLibrary: cannot remove %s: %s", file.c_str(), ec.message().c_str());
        }
        finish(true, 0, {});
    };
    auto abandon = [finish] { finish(false, kPhotoErrorFailed, "the photo library closed"); };
    impl->enqueue({[impl, ids, remove, abandon, finish] {
                       DeleteConfirmation confirm;
                       {
                           std::lock_guard lock(impl->mutex);
                           // Copied so that it can be called without the mutex, since it may take
                           // long or call back into the library.
                           confirm = impl->confirmDelete;
                       }
                       if (!confirm) return finish(false, kPhotoErrorDeclined, "no one to confirm the deletion");
                       // The callback can be copied and called more than once. The shared flag
                       // makes the first answer alone count, so the removal isn't queued twice.
                       auto once = std::make_shared<std::once_flag>();
                       confirm(ids->size(), [impl, remove, abandon, finish, once](bool yes) {
                           std::call_once(*once, [&] {
                               if (yes)
                                   impl->enqueue({remove, abandon});
                               else
                                   finish(false, kPhotoErrorDeclined, "the user declined the deletion");
                           });
                       });
                   },
                   abandon});
}

void PhotoLibrary::createAlbum(std::string title, ChangeCompletion completion) {
    Impl* impl = impl_.get();
    auto done = std::make_shared<ChangeCompletion>(std::move(completion));
    impl->enqueue({[impl, title = std::move(title), done] {
                       std::string error;
                       bool ok;
                       {
                           std::lock_guard change(impl->changeMutex);
                           PhotoIndex next = impl->snapshot();
                           const size_t before = next.albums.size();
                           ok = impl->ensureAlbum(next, title, error) != nullptr;
                           // An album that already exists counts as success and needs no write;
                           // only a grown list means ensureAlbum added one.
                           if (ok && next.albums.size() != before) ok = impl->commit(std::move(next), error);
                       }
                       if (!ok) vm_log_error("???PhotoLibrary: cannot create album: %s", error.c_str());
                       if (*done) (*done)(ok, error);
                   },
                   [done] {
                       if (*done) (*done)(false, "the photo library closed");
                   }});
}

void PhotoLibrary::saveImageData(std::vector<uint8_t> data, std::string albumTitle, AssetCompletion completion) {
    Impl* impl = impl_.get();
    auto done = std::make_shared<AssetCompletion>(std::move(completion));
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(data));
    impl->enqueue({[impl, bytes, title = std::move(albumTitle), done] {
                       const char* ext = pictureExtension(*bytes);
                       if (!ext) {
                           vm_log_error("???PhotoLibrary: save failed: not a JPEG or PNG picture");
                           if (*done) (*done)(false, "not a JPEG or PNG picture", {});
                           return;
                       }
                       impl->saveAsset(
                           PhotoMediaType::Image, title, ext,
                           [&](const fs::path& path, std::string& error) {
                               return writeFileAtomically(
                                   path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                   error);
                           },
                           *done);
                   },
                   [done] {
                       if (*done) (*done)(false, "the photo library closed", {});
                   }});
}

// The source is copied, not moved, and is read only when the job runs, so it must still be there
// then.
void PhotoLibrary::saveVideoFile(fs::path file, std::string albumTitle, AssetCompletion completion) {
    Impl* impl = impl_.get();
    auto done = std::make_shared<AssetCompletion>(std::move(completion));
    impl->enqueue({[impl, file = std::move(file), title = std::move(albumTitle), done] {
                       std::error_code ec;
                       if (!fs::is_regular_file(file, ec)) {
                           const std::string error = "no video file at " + file.string();
                           vm_log_error("???PhotoLibrary: save failed: %s", error.c_str());
                           if (*done) (*done)(false, error, {});
                           return;
                       }
                       impl->saveAsset(
                           PhotoMediaType::Video, title, lowerExtension(file),
                           [&](const fs::path& path, std::string& error) {
                               const fs::path temp = path.string() + ".tmp";
                               std::error_code copyError;
                               // A cut-off copy never gets the final name, since the rename
                               // follows only a complete one; overwrite_existing replaces a
                               // leftover temporary file.
                               fs::copy_file(file, temp, fs::copy_options::overwrite_existing, copyError);
                               if (!copyError) fs::rename(temp, path, copyError);
                               if (copyError) {
                                   // Uses ec so that this clean-up doesn't overwrite copyError,
                                   // whose message follows.
                                   fs::remove(temp, ec);
                                   error = "cannot copy " + file.string() + ": " + copyError.message();
                                   return false;
                               }
                               return true;
                           },
                           *done);
                   },
                   [done] {
                       if (*done) (*done)(false, "the photo library closed", {});
                   }});
}

// Queued like the changes, so a request made after a save sees its result. An unknown asset, or a
// picture file that can't be read or exceeds 256 MiB, gives the handler an empty picture.
void PhotoLibrary::requestImage(std::string assetId, int targetWidth, int targetHeight, PictureHandler handler) {
    Impl* impl = impl_.get();
    auto done = std::make_shared<PictureHandler>(std::move(handler));
    impl->enqueue({[this, impl, assetId = std::move(assetId), targetWidth, targetHeight, done] {
                       std::optional<PhotoPicture> picture;
                       auto found = asset(assetId);
                       if (found && found->mediaType == PhotoMediaType::Image) {
                           if (auto data = readFile(impl->root / found->file, 256u << 20))
                               picture = decodePicture(*data, targetWidth, targetHeight);
                       } else if (found && found->mediaType == PhotoMediaType::Video) {
                           picture = decodeVideoFrame(impl->root / found->file, targetWidth, targetHeight);
                       }
                       if (*done) (*done)(std::move(picture));
                   },
                   [done] {
                       if (*done) (*done)(std::nullopt);
                   }});
}

}  // namespace kit
