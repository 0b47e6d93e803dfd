/*
 * The text getters and setters, written once as a macro: each holds the record's mutex and getters
 * return a copy, so a text replaced by another thread is never read half-changed.
 */
#include "app/FileItem.h"

#define FILEITEM_TEXT(name, Setter)                 \
    std::string FileItem::name() const {            \
        std::lock_guard guard(mutex_);              \
        return name##_;                             \
    }                                               \
    void FileItem::Setter(std::string value) {      \
        std::lock_guard guard(mutex_);              \
        name##_ = std::move(value);                 \
    }

FILEITEM_TEXT(filename, setFilename)
FILEITEM_TEXT(tmEvent, setTmEvent)
FILEITEM_TEXT(tmEventEnd, setTmEventEnd)
FILEITEM_TEXT(addrUUID, setAddrUUID)
