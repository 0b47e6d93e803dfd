// A real address-book database with mutated pages under the loader: the input names a place in
// the file and the bytes to put there. Every load either reads the device table to its end or
// fails, and a failed load leaves the list as it was; nothing touches memory it does not own.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/AddressBookStore.h"
#include "app/AppDatabase.h"
#include "app/Database.h"

namespace {

namespace fs = std::filesystem;

struct Seed {
    std::string home;
    std::string database;
    std::string bytes;  // the good file
};

// A data folder holding a database of a few dozen entries spread over several pages, made once.
const Seed& seed() {
    static const Seed s = [] {
        Seed made;
        std::string pattern = (fs::temp_directory_path() / "vm-fuzz-loader-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        made.home = pattern;
        fs::create_directories(made.home + "/Documents");
        made.database = made.home + "/Documents/data.sqlite3";
        {
            app::AppDatabase database(app::AppPaths::under(made.home));
            if (!database.open()) std::abort();
            database.stepSchemaVersion();
            AddressBookStoreHost host;
            AddressBookStore store(database, host, made.home + "/Backup", made.home + "/TempBk");
            AddrItemList scratch;
            if (!store.loadAddressbook2Table(scratch)) std::abort();  // creates the table
            for (int i = 0; i < 60; ++i) {
                char uuid[37];
                std::snprintf(uuid, sizeof uuid, "d%07d-0000-4000-8000-000000000000", i);
                const bool ok = database.execSQL(
                    "INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_GROUPID, FIELD_DELETE, FIELD_KIND, FIELD_NAME, "
                    "FIELD_IP, FIELD_PORT, FIELD_PASSWORD, FIELD_SORTINDEX, FIELD_PARAM) "
                    "VALUES (?, NULL, 0, ?, ?, '10.0.0.1', 80, 'secret', ?, 'static_type=a;devicename=b')",
                    {uuid, i % 4, "Camera " + std::string(100, char('a' + i % 26)), i}, false);
                if (!ok) std::abort();
            }
        }
        std::ifstream in(made.database, std::ios::binary);
        made.bytes.assign(std::istreambuf_iterator<char>(in), {});
        return made;
    }();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Seed& s = seed();
    if (size < 3) return 0;
    // Two bytes choose where the rest goes: any byte of the file, header included.
    std::string bytes = s.bytes;
    const size_t at = (size_t(data[0]) << 8 | data[1]) * 7 % bytes.size();
    for (size_t i = 2; i < size && at + i - 2 < bytes.size(); ++i) bytes[at + i - 2] = static_cast<char>(data[i]);
    std::ofstream(s.database, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));

    app::AppDatabase database(app::AppPaths::under(s.home));
    if (!database.open()) return 0;
    (void)database.isDamaged();
    AddressBookStoreHost host;
    AddressBookStore store(database, host, s.home + "/Backup", s.home + "/TempBk");
    AddrItemList entries(1, std::make_shared<AddrItem>());
    const bool loaded = store.loadAddressbook2Table(entries);
    if (!loaded && entries.size() != 1) std::abort();  // a failed load adds nothing
    return 0;
}
