// The stream manager's factory table: stream kinds by id, each with the factory that makes its
// stream. The module and export names are descriptive only; nothing loads modules by them.
#pragma once

#include <map>

#include "stream/legacy/StreamInterfaces.h"

using StreamFactory = IKorvelStream* (*)();

struct StreamFactoryRow {
    int id = 0;
    const char* moduleName = "";
    const char* exportName = "";
    StreamFactory factory = nullptr;
};

// Stream kind ids the manager asks for.
constexpr int kStreamKindRtsp = 1;  // "rtsphttp:" and "rtpu:" URLs: no factory in this library
constexpr int kStreamKindHttp = 2;  // "avhttp:" URLs

class CDllAdapter {
public:
    CDllAdapter() = default;
    virtual ~CDllAdapter() = default;
    CDllAdapter(const CDllAdapter&) = delete;
    CDllAdapter& operator=(const CDllAdapter&) = delete;

    // Enters the rows that have a factory (only the legacy HTTP stream).
    void RegisterFactories();
    // Enters or replaces one row; a row without a factory is not entered.
    void Register(const StreamFactoryRow& row);
    // A new stream of the kind `id`, owned by the caller (Release); null when the id has no row.
    IKorvelStream* CreateByID(int id) const;

private:
    std::map<int, StreamFactoryRow> rows_;
};
