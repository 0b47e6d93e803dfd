// The keychain file: "VMK1", a 12-byte nonce, the sealed items, the 16-byte tag. The items are
// name and value pairs, each text a 4-byte little-endian length and its bytes. The key is 32
// random bytes in a file of its own; a fresh nonce seals every write.
#include "kit/Keychain.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "compat/Log.h"

namespace kit {

namespace {

// These bytes open the file and are also authenticated by the cipher, so changing them makes
// open() refuse every file sealed before.
constexpr char kMagic[4] = {'V', 'M', 'K', '1'};
// With the 4 magic bytes, nonce and tag make 32 bytes, the size of a file holding no items and the
// least that open() accepts.
constexpr size_t kKeyBytes = 32, kNonceBytes = 12, kTagBytes = 16;
constexpr size_t kMaxFileBytes = 4 << 20;  // a keychain holds a few small secrets

std::filesystem::path sharedFolder;

// Returns nullopt for a file that is absent, unreadable or above the size limit. `missing` is true
// only for the first case, which lets loadLocked tell a fresh start from a failure.
std::optional<std::vector<uint8_t>> readFile(const std::filesystem::path& path, bool& missing) {
    missing = false;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        missing = !std::filesystem::exists(path);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > kMaxFileBytes) return std::nullopt;
    return bytes;
}

// Writes `bytes` to a 0600 temporary beside `path`, flushes it and renames it into place.
bool writeAtomically(const std::filesystem::path& path, const uint8_t* bytes, size_t size) {
    // Staying in the same folder keeps both names on one filesystem, which rename needs to replace
    // the target in a single step.
    const std::filesystem::path temp = path.string() + ".tmp";
    // The mode given to open counts only when the file is created; the fchmod below also covers a
    // temporary left from an earlier run.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    size_t done = 0;
    // write may accept fewer bytes than asked, so the loop continues from `done`. An error or a
    // zero return leaves done below size, and the result is then false.
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // The flush comes before the rename, so the old file is replaced only once the new bytes have
    // been flushed without error.
    const bool ok = done == size && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// The lowest byte goes first: a text of 300 bytes is preceded by 2C 01 00 00 in hexadecimal.
void putText(std::vector<uint8_t>& out, const std::string& s) {
    const auto n = static_cast<uint32_t>(s.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    out.insert(out.end(), s.begin(), s.end());
}

// Needs at <= in.size(), and keeps it so. Comparing the bytes left with n, instead of adding n to
// at, means a huge length read from the file cannot overflow the test. After a failure `at` may
// already have moved past the length.
bool takeText(const std::vector<uint8_t>& in, size_t& at, std::string& s) {
    if (in.size() - at < 4) return false;
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= uint32_t(in[at + i]) << (8 * i);
    at += 4;
    if (in.size() - at < n) return false;
    s.assign(reinterpret_cast<const char*>(in.data() + at), n);
    at += n;
    return true;
}

// AES-256-GCM over `plain` with the magic as associated data.
bool seal(const uint8_t* key, const std::vector<uint8_t>& plain, std::vector<uint8_t>& out) {
    // GCM must not see the same nonce twice under one key, and the key is reused from write to
    // write, so each call draws a new one.
    std::array<uint8_t, kNonceBytes> nonce{};
    if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return false;
    out.assign(kMagic, kMagic + 4);
    out.insert(out.end(), nonce.begin(), nonce.end());
    const size_t head = out.size();
    // GCM output is as long as its input. For 20 plain bytes, head is 16, the sealed bytes fill 16
    // to 35, the tag starts at 36 and the whole is 52.
    out.resize(head + plain.size() + kTagBytes);
    int len = 0, tail = 0;
    // A null output pointer marks the magic as associated data. The tag can be fetched only after
    // the final step, and the && chain stops at the first failure while still reaching the free
    // below.
    const bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce.data()) == 1 &&
                    EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const uint8_t*>(kMagic), 4) == 1 &&
                    EVP_EncryptUpdate(ctx, out.data() + head, &len, plain.data(), static_cast<int>(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx, out.data() + head + len, &tail) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, out.data() + head + plain.size()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

// Bytes land in `plain` before the tag is checked in the final step, so a caller must not use them
// when this returns false.
bool open(const uint8_t* key, const std::vector<uint8_t>& file, std::vector<uint8_t>& plain) {
    // The size test also keeps the subtraction for bodySize from wrapping below zero.
    if (file.size() < 4 + kNonceBytes + kTagBytes || std::memcmp(file.data(), kMagic, 4) != 0) return false;
    const uint8_t* nonce = file.data() + 4;
    const uint8_t* body = nonce + kNonceBytes;
    const size_t bodySize = file.size() - 4 - kNonceBytes - kTagBytes;
    // The tag is copied because the ctrl call takes a pointer to non-const data.
    std::vector<uint8_t> tag(body + bodySize, body + bodySize + kTagBytes);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return false;
    plain.resize(bodySize);
    int len = 0, tail = 0;
    const bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
                    EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const uint8_t*>(kMagic), 4) == 1 &&
                    EVP_DecryptUpdate(ctx, plain.data(), &len, body, static_cast<int>(bodySize)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
                    EVP_DecryptFinal_ex(ctx, plain.data() + len, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

}  // namespace

// The two paths are built from folder_, not from the moved-from parameter, so folder_ must stay
// declared before them in the class.
Keychain::Keychain(std::filesystem::path folder)
    : folder_(std::move(folder)), items_(folder_ / "keychain"), keyFile_(folder_ / "keychain.key") {}

Keychain& Keychain::shared() {
    // Built at the first call and never deleted, so it remains usable while other static objects
    // are destroyed at exit.
    static Keychain* chain = new Keychain(sharedFolder.empty()
                                              ? std::filesystem::temp_directory_path() / "vistamoor-keychain"
                                              : sharedFolder);
    return *chain;
}

// Has an effect only before the first shared() call, since the instance keeps the paths it was
// built with.
void Keychain::setSharedFolder(const std::filesystem::path& folder) { sharedFolder = folder; }

std::optional<std::string> Keychain::get(const std::string& name) {
    std::lock_guard lock(mutex_);
    loadLocked();
    auto it = cache_.find(name);
    if (it == cache_.end()) return std::nullopt;
    return it->second;
}

bool Keychain::set(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    loadLocked();
    // The change is made on a copy, and cache_ takes it over only after the write succeeded.
    auto items = cache_;
    items[name] = value;
    if (!storeLocked(items)) return false;
    cache_ = std::move(items);
    return true;
}

bool Keychain::remove(const std::string& name) {
    std::lock_guard lock(mutex_);
    loadLocked();
    // Removing an absent name counts as success and writes nothing.
    if (!cache_.count(name)) return true;
    auto items = cache_;
    items.erase(name);
    if (!storeLocked(items)) return false;
    cache_ = std::move(items);
    return true;
}

bool Keychain::loadLocked() {
    if (loaded_) return true;
    // Set before reading, so a bad file is logged once and not read again. Later calls return true
    // even if this one failed, with cache_ left empty.
    loaded_ = true;
    cache_.clear();
    bool missing = false;
    const auto file = readFile(items_, missing);
    if (!file) {
        if (!missing) vm_log_warning("keychain: %s cannot be read; it counts as empty", items_.c_str());
        return missing;
    }
    bool keyMissing = false;
    const auto key = readFile(keyFile_, keyMissing);
    std::vector<uint8_t> plain;
    // The length is tested before open(), which reads 32 key bytes through a bare pointer.
    if (!key || key->size() != kKeyBytes || !open(key->data(), *file, plain)) {
        vm_log_warning("keychain: %s fails its check (changed, cut short or another key); it counts as empty",
                       items_.c_str());
        return false;
    }
    size_t at = 0;
    // Items gather in a local map, so a malformed entry halfway through leaves none of the earlier
    // ones in cache_.
    std::map<std::string, std::string> items;
    while (at < plain.size()) {
        std::string name, value;
        if (!takeText(plain, at, name) || !takeText(plain, at, value)) {
            vm_log_warning("keychain: %s is malformed; it counts as empty", items_.c_str());
            return false;
        }
        items[std::move(name)] = std::move(value);
    }
    cache_ = std::move(items);
    return true;
}

bool Keychain::storeLocked(const std::map<std::string, std::string>& items) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    // An error from create_directories is not looked at, but chmod fails when the folder does not
    // exist, and the store stops there.
    if (::chmod(folder_.c_str(), 0700) != 0) return false;
    bool missing = false;
    auto key = readFile(keyFile_, missing);
    // A missing or wrongly sized key is replaced. Failing to save the new one ends the store
    // before any item is sealed with it.
    if (!key || key->size() != kKeyBytes) {
        key = std::vector<uint8_t>(kKeyBytes);
        if (RAND_bytes(key->data(), static_cast<int>(kKeyBytes)) != 1 ||
            !writeAtomically(keyFile_, key->data(), key->size())) {
            vm_log_warning("keychain: cannot write its key in %s", folder_.c_str());
            return false;
        }
    }
    std::vector<uint8_t> plain, sealed;
    for (const auto& [name, value] : items) {
        putText(plain, name);
        putText(plain, value);
    }
    const bool ok = seal(key->data(), plain, sealed) && writeAtomically(items_, sealed.data(), sealed.size());
    // The result is held in `ok` instead of returned at once, so both buffers are overwritten
    // after a failure too. A plain memset this late could be optimised away.
    OPENSSL_cleanse(plain.data(), plain.size());
    OPENSSL_cleanse(key->data(), key->size());
    if (!ok) vm_log_warning("keychain: cannot write %s", items_.c_str());
    return ok;
}

}  // namespace kit
