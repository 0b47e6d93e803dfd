#include "ui/analytics/FaceListViewController.h"

namespace analytics {}  // namespace analytics
