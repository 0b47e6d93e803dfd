// The save of an entry after a login, on a real database file.
#include <gtest/gtest.h>

#include "app/AddrItem.h"
#include "app/LoginReplies.h"
#include "store_fixture.h"

namespace {
const std::string kMac = "00:11:22:33:44:55";
}

// --- The save after a login

class LoginSave : public testsupport::StoreTest {};

TEST_F(LoginSave, WritesTheDeviceFactsOfTheRow) {
    open();
    AddrItem e;
    e.setUuid("0f0e0d0c-0000-4000-8000-0000000000bb");
    e.setName("Shed");
    e.setIpAddress("192.0.2.7");
    e.setPort("80");
    // The row must exist first. The MAC, device name and family are set on the entry only after
    // this write, so finding them later shows that saveLoginCGIDB stored them.
    store->writeAddrItremDB(e, 3);
    e.setMacAddress(kMac);
    e.setDeviceName("Shed Cam");
    e.webServerID = 98;
    saveLoginCGIDB(*store, e);
    // The two texts are checked with a direct query, the family through the store's own loader.
    EXPECT_EQ(sqlite("SELECT FIELD_MAC, FILED_DEVNAME FROM ADDRESSBOOK2 WHERE FIELD_UUID='" + e.uuid() + "';"),
              kMac + "|Shed Cam");
    AddrItemList loaded;
    ASSERT_TRUE(store->loadAddressbook2Table(loaded));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->webServerID, 98);
    EXPECT_EQ(loaded[0]->macAddress(), kMac);
}
