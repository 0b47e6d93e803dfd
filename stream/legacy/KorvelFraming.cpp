#include "stream/legacy/KorvelFraming.h"
