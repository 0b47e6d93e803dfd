// Devices that stream JPEG pictures over the legacy stream client.
#include "live/view/VideoViewController.h"
