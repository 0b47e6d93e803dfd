/*
 * Loads gallery pictures from the photo library and keeps them in two size-limited, locked caches
 * shared by all assets. loadImage looks in the cache first; on a miss it starts loadPHImage,
 * stores the picture that arrives and posts it to the view on the main run loop. The adapter picks
 * the pixel size for the request and turns the library's bytes into an image. A full-screen size
 * set through setFullScreenPixelSize affects only requests made after it.
 */
#include "ui/home/GalleryAssets.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "compat/Log.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"

void ASCache::setObject(kit::Image object, const std::string& key) {
    std::lock_guard lock(mutex_);
    // A limit must be set before the first store, since a store with a limit of 0 ends the
    // program.
    if (maxCachedObjectsCount_ == 0) {
        vm_log_warning("???ASCache: self.maxCachedObjectsCount > 0");
        std::abort();
    }
    // A key stored again replaces its entry, so the older entry's eviction can never take the
    // newer picture with it.
    if (auto old = dic_.find(key); old != dic_.end()) {
        orderedSet_.erase(old->second);
        dic_.erase(old);
    }
    orderedSet_.push_front(CacheProxy{std::move(object), key});
    // dic_ holds positions inside orderedSet_, so every change has to update both under the same
    // lock.
    dic_[key] = orderedSet_.begin();
    while (orderedSet_.size() > maxCachedObjectsCount_) {
        // The map entry goes first because its key is read from the list entry that pop_back
        // destroys. With a limit of 5, the sixth key stored pushes out the first.
        dic_.erase(orderedSet_.back().key);
        orderedSet_.pop_back();
    }
}

kit::Image ASCache::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = dic_.find(key);
    // A lookup does not move the entry to the front, so eviction follows the order of storing, not
    // of use. A miss returns an empty image, which loadImage tests for.
    return it == dic_.end() ? kit::Image() : it->second->obj;
}

void ASCache::removeObjectForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (auto it = dic_.find(key); it != dic_.end()) {
        orderedSet_.erase(it->second);
        dic_.erase(it);
    }
}

void ASCache::removeAllObjects() {
    std::lock_guard lock(mutex_);
    orderedSet_.clear();
    dic_.clear();
}

uint64_t ASCache::maxCachedObjectsCount() const {
    std::lock_guard lock(mutex_);
    return maxCachedObjectsCount_;
}

void ASCache::setMaxCachedObjectsCount(uint64_t count) {
    std::lock_guard lock(mutex_);
    // Lowering the limit drops nothing yet; the next setObject trims the surplus.
    maxCachedObjectsCount_ = count;
}

std::vector<std::string> ASCache::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& entry : orderedSet_) out.push_back(entry.key);
    return out;
}

size_t ASCache::count() const {
    std::lock_guard lock(mutex_);
    return orderedSet_.size();
}

ASCache& ASGalleryAssetBase::fullScreenImageCache() {
    // The cache is never deleted, so a load that completes during program exit still finds it.
    static ASCache* cache = [] {
        auto* c = new ASCache;
        c->setMaxCachedObjectsCount(5);
        return c;
    }();
    return *cache;
}

ASCache& ASGalleryAssetBase::previewImageCache() {
    static ASCache* cache = [] {
        auto* c = new ASCache;
        c->setMaxCachedObjectsCount(20);
        return c;
    }();
    return *cache;
}

void ASGalleryAssetBase::freeCache() {
    fullScreenImageCache().removeAllObjects();
    previewImageCache().removeAllObjects();
}

std::string ASGalleryAssetBase::generateCacheKey(int kind) const { return identity() + ":" + std::to_string(kind); }

ASCache& ASGalleryAssetBase::cacheForType(int kind) {
    // Every kind except full screen shares the preview cache; the kind in the key keeps pictures
    // of one asset apart there.
    return kind == gallery::kImageFullScreen ? fullScreenImageCache() : previewImageCache();
}

void ASGalleryAssetBase::setImageCache(kit::Image image, int kind) {
    cacheForType(kind).setObject(std::move(image), generateCacheKey(kind));
    // Storing the full-resolution picture discards the asset's full-screen one, so the next
    // full-screen request loads it again.
    if (kind == gallery::kImageFullResolution)
        fullScreenImageCache().removeObjectForKey(generateCacheKey(gallery::kImageFullScreen));
}

kit::Image ASGalleryAssetBase::cachedImageForType(int kind) const {
    return cacheForType(kind).objectForKey(generateCacheKey(kind));
}

void ASGalleryAssetBase::loadImage(std::weak_ptr<ASGalleryImageView> target, int kind) {
    // A hit sets the view at once on the calling thread, whereas a miss goes through the main run
    // loop.
    if (kit::Image cached = cachedImageForType(kind)) {
        if (auto view = target.lock()) view->setImage(cached);
        return;
    }
    // Weak references keep a pending load from holding the asset or the view alive. If the asset
    // is gone, the picture is not cached but still reaches a living view. An empty image from a
    // failed load is not cached either, so a later call tries again.
    std::weak_ptr<ASGalleryAssetBase> self = weak_from_this();
    loadPHImage(kind, [self, target, kind](kit::Image image) {
        auto item = self.lock();
        if (image && item) item->setImageCache(image, kind);
        kit::RunLoop::main().post([target, image] {
            if (auto view = target.lock()) view->setImage(image);
        });
    });
}

namespace {
std::atomic<int> fullScreenWidth{0}, fullScreenHeight{0};
}

ALAssetAdapter::ALAssetAdapter(kit::PhotoLibrary& library, kit::PhotoAsset asset)
    : library_(&library), asset_(std::move(asset)) {
    duration_ = library_->duration(asset_);
}

void ALAssetAdapter::setFullScreenPixelSize(int width, int height) {
    fullScreenWidth = width;
    fullScreenHeight = height;
}

std::pair<int, int> ALAssetAdapter::targetSizeForKind(int kind) {
    if (kind == gallery::kImageFullResolution) return {0, 0};
    int w = fullScreenWidth, h = fullScreenHeight;
    if (w <= 0 || h <= 0) {
        // Either orientation: the longer side both ways, so a turned screen needs no reload.
        const auto& screen = kit::Screen::main();
        const kit::Rect b = screen.bounds();
        // Adding 0.5 rounds to the nearest pixel: bounds of 390 by 844 at scale 3 give 2532 for
        // both sides.
        w = h = int(std::max(b.size.width, b.size.height) * screen.scale() + 0.5);
    }
    return {w, h};
}

void ALAssetAdapter::loadPHImage(int kind, ImageCompletion completion) {
    const auto [w, h] = targetSizeForKind(kind);
    library_->requestImage(asset_.localIdentifier, w, h, [completion = std::move(completion)](auto picture) {
        // The completion runs for a missing picture too, with an empty image, so the caller learns
        // of the failure.
        completion(picture ? imageFromPhotoPicture(*picture) : kit::Image());
    });
}

kit::Image imageFromPhotoPicture(const kit::PhotoPicture& picture) {
    // The view only points into the picture's bytes, so the picture must stay alive until
    // fromPixels returns. Rows are packed without padding: a width of 100 gives a stride of 400
    // bytes.
    kit::PixelView view;
    view.data = picture.rgba.data();
    view.width = picture.width;
    view.height = picture.height;
    view.stride = picture.width * 4;
    view.format = kit::PixelFormat::RGBA;
    view.premultiplied = false;
    return kit::Image::fromPixels(view);
}
