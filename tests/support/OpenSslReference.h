#pragma once
// OpenSSL as an independent reference for the crypto tests: the same primitives computed by a
// library we do not ship. Only test programs that link OpenSSL::Crypto include this.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

// Bytes from either of the two containers the tests hold them in.
struct TByteView {
    const unsigned char* Data;
    size_t Size;
    TByteView(const QByteArray& Bytes)
        : Data(reinterpret_cast<const unsigned char*>(Bytes.constData())), Size(static_cast<size_t>(Bytes.size()))
    {
    }
    TByteView(const std::vector<uint8_t>& Bytes) : Data(Bytes.data()), Size(Bytes.size()) {}
};

// AES in ECB mode without padding; the key length (16, 24 or 32) picks the variant, Blocks holds
// whole blocks.
inline QByteArray OpenSslAesEcb(TByteView Key, TByteView Blocks)
{
    const EVP_CIPHER* cipher = Key.Size == 16   ? EVP_aes_128_ecb()
                               : Key.Size == 24 ? EVP_aes_192_ecb()
                                                : EVP_aes_256_ecb();
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, cipher, nullptr, Key.Data, nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    QByteArray out(static_cast<qsizetype>(Blocks.Size), '\0');
    int written = 0;
    EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &written, Blocks.Data,
                      static_cast<int>(Blocks.Size));
    EVP_CIPHER_CTX_free(context);
    return out;
}

inline QByteArray OpenSslSha1(TByteView Message)
{
    QByteArray digest(SHA_DIGEST_LENGTH, '\0');
    SHA1(Message.Data, Message.Size, reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

inline QByteArray OpenSslHmacSha1(TByteView Key, TByteView Message)
{
    QByteArray mac(SHA_DIGEST_LENGTH, '\0');
    unsigned length = 0;
    HMAC(EVP_sha1(), Key.Data, static_cast<int>(Key.Size), Message.Data, Message.Size,
         reinterpret_cast<unsigned char*>(mac.data()), &length);
    return mac;
}

inline QByteArray OpenSslPbkdf2Sha1(TByteView Password, TByteView Salt, int Iterations, size_t Length)
{
    QByteArray key(static_cast<qsizetype>(Length), '\0');
    PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(Password.Data), static_cast<int>(Password.Size), Salt.Data,
                           static_cast<int>(Salt.Size), Iterations, static_cast<int>(Length),
                           reinterpret_cast<unsigned char*>(key.data()));
    return key;
}
