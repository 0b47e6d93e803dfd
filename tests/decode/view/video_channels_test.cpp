#include "decode/view/VideoChannels.h"
#include <gtest/gtest.h>
