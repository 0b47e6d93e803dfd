// Media items of the local gallery and the two bounded picture caches they load through.
//
// An item is one asset of the photo library as the gallery sees it: video or picture, running
// time, the grid's selection mark, and its picture for an image kind:
//   0 none, 1 preview, 2 full screen, 3 full resolution (asked for after zooming in).
// Kind 2 lives in the full-screen cache (5 pictures), every other kind in the preview cache
// (20). Entries are keyed by the asset's identifier and the kind, so an item made again by a
// new fetch finds the pictures of the old one, and a freed item's address can never name
// another item's picture.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/Image.h"
#include "kit/PhotoLibrary.h"

namespace gallery {
inline constexpr int kImageNone = 0;
inline constexpr int kImagePreview = 1;
inline constexpr int kImageFullScreen = 2;
inline constexpr int kImageFullResolution = 3;
}  // namespace gallery

// A bounded cache: the first stored is the first evicted, whatever was looked up since.
// Every method holds the cache's lock for its whole run; any thread.
class ASCache {
public:
    void setObject(kit::Image object, const std::string& key);
    kit::Image objectForKey(const std::string& key) const;
    void removeObjectForKey(const std::string& key);
    void removeAllObjects();
    uint64_t maxCachedObjectsCount() const;
    // Must be above 0 before the first store.
    void setMaxCachedObjectsCount(uint64_t count);

    // Keys, most recently stored first (tests and the benchmark read the order).
    std::vector<std::string> keys() const;
    size_t count() const;

private:
    struct CacheProxy {
        kit::Image obj;
        std::string key;
    };
    mutable std::mutex mutex_;
    std::list<CacheProxy> orderedSet_;  // most recently stored first
    std::unordered_map<std::string, std::list<CacheProxy>::iterator> dic_;
    uint64_t maxCachedObjectsCount_ = 0;
};

// Whoever shows an item's picture (a pager's page). Called on the main thread, or at once on
// the caller's thread when the picture was cached.
class ASGalleryImageView {
public:
    virtual ~ASGalleryImageView() = default;
    virtual void setImage(kit::Image image) = 0;
};

class ASGalleryAssetBase : public std::enable_shared_from_this<ASGalleryAssetBase> {
public:
    using ImageCompletion = std::function<void(kit::Image image)>;

    virtual ~ASGalleryAssetBase() = default;

    // The two process-wide caches, made once on first use.
    static ASCache& fullScreenImageCache();
    static ASCache& previewImageCache();
    // Empties both (the pager does when it goes).
    static void freeCache();

    // What names the item's pictures in the caches: stable across fetches.
    virtual std::string identity() const = 0;
    virtual bool isVideo() const = 0;
    virtual double duration() const = 0;

    std::string generateCacheKey(int kind) const;
    static ASCache& cacheForType(int kind);
    // A kind-3 picture replaces the item's kind-2 one (same picture, only sharper).
    void setImageCache(kit::Image image, int kind);
    kit::Image cachedImageForType(int kind) const;

    // Hands the item's picture of that kind to `target`: at once when cached, else after a load
    // on the library's thread, on the main loop (also when nothing could be loaded: a null
    // picture). A target gone meanwhile is skipped.
    void loadImage(std::weak_ptr<ASGalleryImageView> target, int kind);

    // Loads the picture of a kind; `completion` on any thread. Nothing here.
    virtual void loadPHImage(int kind, ImageCompletion completion) {}
};

// The concrete item over a photo-library asset; `library` outlives the item.
class ALAssetAdapter : public ASGalleryAssetBase {
public:
    ALAssetAdapter(kit::PhotoLibrary& library, kit::PhotoAsset asset);

    const kit::PhotoAsset& asset() const { return asset_; }
    kit::PhotoLibrary& library() const { return *library_; }
    bool selected = false;

    std::string identity() const override { return asset_.localIdentifier; }
    bool isVideo() const override { return asset_.mediaType == kit::PhotoMediaType::Video; }
    double duration() const override { return duration_; }
    // Previews and full-screen pictures are decoded at the shown size (fullScreenPixelSize);
    // only kind 3 at the asset's full size.
    void loadPHImage(int kind, ImageCompletion completion) override;

    // The target size in pixels for kinds 1 and 2; by default the main screen's.
    static void setFullScreenPixelSize(int width, int height);
    static std::pair<int, int> targetSizeForKind(int kind);

private:
    kit::PhotoLibrary* library_;
    kit::PhotoAsset asset_;
    double duration_ = 0;
};

// A library picture as a kit image (straight RGBA in, premultiplied out).
kit::Image imageFromPhotoPicture(const kit::PhotoPicture& picture);
