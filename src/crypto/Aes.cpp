#include "Aes.h"
