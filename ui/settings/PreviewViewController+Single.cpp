#include "ui/settings/PreviewViewController.h"
