/*
 * Holds secret bytes in guarded libsodium memory; the copying constructor delegates to the
 * zero-filling one, so both allocate and fail alike.
 */
#include "Secret.h"

#include <cstring>
#include <new>

#include <sodium.h>

namespace tether::crypto {

void EnsureSodium();

Secret::Secret(std::size_t size) : size_(size)
{
    EnsureSodium();
    // Size 0 still allocates one byte, while size_ stays 0 and View() is empty.
    data_ = static_cast<unsigned char*>(sodium_malloc(size == 0 ? 1 : size));
    if (!data_)
        throw std::bad_alloc();
    sodium_memzero(data_, size == 0 ? 1 : size);
}

Secret::Secret(std::string_view bytes) : Secret(bytes.size())
{
    if (!bytes.empty())
        std::memcpy(data_, bytes.data(), bytes.size());
}

Secret::~Secret()
{
    sodium_free(data_);  // wipes before it frees
}

SharedSecret MakeSharedSecret(std::string_view bytes)
{
    return std::make_shared<const Secret>(bytes);
}

}  // namespace tether::crypto
