#pragma once
// The cryptographic library: primitives and the container codec.

#include "Aes.h"
#include "Codec.h"
#include "Hmac.h"
#include "Pbkdf2.h"
#include "RandomPool.h"
#include "Sha1.h"
