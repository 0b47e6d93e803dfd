// The cut of the range screen, apart from its dialogs: the request handed to the session, the
// clip names gathered from the output folder, the failure text, and who may remove the
// Documents "Transcode" folder.
//
// Ownership of "Transcode": each cut writes into a folder of its own, Transcode/<n>, held from
// the cut's start until the host has finished with the clips (mailed, shared or saved); the
// hold is a lock on a marker file beside the folder (compat::FolderHold), so every cleaner
// (the view's tear-down, a new cut, the saver after its last save) skips it without knowing this
// class; the session empties only the folder of its own cut.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "playback/engine/objects/PlayBack.h"

// The folders of the exports in flight, process-wide.
class TranscodeExports {
public:
    // A held export folder; released when the last copy goes.
    class Hold {
    public:
        const std::filesystem::path& dir() const { return dir_; }

    private:
        friend class TranscodeExports;
        struct Token;
        std::filesystem::path dir_;
        std::shared_ptr<Token> token_;
    };

    static TranscodeExports& shared();

    // "Transcode" inside `documents`.
    static std::filesystem::path root(const std::filesystem::path& documents);
    // Makes a new empty folder under root and holds it; none when it cannot be made.
    std::optional<Hold> begin(const std::filesystem::path& documents);
    bool held(const std::filesystem::path& dir) const;
    size_t inFlight() const;
    // Removes every entry under root but held folders, and root itself when nothing is left.
    // Answers the number of entries removed.
    size_t clearIdle(const std::filesystem::path& documents);
    // The clips of `hold` went to the host (mail, another application, the album): the folder
    // stays held until the host says it has finished with them.
    void handOver(const Hold& hold);
    // The host has finished with the clips in `dir` (composer closed, share done, save
    // completed); unknown folders are ignored.
    void hostFinished(const std::filesystem::path& dir);
    size_t handedOver() const;

private:
    void release(const std::filesystem::path& dir);

    mutable std::mutex mutex_;
    std::set<std::filesystem::path> held_;
    std::map<std::filesystem::path, Hold> handed_;
    uint64_t next_ = 0;
};

struct PBTranscodeRequestInput {
    std::string bkPlaybackPath;  // folder of the downloaded recording
    std::string fileName;        // the recording's file name, "....zkv"
    std::filesystem::path exportDir;
    std::optional<std::string> channelText;  // "CH%d"
    double head = -1, tail = -1;
    int maxFileSize = 0;
};
// The seven keys the session needs; times as whole seconds since 1970.
PBDictionary pbTranscodeRequest(const PBTranscodeRequestInput& in);
// The channel of a "CH%d" text; 1 when the text is missing, too short or not a number.
int pbTranscodeChannel(const std::optional<std::string>& text);

// The recording's name without every ".zkv".
std::string pbClipBaseName(const std::string& fileName);

// The clip names (without ".mov") the session left in `dir`, in order: name, name_1, name_2, ...
// while they exist. A DVR, or a device of web-server id 98, keeps the channel in the name
// (name_CH2, name_CH2_1, ...). For other devices a channel part "CH..." is first taken out of
// each name; a file whose new name is taken moves to the first free name of the list instead,
// so no clip is lost.
std::vector<std::string> pbGatherClipNames(const std::filesystem::path& dir, const std::string& name,
                                           const std::string& channelText, bool keepsChannel);

// Host text of a failed cut: 32 ("Storage space is insufficient.") when the session says the
// disk is full ("DISK_FULL") or the output folder's disk has less free than `minDiskMB`, else
// 10 ("Download failed!").
int pbCutFailureText(const std::string& failure, const std::filesystem::path& dir, int minDiskMB);

// A cut failed: removes this cut's outputs (its export folder's content, nothing else of
// "Transcode") and answers the host text to show, as pbCutFailureText.
int pbFailedCut(const std::string& failure, const TranscodeExports::Hold& hold, int minDiskMB);
