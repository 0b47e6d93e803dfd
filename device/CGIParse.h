// Pure steps of the reply dispatcher, exposed for their callers and tests.
#pragma once

#include <cstddef>

namespace device {

// Appends the days whose flag is 1 (flags[0] is day 1) to the NUL-terminated `text` of `size`
// bytes: "%d" for the first number of an empty text, "&%d" for every other; stops before the
// text would outgrow its buffer.
void appendRecordDays(const char flags[31], char* text, size_t size);

}  // namespace device
