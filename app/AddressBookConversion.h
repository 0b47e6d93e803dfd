// What the one-time conversion of the old integer-keyed address book to UUID keys needs of the
// address-book store, which owns the entry record and ADDRESSBOOK2's column layout. The store
// reads the old ADDRESSBOOK table into its list and hands the list to the delegate's
// changeAddrIDToUUID through this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class AddressBookConversion {
public:
    virtual ~AddressBookConversion() = default;

    // The entries read from the old table, in list order.
    virtual size_t count() const = 0;
    // The entry's integer key in the old table (its clip rows in BACKUP refer to it).
    virtual int32_t oldId(size_t index) const = 0;
    // The entry's UUID text; empty when it has none yet.
    virtual std::string uuid(size_t index) const = 0;
    virtual void setUUID(size_t index, const std::string& uuid) = 0;
    // Sets the entry's modify time and sort time.
    virtual void setTimes(size_t index, int64_t stamp) = 0;

    // Runs "CREATE TABLE IF NOT EXISTS ADDRESSBOOK2 (...)" through the write path.
    virtual bool createAddressbook2Table() = 0;
    // Writes the entry with the full ADDRESSBOOK2 insert (FIELD_GROUPID included; FIELD_PARAM
    // "static_type=..." when the entry has a static type) through the write path.
    virtual bool insertEntry(size_t index) = 0;
};
