// The gallery's data source over a real photo library in a temporary folder, filled through
// the media saver on several days with pictures and clips ffmpeg makes here; and the two
// bounded picture caches.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <future>
#include <thread>

#include "app/MediaSaver.h"
#include "compat/Log.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "tests/kit/test_peers.h"
#include "ui/home/GalleryLibrary.h"
#include "gallery_fixture.h"

namespace {

namespace fs = std::filesystem;
using gallerytest::AlbumFixture;

// Checks how an album is read by day, how marked items are removed, and how the two picture caches
// evict. The library tests fill an album through the fixtures, fetch it by title with a
// TSAssetsManager, and compare section titles and assets, two lists that share one index. A
// removal answers through its delegate, so that test runs the main loop until an answer is there.
// The caches belong to the class, not to an item, so a test that compares their contents starts
// with freeCache.
std::vector<std::string> titles(TSAssetsManager& m) { return m.fetchedSection(); }
std::vector<size_t> counts(TSAssetsManager& m) {
    std::vector<size_t> out;
    for (const auto& day : m.fetchedAssets()) out.push_back(day.size());
    return out;
}

TEST(GalleryLibrary, DaysNewestFirstEachAlbumOfTheTitleApartAndBadDatesLeftOut) {
    AlbumFixture& f = AlbumFixture::shared();
    TSAssetsManager manager(f.library());
    // Starts at a value that is no count, so a callback that has not run by the time the fetch
    // returns fails the check; the main loop is not run in between.
    long count = -1;
    manager.fetchAssetsWithAlbumName("Vistamoor", [&](long n, const std::string* error) {
        EXPECT_EQ(error, nullptr);
        count = n;
    });
    // Album one: 7 Mar 2024 (a clip, then a picture saved later the same day), 5 Mar 2024 (the
    // 12-MP picture), 28 Feb 2023; album two (same title): one item of 7 Mar 2024. The 2099
    // item and the undated one are left out; "vistamoor" (case) is not read.
    EXPECT_EQ(count, 4);
    // The number reported above counts day sections, not items: five items make four sections.
    // 2024-3-7 stands twice because the second album's days follow the first album's and are not
    // merged with them.
    EXPECT_EQ(titles(manager), (std::vector<std::string>{"2024-3-7", "2024-3-5", "2023-2-28", "2024-3-7"}));
    EXPECT_EQ(counts(manager), (std::vector<size_t>{2, 1, 1, 1}));
    const auto& first = manager.fetchedAssets()[0];
    EXPECT_FALSE(first[0]->isVideo()) << "the later picture of the day comes first";
    EXPECT_TRUE(first[1]->isVideo());
    EXPECT_NEAR(first[1]->duration(), 3.0, 0.1);
    for (const auto& day : manager.fetchedAssets())
        for (const auto& item : day) EXPECT_NE(item->asset().localIdentifier, f.lowerCaseAlbumAsset);
}

struct RemoveFlagCase {
    const char* name;
    bool shownDeletable;   // the items shown
    bool hiddenDeletable;  // the 2099 item, never shown
    bool expected;
};

// The flag is an "or" over the album's assets: in the second row the 2099 item alone turns it on.
TEST(GalleryLibrary, TheRemoveFlagCountsEveryAssetOfTheAlbumShownOrNot) {
    const RemoveFlagCase cases[] = {
        {"all deletable", true, true, true},
        {"only the hidden 2099 item deletable", false, true, true},
        {"none deletable", false, false, false},
        {"shown ones deletable", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gallerytest::ScratchAlbum album;
        album.save("2024-03-07 10:00", false, c.shownDeletable);
        album.save("2099-01-01 10:00", false, c.hiddenDeletable);
        TSAssetsManager manager(album.library());
        manager.fetchAssetsWithAlbumName("Vistamoor", nullptr);
        // One section for two saved items proves that the 2099 one is hidden; otherwise the second
        // row would say nothing about hidden items.
        EXPECT_EQ(manager.fetchedSection().size(), 1u);
        EXPECT_EQ(manager.bCanRemove, c.expected);
    }
}

class RemoveRecorder : public TSAssetsRemoveDelegate {
public:
    void onRemoveEnd() override { ++ends; }
    void removeFail() override { ++fails; }
    int ends = 0, fails = 0;
};

// ends and fails are the expected numbers of delegate calls. A declined removal counts as an end
// with nothing deleted, so onRemoveEnd alone does not tell that the files are gone.
struct RemovalCase {
    const char* name;
    enum { Confirmed, Declined, Failing } answer;
    int ends, fails;
    bool deleted;
};

TEST(GalleryLibrary, ARemovalDeletesFilesAndIndexOnlyWhenConfirmed) {
    const RemovalCase cases[] = {
        {"confirmed", RemovalCase::Confirmed, 1, 0, true},
        {"declined (3072)", RemovalCase::Declined, 1, 0, false},
        {"the library refuses", RemovalCase::Failing, 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gallerytest::ScratchAlbum album;
        album.save("2024-03-07 10:00");
        album.save("2024-03-07 11:00");
        album.save("2024-03-06 09:00");
        kit::PhotoLibrary& library = album.library();
        int asked = 0;
        // Only the declined row says no. The failing row is confirmed too, so that it gets as far
        // as the index write that fails.
        library.setDeleteConfirmation([&](size_t n, std::function<void(bool)> answer) {
            asked = int(n);
            answer(c.answer != RemovalCase::Declined);
        });
        // shown counts activities of kind 12 only. One show and one hide are expected in each row,
        // so the activity must also end when the removal is declined or fails.
        int shown = 0, hidden = 0;
        auto manager = std::make_shared<TSAssetsManager>(
            library, TSAssetsManager::Hooks{[&](int kind) { shown += kind == 12; }, [&] { ++hidden; }});
        manager->fetchAssetsWithAlbumName("Vistamoor", nullptr);
        ASSERT_EQ(manager->fetchedSection(), (std::vector<std::string>{"2024-3-7", "2024-3-6"}));
        // Select the whole newer day and nothing of the older one.
        std::vector<fs::path> files;
        // The paths are taken now, because after a successful removal the manager no longer lists
        // these items.
        for (const auto& item : manager->fetchedAssets()[0]) {
            item->selected = true;
            files.push_back(library.pathOf(item->asset()));
        }
        // Broken only now, since the three saves and the fetch above have to succeed first.
        if (c.answer == RemovalCase::Failing) album.breakIndexWrites();
        auto recorder = std::make_shared<RemoveRecorder>();
        manager->removeAllSelectAssets(recorder);
        ASSERT_TRUE(testpeers::eventually([&] {
            kit::RunLoop::main().runUntilIdle();
            return recorder->ends + recorder->fails > 0;
        }));
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(recorder->ends, c.ends);
        EXPECT_EQ(recorder->fails, c.fails);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(hidden, 1);
        // The files must stay when the index could not be written, or the index would list
        // pictures that are gone.
        for (const auto& file : files) EXPECT_EQ(fs::exists(file), !c.deleted) << file;
        // The index on disk says the same: a library opened afresh sees what is left.
        kit::PhotoLibrary reopened(library.root());
        const auto albumNow = reopened.albumWithTitle("Vistamoor");
        ASSERT_TRUE(albumNow);
        EXPECT_EQ(reopened.assetsInAlbum(albumNow->localIdentifier).size(), c.deleted ? 1u : 3u);
        // Removing both items of 7 March takes their section away too, and the manager shows this
        // without the test fetching again.
        const std::vector<std::string> left =
            c.deleted ? std::vector<std::string>{"2024-3-6"} : std::vector<std::string>{"2024-3-7", "2024-3-6"};
        EXPECT_EQ(manager->fetchedSection(), left);
    }
}

// With no mark set, neither the activity hook nor the confirmation may run; both are checked
// straight after the call.
TEST(GalleryLibrary, ARemovalWithNothingSelectedDeletesNothingAndShowsNoActivity) {
    gallerytest::ScratchAlbum album;
    album.save("2024-03-07 10:00");
    int shown = 0, asked = 0;
    album.library().setDeleteConfirmation([&](size_t, std::function<void(bool)> answer) {
        ++asked;
        answer(true);
    });
    auto manager = std::make_shared<TSAssetsManager>(album.library(), TSAssetsManager::Hooks{[&](int) { ++shown; }, {}});
    manager->fetchAssetsWithAlbumName("Vistamoor", nullptr);
    manager->removeAllSelectAssets(std::make_shared<RemoveRecorder>());
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(manager->arrDelAsset.empty());
}

// --- the caches

class NamedItem : public ASGalleryAssetBase {
public:
    explicit NamedItem(std::string id) : id_(std::move(id)) {}
    // The caches build their keys from this, so two objects made with the same id reach the same
    // entries.
    std::string identity() const override { return id_; }
    bool isVideo() const override { return false; }
    double duration() const override { return 0; }

private:
    std::string id_;
};

// The width is a label by which a test can tell one stored picture from another.
kit::Image picture(int width) { return kit::Image::blank(width, 1); }

struct CacheStep {
    const char* item;
    int kind;
    const char* read = nullptr;  // an item whose kind-2 picture is looked up after this store
};

// Expected keys are written id:kind. Kind 2 goes to the full-screen cache, kinds 1 and 3 to the
// preview cache.
struct CacheCase {
    const char* name;
    std::vector<CacheStep> steps;
    std::vector<std::string> fullScreenKeys;  // most recently stored first
    std::vector<std::string> previewKeys;
};

// Traced through the third row: a, b and a again leave a in front of b; c, d and e fill the five
// places with b last; f then pushes out b, not a. In the first row the reads of a do not move it,
// so it goes when f arrives.
TEST(GalleryCaches, StoringEvictsByOrderOfStoringAndKindThreeReplacesOnlyItsOwnKindTwo) {
    const CacheCase cases[] = {
        {"the sixth full-screen store evicts the first stored, though it was read since",
         {{"a", 2}, {"b", 2, "a"}, {"c", 2, "a"}, {"d", 2}, {"e", 2, "a"}, {"f", 2}},
         {"f:2", "e:2", "d:2", "c:2", "b:2"},
         {}},
        {"a kind-3 store removes the item's kind 2 only",
         {{"a", 2}, {"b", 2}, {"a", 3}},
         {"b:2"},
         {"a:3"}},
        {"a re-store replaces its entry and moves it to the front",
         {{"a", 2}, {"b", 2}, {"a", 2}, {"c", 2}, {"d", 2}, {"e", 2}, {"f", 2}},
         {"f:2", "e:2", "d:2", "c:2", "a:2"},
         {}},
        {"previews keep twenty",
         {{"p1", 1}, {"p2", 1}, {"p3", 1}, {"p4", 1}, {"p5", 1}, {"p6", 1}, {"p7", 1}, {"p8", 1}, {"p9", 1},
          {"p10", 1}, {"p11", 1}, {"p12", 1}, {"p13", 1}, {"p14", 1}, {"p15", 1}, {"p16", 1}, {"p17", 1},
          {"p18", 1}, {"p19", 1}, {"p20", 1}, {"p21", 1}},
         {},
         {"p21:1", "p20:1", "p19:1", "p18:1", "p17:1", "p16:1", "p15:1", "p14:1", "p13:1", "p12:1", "p11:1",
          "p10:1", "p9:1", "p8:1", "p7:1", "p6:1", "p5:1", "p4:1", "p3:1", "p2:1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASGalleryAssetBase::freeCache();
        std::map<std::string, std::shared_ptr<NamedItem>> items;
        auto item = [&](const std::string& id) {
            auto& slot = items[id];
            if (!slot) slot = std::make_shared<NamedItem>(id);
            return slot;
        };
        int width = 1;
        for (const auto& step : c.steps) {
            item(step.item)->setImageCache(picture(width++), step.kind);
            // The lookup must hit, or the row could not show that reading leaves the order alone.
            if (step.read) {
                EXPECT_TRUE(item(step.read)->cachedImageForType(2));
            }
        }
        EXPECT_EQ(ASGalleryAssetBase::fullScreenImageCache().keys(), c.fullScreenKeys);
        EXPECT_EQ(ASGalleryAssetBase::previewImageCache().keys(), c.previewKeys);
        // Map and order agree: every key listed answers its picture.
        for (const auto& key : c.fullScreenKeys)
            EXPECT_TRUE(ASGalleryAssetBase::fullScreenImageCache().objectForKey(key)) << key;
        for (const auto& key : c.previewKeys)
            EXPECT_TRUE(ASGalleryAssetBase::previewImageCache().objectForKey(key)) << key;
    }
}

// Were the old entry of a still listed after the second store, the six stores would overfill the
// five places, and evicting that entry would take the key of a with it. Widths 1 and 2 tell which
// picture survived.
TEST(GalleryCaches, AReStoreKeepsTheNewerPictureWhenTheOlderWouldBeEvicted) {
    ASGalleryAssetBase::freeCache();
    auto a = std::make_shared<NamedItem>("a");
    a->setImageCache(picture(1), 2);
    a->setImageCache(picture(2), 2);
    for (const char* id : {"b", "c", "d", "e"}) std::make_shared<NamedItem>(id)->setImageCache(picture(3), 2);
    ASSERT_TRUE(a->cachedImageForType(2));
    EXPECT_EQ(a->cachedImageForType(2).pixelWidth(), 2);
    EXPECT_EQ(ASGalleryAssetBase::fullScreenImageCache().count(), 5u);
}

TEST(GalleryCaches, FreeCacheEmptiesBoth) {
    auto a = std::make_shared<NamedItem>("a");
    a->setImageCache(picture(1), 1);
    a->setImageCache(picture(1), 2);
    ASGalleryAssetBase::freeCache();
    for (int kind : {1, 2, 3}) EXPECT_FALSE(a->cachedImageForType(kind)) << kind;
}

// Sixteen threads storing, reading and removing at once: the sanitizer builds check the locks.
TEST(GalleryCaches, SixteenThreadsAtOnceKeepBothCachesConsistent) {
    ASGalleryAssetBase::freeCache();
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                // The threads share forty ids: thread 0 starts at i0, thread 1 at i7, and each
                // goes through the forty five times in 200 steps. That is more than either cache
                // holds, so evictions keep happening.
                auto item = std::make_shared<NamedItem>("i" + std::to_string((t * 7 + i) % 40));
                item->setImageCache(picture(1), 1 + i % 3);
                (void)item->cachedImageForType(2);
                if (i % 50 == 0) ASGalleryAssetBase::freeCache();
            }
        });
    for (auto& th : threads) th.join();
    auto& full = ASGalleryAssetBase::fullScreenImageCache();
    auto& preview = ASGalleryAssetBase::previewImageCache();
    // Only upper bounds can be asked for, as the number left depends on when the last freeCache
    // fell among the stores.
    EXPECT_LE(full.count(), 5u);
    EXPECT_LE(preview.count(), 20u);
    // A listed key without a picture would mean a store or removal that was only half done.
    for (const auto& key : full.keys()) EXPECT_TRUE(full.objectForKey(key));
    for (const auto& key : preview.keys()) EXPECT_TRUE(preview.objectForKey(key));
}

// Keeps the pictures in order of arrival, so their number tells when one came and the width at
// which size it was decoded.
class Target : public ASGalleryImageView {
public:
    void setImage(kit::Image image) override { images.push_back(image); }
    std::vector<kit::Image> images;
};

TEST(GalleryCaches, ACachedPictureArrivesAtOnceAndALoadedOneOnTheMainLoopAtTheShownSize) {
    ASGalleryAssetBase::freeCache();
    gallerytest::ScratchAlbum album;
    album.save("2024-03-07 10:00", false, true, "testsrc=size=1280x960");
    TSAssetsManager manager(album.library());
    manager.fetchAssetsWithAlbumName("Vistamoor", nullptr);
    auto item = manager.fetchedAssets().at(0).at(0);
    // Set for the class, not for this item. A 1280 by 960 picture fitted into 320 by 320 comes out
    // 320 wide.
    ALAssetAdapter::setFullScreenPixelSize(320, 320);
    auto target = std::make_shared<Target>();
    item->loadImage(target, 2);
    EXPECT_TRUE(target->images.empty()) << "not cached yet: later, on the main loop";
    ASSERT_TRUE(testpeers::eventually([&] {
        kit::RunLoop::main().runUntilIdle();
        return !target->images.empty();
    }));
    EXPECT_EQ(target->images[0].pixelWidth(), 320) << "full screen: decoded at the shown size";
    // The main loop is not run before the check, so the second picture can only have come from
    // within loadImage.
    item->loadImage(target, 2);
    ASSERT_EQ(target->images.size(), 2u) << "cached: at once";
    item->loadImage(target, 3);
    ASSERT_TRUE(testpeers::eventually([&] {
        kit::RunLoop::main().runUntilIdle();
        return target->images.size() == 3;
    }));
    EXPECT_EQ(target->images[2].pixelWidth(), 1280) << "full resolution only for kind 3";
    EXPECT_FALSE(item->cachedImageForType(2)) << "the kind-3 picture replaced the kind-2 one";
    // The size and the caches are shared by the whole program, so they are put back for the tests
    // that follow.
    ALAssetAdapter::setFullScreenPixelSize(0, 0);
    ASGalleryAssetBase::freeCache();
}

}  // namespace
