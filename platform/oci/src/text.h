// Text encodings of the client interface: every text argument arrives in the
// environment's character set (UTF-16 for charset 1000, else UTF-8) and goes
// to the server as UTF-8. Conversions here validate: an unpaired surrogate or
// a malformed UTF-8 sequence is refused, never passed on or crashed on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace oci_pg {

// UTF-16 code units (host byte order) -> UTF-8. False on an unpaired surrogate.
bool utf16_to_utf8(const char16_t *s, size_t n, std::string &out);

// UTF-8 -> UTF-16. False on malformed input.
bool utf8_to_utf16(std::string_view s, std::u16string &out);

// Client text of `nbytes` bytes in the environment's encoding -> UTF-8.
// An odd byte count in UTF-16 is malformed.
bool client_to_utf8(bool utf16, const void *p, size_t nbytes, std::string &out);

// UTF-8 -> client text bytes (UTF-16 units as bytes, or UTF-8 as is).
bool utf8_to_client(bool utf16, std::string_view s, std::string &out);

// Length in bytes of a NUL-terminated client text, stopping at `max_bytes`.
size_t client_strlen(bool utf16, const void *p, size_t max_bytes);

// Upper-cases as Oracle does for unquoted names (Unicode full case mapping).
std::string upper_utf8(std::string_view s);

// Index (in bytes) at which a client-encoded text may be cut to fit `cap`
// bytes without splitting a character.
size_t client_cut(bool utf16, const char *p, size_t nbytes, size_t cap);

}  // namespace oci_pg
