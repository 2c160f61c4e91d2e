#include "RandomPool.h"
