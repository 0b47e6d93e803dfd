// Device catalogue data: the model texts of the login reply's "product-id" and
// "product-id-minor" and the product codes they stand for, and the OEM customer identifier.
// The rows live in ProductTables.cpp, the one place to fill them in.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace device {

struct ProductRow {
    const char* model;  // lower-case model text, up to 7 characters
    uint16_t code;
};

// "product-id" rows (codes 1 to 16).
std::span<const ProductRow> productIDTable();
// "product-id-minor" rows (codes 18 to 98, and one row giving 65534).
std::span<const ProductRow> productIDMinorTable();
// The OEM customer identifier that "oem-name" is compared with; empty when not known.
std::string_view oemCustomerName();
// The speed-dome model whose DCCS channels take PTZ frame type 11; empty when not known.
std::string_view dccsType11Model();

// The code of `model` in `table`, or 0 when no row matches. An empty model never matches.
uint16_t lookupProductCode(std::span<const ProductRow> table, std::string_view model);

}  // namespace device
