#include "decode/view/PictureOverlays.h"
#include <gtest/gtest.h>
