// The rule page: a scenario rule's title, its template's description and the items of every
// part, edited item by item and sent through the scenario screen.
#include "ui/settings/DetailTableViewController.h"
