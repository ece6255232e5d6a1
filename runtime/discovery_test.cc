#include "runtime/discovery.h"
