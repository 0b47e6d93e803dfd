/*
 * Writes the address book's folders and devices as an XML document and reads such a document back
 * into new objects. Writing walks the root folder's tree and packs several device settings into
 * one number per attribute. Reading runs a SAX parser over the whole text and keeps a stack of the
 * open folders and devices, which gives each new item its parent. The "data" element has to come
 * before the devices, because its platform, token and version decide which settings are taken
 * over. The packing in writeDeviceElement and the unpacking in applyDeviceDetail must change
 * together.
 */
#include "app/ExchangeFile.h"

#include <libxml/parser.h>
#include <libxml/xmlwriter.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <variant>

#include "app/FileUtilities.h"
#include "compat/Log.h"
#include "device/CGIParseUtil.h"

namespace {

using device::equalsNoCase;

// Writer and Reader both come through here before their first libxml call, so the library's global
// set-up runs once even when two threads start together.
void initLibxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

const xmlChar* x(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
std::string text(const xmlChar* t) { return t ? std::string(reinterpret_cast<const char*>(t)) : std::string(); }

// ---- Writing

class Writer {
public:
    Writer() {
        initLibxml();
        buffer_ = xmlBufferCreate();
        if (buffer_) writer_ = xmlNewTextWriterMemory(buffer_, 0);
        if (writer_) {
            xmlTextWriterSetIndent(writer_, 1);
            xmlTextWriterSetIndentString(writer_, x("  "));
        }
        // A failed allocation is not reported here; it leaves ok_ false, and finish then answers
        // with nothing.
        ok_ = writer_ != nullptr;
    }
    // The text writer goes first because freeing it still flushes into the buffer, which it does
    // not own.
    ~Writer() {
        if (writer_) xmlFreeTextWriter(writer_);
        if (buffer_) xmlBufferFree(buffer_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void startDocument() { check(xmlTextWriterStartDocument(writer_, "1.0", "UTF-8", nullptr)); }
    void start(const char* name) { check(xmlTextWriterStartElement(writer_, x(name))); }
    void end() { check(xmlTextWriterEndElement(writer_)); }
    void attribute(const char* name, const std::string& value) {
        // One value that is not valid UTF-8 fails the whole document: ok_ stays false from here
        // on, and finish discards what was written.
        if (ok_ && xmlCheckUTF8(x(value.c_str())) == 0) {
            vm_log_warning("???XMLCompose: attribute %s is not UTF-8", name);
            ok_ = false;
        }
        check(xmlTextWriterWriteAttribute(writer_, x(name), x(value.c_str())));
    }
    void number(const char* name, uint32_t value) { attribute(name, std::to_string(value)); }
    std::optional<std::string> finish() {
        // Ending the document closes the elements still open, and the flush moves the writer's
        // pending output into the buffer. Only then do the buffer's content and length belong to
        // the complete text.
        check(xmlTextWriterEndDocument(writer_));
        if (ok_) check(xmlTextWriterFlush(writer_));
        if (!ok_) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer_)), size_t(xmlBufferLength(buffer_)));
    }

private:
    // The first failure sticks, so callers can write a whole tree without testing each step and
    // ask once, in finish.
    void check(int result) {
        if (ok_ && result < 0) ok_ = false;
    }
    xmlBufferPtr buffer_ = nullptr;
    xmlTextWriterPtr writer_ = nullptr;
    bool ok_ = false;
};

// An attribute can be written only while its element's start tag is open, so everything that
// belongs to "device" has to precede the start of "detail".
void writeDeviceElement(Writer& w, const AddrItem& e, bool withPassword) {
    w.start("device");
    w.number("kind", e.deviceKind);
    w.attribute("title", e.name());
    w.attribute("ipAddress", e.ipAddress());
    w.attribute("port", e.port());
    w.attribute("user", e.userName());
    if (withPassword) w.attribute("password", e.password());
    w.start("detail");
    w.attribute("uuid", e.uuid());
    // The active value sits in the low byte, the flag for avOption 3 in bit 8 and the supported
    // value from bit 16. Active 1, supported 2 and avOption 3 give 1 + 131072 + 256 = 131329.
    w.number("audio", uint32_t(e.audioActiveCH) | (uint32_t(e.audioSupportCH) << 16) | (e.avOption == 3 ? 256u : 0u));
    w.number("staticCH", e.staticCH);
    // The fields start at bits 2, 4, 6, 8, 9, 12 and 16. With profileMode 1, supportStreamPath 1,
    // streamPath 2, supportProfile 1, profileIndex 3, dlResolution 0 and resolution 2 the sum is 4
    // + 16 + 128 + 256 + 1536 + 131072 = 133012. A value too wide for its place would spill into
    // the next field.
    w.number("resolution", uint32_t(e.profileMode) * 4 + uint32_t(e.supportStreamPath) * 16 +
                               uint32_t(e.streamPath) * 64 + uint32_t(e.supportProfile) * 256 +
                               uint32_t(e.profileIndex) * 512 + uint32_t(e.dlResolution) * 4096 +
                               uint32_t(e.resolution) * 65536);
    w.number("quality", e.quality);
    // The server number takes the low 16 bits and the two login flags bits 16 and 17: server 5
    // with both flags set gives 5 + 65536 + 131072 = 196613.
    w.number("serverID", (uint32_t(e.webServerID) | (uint32_t(e.supportIndepLogin) << 16)) + uint32_t(e.indepLogin) * 131072);
    w.number("eventFunc", uint32_t(e.isInitEvent) | (uint32_t(e.eventCH) << 16));
    w.attribute("mac", e.macAddress());
    w.number("push", uint32_t(e.pushNotify));
    w.number("pushMessage", uint32_t(e.systemNotify) | (uint32_t(e.isSupportSystemNotify) << 8));
    w.number("index", uint32_t(e.sortIndex) + uint32_t(e.groupIndex) * 65536);
    if (const std::string name = e.deviceName(); !name.empty()) w.attribute("deviceName", name);
    if (const std::string type = e.staticType(); !type.empty()) w.attribute("misc", "static_type=" + type);
    if (const std::string list = e.resList(); !list.empty()) w.attribute("reslist", list);
    const std::string user = e.userEncrypt(), password = e.passwordEncrypt();
    // The encrypted name and password are written as a pair or not at all.
    if (!user.empty() && !password.empty()) {
        w.attribute("userencrypt", user);
        w.attribute("pwdencrypt", password);
    }
    w.end();
    w.end();
}

void writeChildren(Writer& w, const GroupItem& folder, bool withPassword, int depth);

void writeFolderElement(Writer& w, const GroupItem& folder, bool withPassword, int depth) {
    w.start("folder");
    w.attribute("title", folder.name);
    w.start("detail");
    w.attribute("uuid", folder.uuid);
    w.number("index", uint32_t(folder.groupIndex));
    // The folder's "detail" is closed before the children are written, so they become its siblings
    // inside "folder" and the reader finds the folder as their parent.
    w.end();
    writeChildren(w, folder, withPassword, depth + 1);
    w.end();
}

// The folder tree is kept free of cycles by the store; the depth bound guards the writer
// anyway.
void writeChildren(Writer& w, const GroupItem& folder, bool withPassword, int depth) {
    // The root's children are at depth 0, so 65 levels are written; deeper ones are left out
    // without failing the document.
    if (depth > 64) return;
    for (const GroupChild& child : folder.subItems) {
        if (auto g = std::get_if<std::shared_ptr<GroupItem>>(&child); g && *g) {
            // A folder that is not marked for export takes its whole subtree with it, marked
            // children included.
            if ((*g)->chkExport == 1) writeFolderElement(w, **g, withPassword, depth);
        } else if (auto e = std::get_if<std::shared_ptr<AddrItem>>(&child); e && *e) {
            if ((*e)->chkExport == 1) writeDeviceElement(w, **e, withPassword);
        }
    }
}

}  // namespace

