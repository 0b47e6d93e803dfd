// Shared by the engine tests: a download block for the devsim recorder, the engine's messages
// as texts, and an engine that reports to them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "playback/engine/ZKVPB.h"
#include "tests/decode/DecodeTestSupport.h"

namespace enginetest {

// Every message as "code:text".
struct Messages {
    std::mutex lock;
    std::vector<std::string> texts;
    static void callback(int, int code, const char* text, void* user) {
        auto* self = static_cast<Messages*>(user);
        std::lock_guard guard(self->lock);
        self->texts.push_back(std::to_string(code) + ":" + (text ? text : ""));
    }
    std::vector<std::string> all() {
        std::lock_guard guard(lock);
        return texts;
    }
    void clear() {
        std::lock_guard guard(lock);
        texts.clear();
    }
    int count(const std::string& what) {
        int n = 0;
        for (const auto& t : all()) n += t.find(what) != std::string::npos;
        return n;
    }
};

// Creates and initialises an engine whose messages go to `messages`; true on success.
inline bool openEngine(ZKVPB_HANDLE& handle, Messages& messages, ZKVPB::ThumbnailWriter thumbnails = nullptr) {
    if (ZKVPB_Create(&handle) != 1) return false;
    tagZKVPB_Init init{};
    init.messageCallback = &Messages::callback;
    init.user = &messages;
    init.thumbnailWriter = thumbnails;
    return ZKVPB_Initial(&handle, &init) == 1;
}

// An empty folder for the running test, under the tests' temporary folder.
inline std::string testDir(const std::string& prefix) {
    const std::string dir =
        decode_test::tempDir() + "/" + prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The usual account on 127.0.0.1:port, an hour from 2024-01-02 03:04:05, channels "1,2".
inline tagZKVPB_DL recorderBlock(int port) {
    tagZKVPB_DL dl{};
    std::strcpy(dl.Username, "admin");
    std::strcpy(dl.Password, "admin123");
    std::strcpy(dl.IP, "127.0.0.1");
    dl.port = uint16_t(port);
    std::strcpy(dl.StartTime, "2024/01/02 03:04:05");
    std::strcpy(dl.EndTime, "2024/01/02 04:04:05");
    dl.HDDLimit = 64;
    dl.HDD = 255;
    dl.video_NbrOfSources = -7;
    dl.ch = "1,2";
    return dl;
}

}  // namespace enginetest
