#include "ui/analytics/PeopleCounting.h"
