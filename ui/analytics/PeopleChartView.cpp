#include "ui/analytics/PeopleChartView.h"
