#pragma once

// Bytes that must not leak: the pairing code, private scalars and keys. They
// live in guarded memory (sodium_malloc: no swap, guard pages) and are wiped
// when freed.

#include <cstddef>
#include <memory>
#include <string_view>

namespace tether::crypto {

class Secret {
public:
    explicit Secret(std::size_t size);  // zero-filled
    explicit Secret(std::string_view bytes);
    ~Secret();
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    unsigned char* Data() { return data_; }
    const unsigned char* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    std::string_view View() const { return {reinterpret_cast<const char*>(data_), size_}; }

private:
    unsigned char* data_;
    std::size_t size_;
};

// Shared, read-only: a link keeps the code it started with while the
// manager may be given a new one.
using SharedSecret = std::shared_ptr<const Secret>;

SharedSecret MakeSharedSecret(std::string_view bytes);

}  // namespace tether::crypto
