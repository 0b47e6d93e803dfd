#include "device/ProductTables.h"

namespace device {
namespace {

// The catalogue rows are device-family data that the device interface does not publish: fill
// them here as models become known. A model text must be lower-case (replies are lower-cased
// before lookup), and codes must agree with the web-server-id predicates of compat/helpers.h.
// Until then, "product-id" "nvr" (code 98, handled by the login parser) is the only product
// recognised, and every "product-id-minor" text gives 65534.
constexpr ProductRow kProductID[] = {
    {"", 0},  // placeholder: no row known (16 rows, codes 1..16)
};

constexpr ProductRow kProductIDMinor[] = {
    {"", 0},  // placeholder: no row known (82 rows, codes 18..98 and one 65534)
};

// The one OEM customer whose "oem-name" sets the login record's bOEMFlag: not known.
constexpr std::string_view kOEMCustomerName = "";

// The speed-dome model whose DCCS channels take PTZ frame type 11, compared exactly with the
// channel's DCCS device text: not known.
constexpr std::string_view kDCCSType11Model = "";

}  // namespace

std::span<const ProductRow> productIDTable() { return kProductID; }
std::span<const ProductRow> productIDMinorTable() { return kProductIDMinor; }
std::string_view oemCustomerName() { return kOEMCustomerName; }
std::string_view dccsType11Model() { return kDCCSType11Model; }

uint16_t lookupProductCode(std::span<const ProductRow> table, std::string_view model) {
    if (model.empty()) return 0;
    for (const auto& row : table)
        if (row.code != 0 && model == row.model) return row.code;
    return 0;
}

}  // namespace device
