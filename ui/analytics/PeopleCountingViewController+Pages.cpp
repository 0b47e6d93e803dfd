#include "ui/analytics/PeopleCountingViewController.h"
