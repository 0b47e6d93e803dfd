#include "decode/view/HardwareDecode.h"
#include <gtest/gtest.h>
