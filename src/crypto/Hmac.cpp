#include "Hmac.h"