// Builds the document in memory and answers with nothing if any writing step failed. The password
// choice is also kept in the member exportPassword, so calls on one object must not overlap.
std::optional<std::string> XMLCompose::composeText(const std::vector<std::shared_ptr<GroupItem>>& groupList,
                                                   const std::optional<std::string>& tokenId, bool withPassword) {
    exportPassword = withPassword;
    Writer w;
    w.startDocument();
    w.start("vistamoor");
    // The reader uses this number to choose the layout of the "resolution" attribute: from 2 on,
    // the resolution itself is read from bit 16.
    w.attribute("version", "2");
    w.start("data");
    w.attribute("platform", "iPhone");
    w.attribute("scheme", "vistamoor-plus");
    // Without a token the attribute is missing, and an import can then never recognise the file as
    // coming from the same device.
    if (tokenId) w.attribute("tokenId", *tokenId);
    w.end();
    w.start("devices");
    for (const auto& folder : groupList) {
        // Only the first root folder that has children is written, and the root itself gets no
        // element. When there is none, "devices" stays empty and the document is still valid.
        if (folder && folder->uuid == app::kRootGroupUUID && !folder->subItems.empty()) {
            writeChildren(w, *folder, exportPassword, 0);
            break;
        }
    }
    w.end();
    w.end();
    return w.finish();
}

