#include "runtime/launch.h"
