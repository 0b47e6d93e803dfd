// The gallery's data source: the product's album(s) of the photo library read newest first and
// grouped into one section per calendar day, and the removal of the items the user selected.
// The photo library is the only store: removal deletes its assets (files and index) and
// nothing else. Main thread, except the library's completions, which only post to it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/PhotoLibrary.h"
#include "ui/home/GalleryAssets.h"

using GalleryDay = std::vector<std::shared_ptr<ALAssetAdapter>>;

// The day title: year, month and day without leading zeros ("2024-3-7").
std::string galleryDayTitle(int year, int month, int day);

class TSBaseLoader {
public:
    explicit TSBaseLoader(kit::PhotoLibrary& library) : library(&library) {}
    kit::PhotoLibrary* library;  // not owned; outlives the loader
};

class TSAssetsLoader : public TSBaseLoader {
public:
    explicit TSAssetsLoader(kit::PhotoLibrary& library) : TSBaseLoader(library) {}

    // Reads every album titled exactly `albumName`, each with its own run of days, and calls
    // `block` with the groups before returning.
    void fetchAssetsFromAlbum(const std::string& albumName,
                              const std::function<void(const std::vector<GalleryDay>&, const std::string* error)>& block);
    void removeFetchedAssets();

    std::vector<GalleryDay> fetchedAssets;   // newest day first; newest item first
    std::vector<std::string> fetchedSection;  // title of each group
    bool bCanRemove = false;                  // some asset of the album(s) may be deleted
};

// Told when a removal ends; main thread.
class TSAssetsRemoveDelegate {
public:
    virtual ~TSAssetsRemoveDelegate() = default;
    virtual void onRemoveEnd() {}  // removed, or the user declined
    virtual void removeFail() {}   // the library refused
};

class TSAssetsManager : public std::enable_shared_from_this<TSAssetsManager> {
public:
    struct Hooks {
        std::function<void(int kind)> showActivityView;  // kind 12: "Processing..."
        std::function<void()> hideActivityView;
    };

    explicit TSAssetsManager(kit::PhotoLibrary& library, Hooks hooks = {});

    // Runs the loader's fetch; `block` gets (number of days, no error) before this returns.
    void fetchAssetsWithAlbumName(const std::string& albumName,
                                  const std::function<void(long count, const std::string* error)>& block);
    std::vector<GalleryDay>& fetchedAssets() { return assetsLoader.fetchedAssets; }
    std::vector<std::string>& fetchedSection() { return assetsLoader.fetchedSection; }

    // With a delegate: starts deleting the selected items (after the library's confirmation).
    // With null: drops the selected items from the groups (the second half of a removal).
    void removeAllSelectAssets(const std::weak_ptr<TSAssetsRemoveDelegate>& delegate);
    void removeAllSelectAssets(std::nullptr_t);
    void deleteMedia();
    void cleanupBeforeFetch() {}

    TSAssetsLoader assetsLoader;
    bool bCanRemove = false;
    std::vector<std::string> arrDelAsset;  // identifiers of the removal under way

private:
    std::weak_ptr<TSAssetsRemoveDelegate> removeDelegate_;
    Hooks hooks_;
};
