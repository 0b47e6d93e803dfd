// A row (or item) in a section of a table or collection.
#pragma once

#include <compare>

namespace kit {

struct IndexPath {
    int section = 0;
    int row = 0;
    int item() const { return row; }
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

}  // namespace kit
