#include "ui/home/AddressbookViewController.h"
