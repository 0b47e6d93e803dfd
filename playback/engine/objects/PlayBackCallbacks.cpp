// The engine's callbacks of a playback session and its thumbnail store. The callbacks run on
// engine threads: they build images and texts, hand them to the main loop and return; none of
// them waits for the main thread.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "compat/Log.h"
#include "kit/RunLoop.h"
#include "playback/engine/ZKVPBRecords.h"
#include "playback/engine/objects/PBScreens.h"
#include "playback/engine/objects/PlayBack.h"
#include "playback/engine/objects/PlayBackAudio.h"
#include "playback/engine/objects/PlayBackParts.h"
#include "playback/engine/objects/UtilityBase.h"

namespace {

// Pads with zeros, unlike backgroundTime: minute 5 is "05" here and "5" there.
std::string shownDate(const SYSTEMTIMERec& d) {
    char text[64];
    std::snprintf(text, sizeof text, "%4d/%02d/%02d %02d:%02d:%02d", d.wYear, d.wMonth, d.wDay, d.wHour, d.wMinute,
                  d.wSecond);
    return text;
}

std::string backgroundTime(const SYSTEMTIMERec& d) {
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d/%d %d:%d:%d", d.wYear, d.wMonth, d.wDay, d.wHour, d.wMinute, d.wSecond);
    return text;
}

// A snapshot of the pin's picture: 4 bytes a pixel, the fourth skipped.
std::optional<kit::Image> snapshot(const uint8_t* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return std::nullopt;
    kit::PixelView view{pixels, width, height, width * 4, kit::PixelFormat::RGBX, false};
    kit::Image image = kit::Image::fromPixels(view);
    if (!image) return std::nullopt;
    return image;
}

// Empty text gives no lines and a final newline adds no empty one, so callers must check the size
// before they index.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line, '\n')) out.push_back(line);
    return out;
}

