// The account form's modes 5 and 7: HTTP notification of plate or face events.
#include "ui/settings/AccountTableViewController.h"
