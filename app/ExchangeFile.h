// The address-book exchange file: an XML document of ticked folders and devices that another
// phone or tablet imports. XMLCompose writes it; XMLParser reads one into new folders and
// entries (fresh keys), which AddressBookStore::importXMLItems merges into the address book.
//
// The reader is libxml2's event parser run with no network, no DTD and no entity expansion: a
// document type declaration (the only way to declare entities, and so to build an entity bomb
// or reach an external file) refuses the document whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/AddrItem.h"
#include "app/GroupItem.h"

class XMLCompose {
public:
    // Whether passwords are written; set for each document.
    bool exportPassword = false;

    // The document of the ticked items below the root folder of `groupList` (none when the
    // list has no root folder with children), with the push token as "tokenId" when there is
    // one. nullopt when the writer fails (a text that is not UTF-8, say).
    std::optional<std::string> composeText(const std::vector<std::shared_ptr<GroupItem>>& groupList,
                                           const std::optional<std::string>& tokenId, bool withPassword);
    // Writes that document to `path` (whole or not at all); answers the write's result.
    bool composeDocument(const std::filesystem::path& path, const std::vector<std::shared_ptr<GroupItem>>& groupList,
                         const std::optional<std::string>& tokenId, bool withPassword);
};

// What one exchange file holds, read by XMLParser.
struct ExchangeItems {
    std::vector<std::shared_ptr<GroupItem>> folders;  // in file order
    std::vector<std::shared_ptr<AddrItem>> devices;   // in file order
    int32_t version = 1;
    bool bIPhonePlatform = false;
    bool bSameDevice = false;
};

// Receiver of a failed parse (MyXMLParserDelegate).
class MyXMLParserDelegate {
public:
    virtual ~MyXMLParserDelegate() = default;
    virtual void parserAbort() {}
};

class XMLParser {
public:
    // The largest exchange file read; a bigger one is refused.
    static constexpr size_t kMaxDocumentBytes = size_t(32) << 20;
    // The most folders and devices together one file may hold, and the longest attribute value:
    // an address book is a few hundred entries of short texts, and every entry costs the home
    // screen at each launch.
    static constexpr size_t kMaxItems = 5000;
    static constexpr size_t kMaxValueBytes = 4096;

    // The process's one parser.
    static XMLParser& sharedInstance();

    // Reads `data` into new items; nullopt when the document is refused (malformed, not a
    // "vistamoor" root, a document type declaration, too large, too many items, too long a
    // value), with `xmlDelegate`'s
    // parserAbort called. `tokenIDStr` is this device's push token (a file written with the same
    // token restores the device-only values). `newKey` makes the fresh keys (GetUUID).
    std::optional<ExchangeItems> parseXMLFromData(std::string_view data, bool customUI,
                                                  const std::optional<std::string>& tokenIDStr,
                                                  const std::function<std::string()>& newKey);

    // Not retained: the receiver outlives the parse, or is reset before it goes.
    MyXMLParserDelegate* xmlDelegate = nullptr;
    bool bCustomUI = false;
    // Why the last parse was refused (for the log).
    std::string lastError;
};
