#pragma once
// The cryptographic library: primitives and the container codec.

#include "crypto/Aes.h"
#include "crypto/Codec.h"
#include "crypto/Hmac.h"
#include "crypto/Pbkdf2.h"
#include "crypto/RandomPool.h"
#include "crypto/Sha1.h"