bool XMLCompose::composeDocument(const std::filesystem::path& path,
                                 const std::vector<std::shared_ptr<GroupItem>>& groupList,
                                 const std::optional<std::string>& tokenId, bool withPassword) {
    const std::optional<std::string> document = composeText(groupList, tokenId, withPassword);
    // The file is touched only when composing succeeded, and a short fwrite is passed on to
    // writeFileAtomically as a failure.
    const bool written = document && writeFileAtomically(path, [&](FILE* f) {
                             return std::fwrite(document->data(), 1, document->size(), f) == document->size();
                         });
    vm_log("write bRet=%d", written ? 1 : 0);
    return written;
}

// ---- Reading

namespace {

// "%u": leading blanks, an optional sign, digits; 0 when there are none. Wraps as the C library
// does for a minus sign.
uint32_t unsignedValue(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    uint64_t v = 0;
    // Clamping after every digit keeps the 64-bit product from overflowing however long the number
    // is: "4294967296" reads as 4294967295. Reading stops at the first character that is not a
    // digit, so "12ab" gives 12.
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = std::min<uint64_t>(v * 10 + uint64_t(t[i] - '0'), UINT32_MAX);
    return negative ? uint32_t(0u - uint32_t(v)) : uint32_t(v);
}

// Negative numbers survive the detour through unsigned: "-3" becomes 4294967293 and converts back
// to -3.
int32_t intValue(std::string_view t) { return int32_t(unsignedValue(t)); }

// Owns copies of both texts, because libxml's pointers are valid only during the callback.
struct Attribute {
    std::string name, value;
};

// Reads one document per instance. The callbacks are static and get the instance back as libxml's
// user data; they fill items as the elements arrive, so items is complete only after run has
// returned true.
class Reader {
public:
    Reader(const std::optional<std::string>& token, const std::function<std::string()>& newKey)
        : token_(token), newKey_(newKey) {}

    bool run(std::string_view data, std::string& error) {
        // Callbacks left null are skipped, so text content and comments are dropped; the format
        // keeps its data in attributes. The magic number below makes libxml use the
        // namespace-aware element callbacks.
        xmlSAXHandler h{};
        h.initialized = XML_SAX2_MAGIC;
        h.startElementNs = &Reader::onStart;
        h.endElementNs = &Reader::onEnd;
        h.internalSubset = &Reader::onDoctype;
        h.externalSubset = &Reader::onDoctype;
        h.resolveEntity = [](void*, const xmlChar*, const xmlChar*) -> xmlParserInputPtr { return nullptr; };
        h.serror = [](void* self, xmlErrorPtr e) {
            auto* r = static_cast<Reader*>(self);
            // Only the parser's first message is kept, since later ones are often consequences of
            // it.
            if (r->error_.empty() && e && e->message) r->error_ = e->message;
        };
        initLibxml();
        xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&h, this, nullptr, 0, nullptr);
        if (!ctxt) {
            error = "no parser";
            return false;
        }
        // Lets abort stop the parser from inside a callback; it is cleared again once the context
        // is freed.
        ctxt_ = ctxt;
        // Entity substitution gives attribute values as written ("&amp;" read as "&"); with every
        // document type declaration refused, only the predefined entities and character
        // references exist to be substituted.
        xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA |
                                    XML_PARSE_NOENT);
        // The whole document goes in as one final chunk, so a missing end tag is reported by this
        // call. parseXMLFromData has already bounded the size that is narrowed to int here.
        const int rc = xmlParseChunk(ctxt, data.data(), int(data.size()), 1);
        // aborted_ is tested on its own because a refusal by the callbacks, such as a wrong root
        // element, can concern well-formed XML.
        const bool ok = rc == 0 && ctxt->wellFormed && !aborted_ && bRootParsed_;
        xmlFreeParserCtxt(ctxt);
        ctxt_ = nullptr;
        if (!ok) {
            error = !error_.empty() ? error_ : (bRootParsed_ ? "malformed document" : "no root element");
            while (!error.empty() && error.back() == '\n') error.pop_back();
        }
        return ok;
    }

    ExchangeItems items;
    // The data element's "version", else the root's, else 1.
    int32_t version() const { return dataVersion_ ? *dataVersion_ : rootVersion_ ? *rootVersion_ : 1; }

