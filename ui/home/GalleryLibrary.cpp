/*
 * Turns an album's assets into two parallel lists, day groups and day titles, and takes selected
 * items out of both once the library has deleted them. A fetch is synchronous: the manager hands a
 * callback to the loader, which refills its lists and answers before returning. A removal has two
 * halves: the first collects the selected identifiers and starts the library's deletion, the
 * second runs on the main loop after success and prunes the lists. Both lists must keep the same
 * length and order, since a title belongs to the group at its index.
 */
#include "ui/home/GalleryLibrary.h"

#include <ctime>

#include "compat/Log.h"
#include "kit/RunLoop.h"

namespace {
constexpr int kActivityProcessing = 12;
}

std::string galleryDayTitle(int year, int month, int day) {
    return std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day);
}

void TSAssetsLoader::removeFetchedAssets() {
    fetchedAssets.clear();
    fetchedSection.clear();
}

void TSAssetsLoader::fetchAssetsFromAlbum(
    const std::string& albumName,
    const std::function<void(const std::vector<GalleryDay>&, const std::string* error)>& block) {
    // The old lists go before any album is read, so a title that matches no album still reaches
    // the block, with zero groups.
    removeFetchedAssets();
    for (const auto& album : library->albumsWithTitle(albumName)) {
        auto assets = library->assetsInAlbum(album.localIdentifier);
        vm_log("%s numberOfAssets=%d", albumName.c_str(), int(assets.size()));
        // Starts afresh for each album, so two albums with items of the same day give two sections
        // with the same title. Zeros match no accepted date, as years below 1 are rejected below,
        // so the first dated item opens a group.
        int curYear = 0, curMonth = 0, curDay = 0;
        GalleryDay group;
        bool haveGroup = false;
        // assetsInAlbum answers oldest first: walk it backwards for newest first.
        for (auto it = assets.rbegin(); it != assets.rend(); ++it) {
            const kit::PhotoAsset& asset = *it;
            if (asset.canDelete) bCanRemove = true;  // counts even when the date leaves it out
            if (asset.creationDate == kit::kPhotoNoDate) continue;
            const std::time_t seconds = std::time_t(asset.creationDate / 1000);
            std::tm tm{};
            if (!localtime_r(&seconds, &tm)) continue;
            const int year = tm.tm_year + 1900, month = tm.tm_mon + 1, day = tm.tm_mday;
            if (year < 1 || year > 2098 || month < 1 || month > 12 || day < 1 || day > 31) {
                vm_log_warning("???error asset date");
                continue;
            }
            if (year != curYear || month != curMonth || day != curDay) {
                // A title is pushed when its day opens, its group when the next day opens or after
                // the loop. Items of 8, 8 and 7 March give two titles and groups of two and one.
                if (haveGroup) fetchedAssets.push_back(std::move(group));
                fetchedSection.push_back(galleryDayTitle(year, month, day));
                group = {};
                haveGroup = true;
                curYear = year, curMonth = month, curDay = day;
            }
            group.push_back(std::make_shared<ALAssetAdapter>(*library, asset));
        }
        if (haveGroup) {
            vm_log("mutableAssets.count=%d", int(group.size()));
            fetchedAssets.push_back(std::move(group));
        }
    }
    if (block) block(fetchedAssets, nullptr);
}

TSAssetsManager::TSAssetsManager(kit::PhotoLibrary& library, Hooks hooks)
    : assetsLoader(library), hooks_(std::move(hooks)) {}

void TSAssetsManager::fetchAssetsWithAlbumName(const std::string& albumName,
                                               const std::function<void(long count, const std::string* error)>& block) {
    // Capturing by reference works because the loader calls this before it returns.
    assetsLoader.fetchAssetsFromAlbum(albumName, [&](const std::vector<GalleryDay>& days, const std::string* error) {
        if (error) {
            if (block) block(0, error);
            return;
        }
        bCanRemove = assetsLoader.bCanRemove;
        if (block) block(long(days.size()), nullptr);
    });
}

void TSAssetsManager::removeAllSelectAssets(const std::weak_ptr<TSAssetsRemoveDelegate>& delegate) {
    removeDelegate_ = delegate;
    arrDelAsset.clear();
    for (const auto& day : fetchedAssets())
        for (const auto& item : day)
            if (item->selected) arrDelAsset.push_back(item->asset().localIdentifier);
    // With nothing selected the library isn't asked and the delegate hears nothing.
    if (!arrDelAsset.empty()) {
        if (hooks_.showActivityView) hooks_.showActivityView(kActivityProcessing);
        deleteMedia();
    } else if (fetchedSection().empty() && bCanRemove) {
        bCanRemove = false;
    }
}

void TSAssetsManager::removeAllSelectAssets(std::nullptr_t) {
    arrDelAsset.clear();
    auto& days = fetchedAssets();
    auto& titles = fetchedSection();
    for (size_t i = 0; i < days.size();) {
        std::erase_if(days[i], [](const auto& item) { return item->selected; });
        // Erasing group i moves the next one into its place, so i advances when a group stays. The
        // title must go in the same step or later titles would name the wrong day.
        if (days[i].empty()) {
            days.erase(days.begin() + long(i));
            titles.erase(titles.begin() + long(i));
        } else {
            ++i;
        }
    }
    if (titles.empty() && bCanRemove) bCanRemove = false;
}

void TSAssetsManager::deleteMedia() {
    vm_log("deleteMedia:");
    std::weak_ptr<TSAssetsManager> self = weak_from_this();
    // The completion holds the manager weakly and posts to the main loop, because the lists and
    // the delegate belong to the main thread. If the manager is gone by then, nothing more
    // happens.
    assetsLoader.library->deleteAssets(arrDelAsset, [self](bool ok, int code, const std::string& error) {
        kit::RunLoop::main().post([self, ok, code, error] {
            auto manager = self.lock();
            if (!manager) return;
            if (manager->hooks_.hideActivityView) manager->hooks_.hideActivityView();
            auto delegate = manager->removeDelegate_.lock();
            if (ok) {
                vm_log("deleteMedia ok");
                manager->removeAllSelectAssets(nullptr);
                if (delegate) delegate->onRemoveEnd();
                return;
            }
            vm_log_error("deleteMedia: %s (%d)", error.c_str(), code);
            if (!delegate) return;
            // Declining counts as an ordinary end: the delegate hears onRemoveEnd, while the
            // groups and their selection marks stay as they were.
            if (code == kit::kPhotoErrorDeclined)
                delegate->onRemoveEnd();
            else
                delegate->removeFail();
        });
    });
}
