#include "Pbkdf2.h"