// The value after `key` up to the end of its line.
std::optional<std::string> valueOf(const std::string& text, const std::string& key) {
    // Takes the first match anywhere in the text, not just at the start of a line. With the lines
    // Status=normal and DVR.Percent=40, the key "DVR.Percent=" gives "40". A key with nothing
    // after it gives an empty string, while a missing key gives nullopt.
    const size_t at = text.find(key);
    if (at == std::string::npos) return std::nullopt;
    const size_t from = at + key.size();
    const size_t end = text.find('\n', from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// The session behind the engine's user pointer, held shared for the callback's run; null while
// it is being released.
struct Target {
    std::shared_lock<std::shared_mutex> lock;
    PlayBack* session = nullptr;
    explicit Target(void* user) {
        auto* engine = static_cast<PlayBack::Engine*>(user);
        if (!engine) return;
        // Locked before owner is read and held until the Target goes out of scope, so a thread
        // that wants ownerMutex exclusively waits for the running callback to return. Each
        // callback therefore keeps its Target as a local for its whole body.
        lock = std::shared_lock(engine->ownerMutex);
        session = engine->owner && !engine->owner->isRelease() ? engine->owner : nullptr;
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pictures.

void PlayBack::onPlaybackFrame(int, tagZKVPB_Image* image, void* user) {
    Target t(user);
    PlayBack* self = t.session;
    // A width of -1 marks an update without a picture; it may come with null pixels and still
    // brings percent and date to the view.
    if (!self || !image || (!image->pixels && image->width != -1)) return;
    const int percent = image->percent;
    const std::string date = shownDate(image->date);
    const std::string bk = backgroundTime(image->date);
    const SYSTEMTIMERec end = image->endDate;
    const int channel = image->channel;
    const bool editable = image->streamFormat == 8 || image->streamFormat == 12;
    std::optional<kit::Image> picture;
    if (image->width != -1) picture = snapshot(image->pixels, image->outWidth, image->outHeight);
    // The work runs later on the main loop, so it captures finished values and never the engine's
    // image record. If the snapshot failed, picture is empty and the progress and date are still
    // shown.
    self->postToView([=](PBPlayView& v) {
        // The time and the channel are each set only while the view has none, so the first frame
        // that supplies them wins. Channel 0 is not recorded.
        if (!v.getBKPlaybackInfoTime()) v.setBKPlaybackInfoTime(bk);
        if (channel != 0 && !v.getBKPlaybackInfoChannel()) v.setBKPlaybackInfoChannel("CH" + std::to_string(channel));
        v.setEndTimeInterval(end);
        v.supportEdit(editable);
        v.updatePBPlayView(PBPlayUpdate{percent, date, picture});
    });
}

void PlayBack::onPlaybackMultiChannelImage(int, tagZKVPB_Image* image, void* user) {
    Target t(user);
    PlayBack* self = t.session;
    if (!self) {
        vm_log("ZKVPB_GetMultiCHImage return 1\n");
        return;
    }
    if (self->pbTimeLineController_ && self->pbType_ != 1) {
        vm_log("ZKVPB_GetMultiCHImage return 2\n");
        return;
    }
    // Turning the video off drops updates that carry a picture, but a width of -1 still passes, so
    // progress and date keep moving.
    if (!image || !((image->pixels && !self->getVideoOffState()) || image->width == -1)) return;
    const int progress = self->isRTSPPBMode_ ? int(image->multi[3]) : int(image->percent);
    SYSTEMTIMERec when = image->date;
    bool tellEdit = false;
    if (self->pbType_ == 1) {
        tellEdit = true;
        // The device's own date: year (little-endian), month, day, hour, minute, second.
        const uint8_t* m = image->multiTime;
        // The low byte comes first: 232 and 7 give 232 + 7 x 256 = 2024. A year of 0 means the
        // device sent no date, and image->date stays in use.
        const int year = m[0] | m[1] << 8;
        if (self->isSupportCGIDownloadPB_ && year != 0) {
            // Cleared first so that fields multiTime does not supply are not left over from
            // image->date.
            when = {};
            when.wYear = int16_t(year), when.wMonth = m[2], when.wDay = m[3];
            when.wHour = m[4], when.wMinute = m[5], when.wSecond = m[6];
        }
    }
    PBMultiCHPlayUpdate update;
    update.progress = progress;
    update.date = shownDate(when);
    // Channel 0 is passed on as 1, so the view gets no number below 1.
    update.channel = std::max<int>(image->channel, 1);
    update.status = image->multi[1];
    // The length is bounded because a title that fills its whole array has no terminating zero.
    update.title = std::string(image->title, strnlen(image->title, sizeof image->title));
    if (image->width != -1) update.image = snapshot(image->pixels, image->outWidth, image->outHeight);
    const bool editable = image->streamFormat == 8 || image->streamFormat == 12;
    self->postToView([=](PBPlayView& v) {
        // For other values of pbType_ the view's edit state is left as it is.
        if (tellEdit) v.supportEdit(editable);
        v.updatePBMultiCHPlayView(update);
    });
}

// ---------------------------------------------------------------------------------------------
// Sound.

void PlayBack::onPlaybackAudio(int, tagZKVPB_Audio* audio, void* user) {
    Target t(user);
    PlayBack* self = t.session;
    if (!self || !audio || !audio->data) return;
    PlayBackAudio& out = *self->audio_;
    // The output is set up by the first block, whose own fields give the layout. After a failure
    // the init state stays false, so the block is dropped and the next one tries again.
    if (!out.getAudioInitState()) {
        const std::vector<int> params{audio->channels, audio->bitsPerSample, int(audio->sampleRate)};
        bool ok = false;
        const auto& pool = UtilityBase::audioThreadPool();
        // Waiting is what allows ok and params to be captured by reference. The Target still holds
        // ownerMutex shared meanwhile, so work on that thread must not wait for it exclusively.
        // With no pool thread, ok stays false.
        if (!pool.empty() && pool.front()) pool.front()->postAndWait([&] { ok = out.initAudio(params); });
        if (!ok) return;
    }
    // Set-up happens even while sound is off; only the appending depends on the switch.
    if (out.getAudioOnState()) out.procAudioStream(audio->data, audio->length);
}

// ---------------------------------------------------------------------------------------------
// Messages.

void PlayBack::onPlaybackMessage(int, int code, const char* text, void* user) {
    Target t(user);
    PlayBack* self = t.session;
    if (!self) return;
    auto post = [self](std::function<void(PBPlayView&)> work) { self->postToView(std::move(work)); };
    // Codes that need no text are settled inside the switch and return. Those that break out go on
    // to have their text parsed below, and unknown codes are ignored.
    switch (code) {
    // The cutter's normal end is no error; only a broken file is.
    case ZKVPB_CALL_END_OF_STREAM: post([](PBPlayView& v) { v.endOfStream(); }); return;
    case ZKVPB_CALL_BREAK_FILE: post([](PBPlayView& v) { v.errFile(); }); return;
    case 16: post([](PBPlayView& v) { v.errDownloadEnd(); }); return;
    case ZKVPB_CALL_PLAY_FORWARD_END:
    case ZKVPB_CALL_PLAY_REWIND_END:
    case ZKVPB_CALL_NOTIFY:
    case ZKVPB_CALL_CUTTER_NOTIFY:
    case ZKVPB_CALL_THUMBNAIL_NOTIFY: break;
    default: return;
    }
    char buffer[512] = {};
    // Null text becomes an empty message, and anything past 511 bytes is cut off before parsing.
    if (text) std::snprintf(buffer, sizeof buffer, "%s", text);
    const std::string msg = buffer;

    if (code == ZKVPB_CALL_PLAY_FORWARD_END) {
        post([](PBPlayView& v) { v.setPlayEndStateWithSliderMaxPos(); });
    } else if (code == ZKVPB_CALL_PLAY_REWIND_END) {
        post([](PBPlayView& v) {
            // Swallows a single rewind end: the flag is cleared as it is used, so the next one
            // moves the slider again. It is tested inside the posted work, at the time the view
            // handles the message.
            if (v.isSkipCBEndMsg) {
                v.isSkipCBEndMsg = false;
                vm_log("ZKVPB_CALL_PLAY_REWIND_END reset isSkipCBEndMsg\n");
            } else {
                v.setPlayEndStateWithSliderMinPos();
            }
        });
    } else if (code == ZKVPB_CALL_NOTIFY) {
        std::string status = valueOf(msg, "Status=").value_or("");
        if (status.size() > 63) status.resize(63);
        const auto percentText = valueOf(msg, "DVR.Percent=");
        // -1 stands for a message without a percentage, for which position posts nothing. Text
        // that is not a number reads as 0 and is posted.
        const int percent = percentText ? std::atoi(percentText->c_str()) : -1;
        auto position = [&] {
            if (percent != -1) post([percent](PBPlayView& v) { v.updateDownloadPos(percent); });
        };
        if (status == "normal") {
            int oem = 0;
            if (PBHostRef host; host) oem = host->OEMStyle(UtilityPB::shared().pbTimelineSearch).value_or(0);
            // With an OEM style above 0, the download is finished at the first percentage above 0
            // instead of at download_end.
            if (oem > 0 && percent > 0) post([](PBPlayView& v) { v.finishDownload(); });
            position();
        } else if (status == "download_first" || status == "download_switch_file") {
            position();
        } else if (status == "download_end") {
            // An end short of 100 counts as a failure: with 97 the view gets errDownloadEnd and
            // then position 97. A missing percentage gives the error alone.
            if (percent == 100) {
                // Stored here; the engine thread never waits for the main thread.
                self->setDownloadEndStateThread(true);
                const bool images = !(self->isRTSPPBMode_ && self->pbType_ == 2);
                post([images](PBPlayView& v) {
                    if (images) v.setPlayStateImages();
                    v.finishDownload();
                    v.updateDownloadPos(100);
                });
            } else {
                post([](PBPlayView& v) { v.errDownloadEnd(); });
                position();
            }
        } else if (status == "no_record_data") {
            post([](PBPlayView& v) { v.errRecData(); });
        } else if (status == "hdd_no_size") {
            post([](PBPlayView& v) { v.errDiskSpaceProc(); });
        } else if (status == "get_audio") {
            post([](PBPlayView& v) { v.showAudioIcon(); });
        } else if (status == "DataRange") {
            const auto l = lines(msg);
            if (l.size() > 2) {
                const size_t a = l[1].find('='), b = l[2].find('=');
                if (a != std::string::npos && b != std::string::npos) {
                    // Values are taken by line position, whatever the names before the equals
                    // signs. The second is raised by one, so lines ending in =100 and =199 give
                    // the range {100, 200}.
                    const int64_t from = std::atoll(l[1].c_str() + a + 1);
                    const int64_t to = std::atoll(l[2].c_str() + b + 1) + 1;
                    post([from, to](PBPlayView& v) { v.updatePBValidTimes({from, to}); });
                }
            }
        }
    } else if (code == ZKVPB_CALL_CUTTER_NOTIFY) {
        const auto l = lines(msg);
        const std::string first = l.empty() ? "" : l[0];
        if ((first == "Status=NORMAL" || first == "Status=FILE_CUT") && l.size() >= 2) {
            const size_t eq = l[1].find('=');
            // A second line without an equals sign counts as 0 percent.
            const int percent = eq == std::string::npos ? 0 : std::atoi(l[1].c_str() + eq + 1);
            post([percent](PBPlayView& v) { v.updateTranscodeProgress(percent); });
        } else if (first == "Status=END") {
            post([](PBPlayView& v) { v.finishTranscode(std::nullopt); });
        } else if (first == "Status=OPEN_FAIL" || first == "Status=FAIL" || first == "Status=CLOSE_FAIL" ||
                   first == "Status=DISK_FULL" || first == "Status=UNKNOWN") {
            // Drops the seven characters of "Status=", so "Status=DISK_FULL" reports "DISK_FULL".
            // The successful end passes nullopt instead of a reason.
            const std::string why = first.substr(7);
            post([why](PBPlayView& v) { v.finishTranscode(why); });
        }
    } else if (code == ZKVPB_CALL_THUMBNAIL_NOTIFY && self->thumbs_) {
        const auto l = lines(msg);
        if (l.size() > 2) {
            const size_t eq = l[1].find('=');
            if (eq == std::string::npos) return;
            // The engine names the file by its whole path; a bare name is in the thumbnail folder.
            const std::string saved = l[1].substr(eq + 1);
            const bool whole = !saved.empty() && saved[0] == '/';
            const std::string name = whole ? std::filesystem::path(saved).filename().string() : saved;
            std::string dir;
            {
                std::lock_guard lock(self->thumbs_->namesMutex);
                // Copied in a scope of its own because keyFromThumbnailFileName, called next,
                // takes namesMutex itself.
                dir = self->thumbs_->dir;
            }
            const auto key = self->keyFromThumbnailFileName(name);
            if (!key) return;
            // The path must be stored before the load is queued, since the queued job looks it up
            // by key. That job rebuilds the key from the number as whole decimal digits, so a key
            // such as "1200" is found again but "01200" would not be.
            self->setThumbnailPath(whole ? saved : dir + "/" + name, *key);
            self->cacheThumbnailWithTimeInterval(std::atof(key->c_str()));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Thumbnails.

int PlayBack::onPlaybackThumbnail(const char* path, const uint8_t* rgb, int width, int height, int targetWidth,
                                  int targetHeight) {
    // Returns 1 once the JPEG is written and 0 for bad input or a failed conversion, scaling or
    // write. The pixels are packed at three bytes each, with no padding between rows.
    if (!path || !rgb || width <= 0 || height <= 0) return 0;
    kit::PixelView view{rgb, width, height, width * 3, kit::PixelFormat::RGB24, false};
    kit::Image image = kit::Image::fromPixels(view);
    // Saved at the size asked for: a strip of small pictures must not cost full frames on disk.
    if (image && targetWidth > 0 && targetHeight > 0 && (targetWidth < width || targetHeight < height))
        image = image.scaled({double(std::min(targetWidth, width)), double(std::min(targetHeight, height))}, 1);
    std::string error;
    if (!image) {
        vm_log_error("Failed to create CGImageDestination for %s\n", path);
        return 0;
    }
    if (!image.saveJPEG(path, 0.9, &error)) {
        vm_log_error("Failed to write image to %s\n", path);
        return 0;
    }
    return 1;
}

void PlayBack::initThumbnailData() {
    // May be called again: it creates only what is still missing, so a queue that could not be
    // made is tried anew. Without a queue, paths are still recorded but no picture is loaded.
    if (!thumbs_) thumbs_ = std::make_unique<Thumbnails>();
    if (!thumbs_->queue) {
        thumbs_->queue = QueueThread::initWithPriority(1.0);
        if (thumbs_->queue) thumbs_->queue->start();
    }
}

void PlayBack::releaseThumbnailData() { thumbs_.reset(); }

void PlayBack::setThumbnailPath(const std::string& path, const std::string& key) {
    if (!thumbs_) return;
    // Paths are written on the engine's callback thread and read on the thumbnail queue, hence the
    // mutex. A second path for the same key replaces the first.
    std::lock_guard lock(thumbs_->pathMutex);
    thumbs_->paths[key] = path;
}

std::optional<std::string> PlayBack::thumbnailPath(const std::string& key) const {
    if (!thumbs_) return std::nullopt;
    std::lock_guard lock(thumbs_->pathMutex);
    auto it = thumbs_->paths.find(key);
    if (it == thumbs_->paths.end()) return std::nullopt;
    return it->second;
}

void PlayBack::enqueueThumbnailCache(const kit::Image& image, const std::string& key) {
    if (!thumbs_ || !image) return;
    std::lock_guard lock(thumbs_->cacheMutex);
    thumbs_->cache[key] = image;
}

kit::Image PlayBack::dequeueThumbnailCache(const std::string& key) {
    if (!thumbs_) return {};
    std::lock_guard lock(thumbs_->cacheMutex);
    auto it = thumbs_->cache.find(key);
    if (it == thumbs_->cache.end()) return {};
    kit::Image out = it->second;
    // Taking a picture removes it, so the cache holds only pictures not yet handed out; asking for
    // the same key again loads it from disk once more.
    thumbs_->cache.erase(it);
    return out;
}

void PlayBack::cacheThumbnailWithTimeInterval(double t) {
    if (t < 0 || !thumbs_ || !thumbs_->queue) return;
    // Held weakly so that a waiting job does not keep the session alive; a job that finds it gone
    // does nothing.
    std::weak_ptr<PlayBack> weak = self_;
    thumbs_->queue->post(
        [weak, t] {
            auto self = weak.lock();
            if (!self) return;
            // The fraction is cut off, so 12.7 and 12.0 share the key "12".
            // getThumbnailWithTimeInterval builds its key in the same way, and the two must stay
            // alike for the cache to be hit.
            const std::string key = std::to_string(int64_t(t));
            const auto path = self->thumbnailPath(key);
            std::error_code ec;
            if (!path || !std::filesystem::exists(*path, ec)) return;
            const kit::Image image = kit::Image::load(*path);
            if (!image) return;
            // Cached before the main loop is told, so the picture is already there when the view
            // is updated.
            self->enqueueThumbnailCache(image, key);
            kit::RunLoop::main().post([weak, t] {
                if (auto s = weak.lock()) s->cacheThumbnailFinishedWithTimeInterval(t);
            });
        },
        thumbs_.get());
}

void PlayBack::cacheThumbnailFinishedWithTimeInterval(double t) {
    if (pbPlayView_) pbPlayView_->updateSnapshotViewDisplayWithTimeInterval(t);
}

// Never blocks on the disk: a miss returns an empty image and queues a load, whose end reaches the
// view through cacheThumbnailFinishedWithTimeInterval. The caller has to ask again to get the
// picture.
kit::Image PlayBack::getThumbnailWithTimeInterval(double t) {
    if (t < 0) return {};
    kit::Image cached = dequeueThumbnailCache(std::to_string(int64_t(t)));
    if (cached) return cached;
    cacheThumbnailWithTimeInterval(t);
    return {};
}

std::optional<std::string> PlayBack::keyFromThumbnailFileName(const std::string& name) const {
    if (!thumbs_) return std::nullopt;
    std::string tag;
    {
        std::lock_guard lock(thumbs_->namesMutex);
        tag = thumbs_->tag;
    }
    // The tag may contain underscores, which would upset the split below, so its first occurrence
    // is swapped for a word without any. With tag "cam_a", "cam_a_1200_3_160_90" becomes
    // "FileName_1200_3_160_90" and the key is "1200".
    std::string s = name;
    if (!tag.empty())
        if (size_t at = s.find(tag); at != std::string::npos) s.replace(at, tag.size(), "FileName");
    const size_t first = s.find('_');
    if (first == std::string::npos) return std::nullopt;
    const size_t second = s.find('_', first + 1);
    // Without a second underscore the key runs to the end of the name, including any extension. A
    // name with no underscore has no key.
    return s.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

// Builds the layout that keyFromThumbnailFileName takes apart, with the key right after the tag:
// tag "rec", key "1200", channel "3" and size "160" by "90" give "rec_1200_3_160_90". No folder or
// extension is added.
std::optional<std::string> PlayBack::thumbnailFileNameFromKey(const std::string& key) const {
    if (!thumbs_) return std::nullopt;
    std::lock_guard lock(thumbs_->namesMutex);
    // A name with an empty part would shift the fields, so nothing is returned until all of them
    // are known.
    if (thumbs_->tag.empty() || key.empty() || thumbs_->ch.empty() || thumbs_->width.empty() ||
        thumbs_->height.empty())
        return std::nullopt;
    return thumbs_->tag + "_" + key + "_" + thumbs_->ch + "_" + thumbs_->width + "_" + thumbs_->height;
}
