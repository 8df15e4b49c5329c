// Signed Windows executables. Authenticode signing (osslsigncode, signtool)
// pads the file with zeros to a multiple of 8 bytes and then appends the PE's
// certificate table after everything else, so a signed saver no longer ends
// with its package's trailer: the trailer lies just before the padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

// Reads size bytes at offset of the file; false when it holds fewer.
using ReadAt = std::function<bool(uint64_t offset, void* buffer, size_t size)>;

struct CertificateTable {
  uint64_t directoryEntry = 0;  // where the PE header points at the table (8 bytes)
  uint64_t offset = 0;
  uint64_t size = 0;
};

// The padding that signing may put before the table.
constexpr uint64_t certificateAlignment = 8;

// The certificate table of a PE file when it is the last thing in the file,
// as signing leaves it; nothing for any other file (an ELF player, an
// unsigned saver, a bare package, a PE whose table is not at the end).
std::optional<CertificateTable> trailingCertificateTable(const ReadAt& readAt, uint64_t fileSize);

// True when the two bytes open a zlib stream (deflate, no preset dictionary).
bool isZlibHeader(uint8_t cmf, uint8_t flg);