private:
    using Item = std::variant<std::shared_ptr<GroupItem>, std::shared_ptr<AddrItem>>;

    // The first refusal's reason replaces any parser message and is not overwritten by a later
    // one. The flag makes further element callbacks return at once.
    void abort(const std::string& why) {
        if (!aborted_) error_ = why;
        aborted_ = true;
        if (ctxt_) xmlStopParser(ctxt_);
    }

    static void onDoctype(void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
        static_cast<Reader*>(self)->abort("a document type declaration is refused");
    }

    static void onStart(void* self, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**,
                        int nbAttributes, int, const xmlChar** attrs) {
        auto* r = static_cast<Reader*>(self);
        if (r->aborted_) return;
        std::vector<Attribute> list;
        list.reserve(size_t(nbAttributes));
        // Five pointers per attribute: local name, prefix, URI, value start, value end.
        for (int i = 0; i < nbAttributes; ++i) {
            const xmlChar** a = attrs + 5 * i;
            // The length is checked before the value is copied. The end pointer is needed because
            // libxml does not terminate these values with a NUL.
            if (size_t(a[4] - a[3]) > XMLParser::kMaxValueBytes)
                return r->abort("a value is longer than " + std::to_string(XMLParser::kMaxValueBytes) + " bytes");
            list.push_back({text(a[0]), std::string(reinterpret_cast<const char*>(a[3]), size_t(a[4] - a[3]))});
        }
        r->startElement(text(localname), list);
    }

    static void onEnd(void* self, const xmlChar* localname, const xmlChar*, const xmlChar*) {
        auto* r = static_cast<Reader*>(self);
        if (r->aborted_) return;
        const std::string name = text(localname);
        // Mirrors the pushes in startElement: only "folder" and "device" are stacked, so the end
        // of "detail" must leave the stack alone.
        if ((name == "folder" || name == "device") && !r->stack_.empty()) r->stack_.pop_back();
    }

    // The key of the enclosing item, or an empty text at the top level. It is the key newly made
    // during this import, not the "uuid" in the file.
    std::string innermostKey() const {
        if (stack_.empty()) return {};
        if (auto g = std::get_if<std::shared_ptr<GroupItem>>(&stack_.back())) return (*g)->uuid;
        return std::get<std::shared_ptr<AddrItem>>(stack_.back())->uuid();
    }

    void startElement(const std::string& name, const std::vector<Attribute>& attrs) {
        // Tested before the item is created, so exactly kMaxItems folders and devices together are
        // accepted and the next one ends the parse.
        if ((name == "folder" || name == "device") && items.folders.size() + items.devices.size() >= XMLParser::kMaxItems)
            return abort("more than " + std::to_string(XMLParser::kMaxItems) + " folders and devices");
        if (!bRootParsed_) {
            bRootParsed_ = true;
            if (name != "vistamoor") return abort("the root element is not \"vistamoor\"");
            // The writer puts "version" on the root; "data" may override it.
            for (const Attribute& a : attrs)
                if (a.name == "version") rootVersion_ = intValue(a.value);
            return;
        }
        if (name == "data") {
            std::optional<std::string> fileToken;
            for (const Attribute& a : attrs) {
                if (a.name == "platform" && a.value == "iPhone") items.bIPhonePlatform = true;
                else if (a.name == "tokenId" && !fileToken) fileToken = a.value;
                else if (a.name == "version") dataVersion_ = intValue(a.value);
            }
            // Decided after the loop because the attributes may come in any order. Both tokens
            // must be present and equal, and the platform must match.
            if (items.bIPhonePlatform && fileToken && token_ && *token_ == *fileToken) items.bSameDevice = true;
        } else if (name == "folder") {
            auto folder = std::make_shared<GroupItem>();
            for (const Attribute& a : attrs)
                if (a.name == "title") folder->name = a.value;
            // The file's own "uuid" is not read; every imported item gets a new key, and children
            // refer to their parent by it.
            folder->uuid = newKey_();
            if (!stack_.empty()) folder->groupID = innermostKey();
            ++parserIndex_;
            // Folders and devices share one counter in document order: a folder followed by two
            // devices gets 1, 2 and 3. Files of the iPhone platform take their order from the
            // "index" in "detail" instead.
            if (!items.bIPhonePlatform) folder->groupIndex = parserIndex_;
            items.folders.push_back(folder);
            // The stack and items share the same object, so a "detail" read later still reaches
            // the item already listed.
            stack_.push_back(folder);
        } else if (name == "device") {
            auto e = std::make_shared<AddrItem>();
            for (const Attribute& a : attrs) {
                if (a.name == "kind") {
                    // A kind above 3 is ignored and the entry keeps its initial kind. That also
                    // covers "-1", which reads as 4294967295.
                    if (const uint32_t kind = unsignedValue(a.value); kind <= 3) e->deviceKind = uint8_t(kind);
                } else if (a.name == "title") {
                    e->setName(a.value);
                } else if (a.name == "ipAddress") {
                    e->setIpAddress(a.value);
                    e->setLoginIpAddress(a.value);
                } else if (a.name == "port") {
                    e->setPort(a.value);
                    e->loginPort = intValue(a.value);
                } else if (a.name == "user") {
                    e->setUserName(a.value);
                } else if (a.name == "password") {
                    e->setPassword(a.value);
                }
            }
            e->setUuid(newKey_());
            // These start empty; the "detail" element inside this device may fill them afterwards.
            e->setDeviceName({});
            e->setMacAddress({});
            e->setStaticType({});
            if (!stack_.empty()) e->setGroupID(innermostKey());
            ++parserIndex_;
            if (!items.bIPhonePlatform) e->groupIndex = uint32_t(parserIndex_);
            items.devices.push_back(e);
            stack_.push_back(e);
        } else if (name == "detail" && !stack_.empty()) {
            if (auto g = std::get_if<std::shared_ptr<GroupItem>>(&stack_.back())) {
                if (items.bIPhonePlatform)
                    for (const Attribute& a : attrs)
                        if (a.name == "index") (*g)->groupIndex = int32_t(unsignedValue(a.value));
            } else {
                applyDeviceDetail(*std::get<std::shared_ptr<AddrItem>>(stack_.back()), attrs);
            }
        }
    }

    // Settings tied to the exporting installation are taken only when the tokens matched. The
    // server number with its login flags, the MAC address and the encrypted pair are taken from
    // any file, and the order numbers from files of the iPhone platform.
    void applyDeviceDetail(AddrItem& e, const std::vector<Attribute>& attrs) {
        const bool same = items.bSameDevice;
        for (const Attribute& a : attrs) {
            const std::string& n = a.name;
            const uint32_t v = unsignedValue(a.value);
            if (n == "audio") {
                // Zero counts as not recorded, so the entry keeps its initial values.
                if (same && v != 0) {
                    e.audioActiveCH = uint8_t(v & 0xFF);
                    e.audioSupportCH = uint8_t((v >> 16) & 0xFF);
                    if ((v >> 8) & 0xFF) e.avOption = 3;
                }
            } else if (n == "staticCH") {
                if (same) e.staticCH = v;
            } else if (n == "resolution") {
                if (!same) continue;
                if (version() >= 2) {
                    e.profileMode = uint8_t((v >> 2) & 3);
                    e.resolution = uint8_t((v >> 16) & 0xFF);
                } else {
                    // Before version 2 the resolution sat in the low four bits, where version 2
                    // has the profile mode, so that mode is not read here. The fields from bit 4
                    // to bit 11 are the same in both layouts.
                    e.resolution = uint8_t(v & 0xF);
                }
                e.supportStreamPath = uint8_t((v >> 4) & 3);
                e.streamPath = uint8_t((v >> 6) & 3);
                e.supportProfile = uint8_t((v >> 8) & 1);
                e.profileIndex = uint8_t((v >> 9) & 7);
            } else if (n == "quality") {
                if (same) e.quality = uint8_t(v & 0xFF);
            } else if (n == "serverID") {
                e.webServerID = uint16_t(v & 0xFFFF);
                e.supportIndepLogin = uint8_t((v >> 16) & 1);
                e.indepLogin = uint8_t((v >> 17) & 1);
            } else if (n == "eventFunc") {
                // For example, 196609 is 3 * 65536 + 1 and gives isInitEvent 1 and eventCH 3.
                if (same && v != 0) {
                    e.isInitEvent = uint8_t(v & 0xFF);
                    e.eventCH = (v >> 16) & 0xFFFF;
                }
            } else if (n == "mac") {
                if (!a.value.empty()) e.setMacAddress(a.value);
            } else if (n == "pushMessage") {
                if (same && v != 0) e.isSupportSystemNotify = uint8_t((v >> 8) & 0xFF);
            } else if (n == "index") {
                if (items.bIPhonePlatform) {
                    // The inverse of the writer's sum: 131075 gives sortIndex 3 and groupIndex 2.
                    e.sortIndex = v & 0xFFFF;
                    e.groupIndex = (v >> 16) & 0xFFFF;
                }
            } else if (n == "deviceName") {
                if (same) e.setDeviceName(a.value);
            } else if (n == "misc") {
                if (same) applyMisc(e, a.value);
            } else if (n == "reslist") {
                if (same) e.setResList(a.value);
            } else if (n == "userencrypt") {
                if (!a.value.empty()) e.setUserEncrypt(a.value);
            } else if (n == "pwdencrypt") {
                if (!a.value.empty()) e.setPasswordEncrypt(a.value);
            }
        }
    }

    // "name=value" parts separated by ";"; a part without "=" is skipped.
    static void applyMisc(AddrItem& e, std::string_view misc) {
        for (std::string_view part : device::splitAll(misc, ';')) {
            // Only the first "=" separates, so a value may contain further ones: "serverip=a=b"
            // gives "a=b".
            const size_t eq = part.find('=');
            if (part.empty() || eq == std::string_view::npos) continue;
            const std::string_view key = part.substr(0, eq), value = part.substr(eq + 1);
            if (equalsNoCase(key, "static_type")) e.setStaticType(std::string(value));
            else if (equalsNoCase(key, "serverip")) e.setServerIP(std::string(value));
            else if (equalsNoCase(key, "sharetime")) e.shareTime = intValue(value);
        }
    }

    // References to the caller's arguments, which must outlive the reader.
    const std::optional<std::string>& token_;
    const std::function<std::string()>& newKey_;
    xmlParserCtxtPtr ctxt_ = nullptr;
    std::vector<Item> stack_;
    bool bRootParsed_ = false, aborted_ = false;
    int32_t parserIndex_ = 0;
    // Kept apart so that version() can prefer the "data" element's number and still fall back to
    // the root's.
    std::optional<int32_t> rootVersion_, dataVersion_;
    std::string error_;
};

}  // namespace

// The one instance keeps bCustomUI and lastError between calls, so parses through it must not
// overlap.
XMLParser& XMLParser::sharedInstance() {
    static XMLParser parser;
    return parser;
}

// On failure the reason stays in lastError, the delegate is told if one is set, and the items read
// so far are dropped with the reader; the caller gets a complete result or none.
std::optional<ExchangeItems> XMLParser::parseXMLFromData(std::string_view data, bool customUI,
                                                         const std::optional<std::string>& tokenIDStr,
                                                         const std::function<std::string()>& newKey) {
    bCustomUI = customUI;
    lastError.clear();
    Reader reader(tokenIDStr, newKey);
    bool ok = false;
    if (data.size() > kMaxDocumentBytes) {
        lastError = "the file is too large";
    } else {
        vm_log("parserDidStartDocument");
        ok = reader.run(data, lastError);
    }
    vm_log("parser release");
    if (!ok) {
        vm_log_error("???XMLParser: %s", lastError.c_str());
        if (xmlDelegate) xmlDelegate->parserAbort();
        return std::nullopt;
    }
    vm_log("parserDidEndDocument");
    // The version is stored before the items are moved out of the local reader.
    reader.items.version = reader.version();
    return std::move(reader.items);
}
