// The ContentPackage: a zlib stream appended to an executable, followed by a
// 4-byte little-endian length. Every loader reads through a PackageStream, in
// one forward pass; the payload is never held decompressed as a whole.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

// The one error of the loaders: a truncated or damaged stream, or a record
// that cannot be what it claims. The message names the record at fault.
struct PackageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class PackageStream {
public:
  // Fills buffer with the next length inflated bytes and returns length.
  // Throws PackageError when the stream cannot deliver them.
  virtual uint32_t read(void* buffer, uint32_t length) = 0;

  // An upper bound of the bytes the stream can still deliver. Loaders refuse
  // counts whose arrays could not be filled before they allocate them.
  uint64_t remainingBound = UINT64_MAX;

  // What the arrays and decoded pictures of this package may still take,
  // counted before each is allocated. A tiny stream can name pictures of
  // gigabytes (a PNG of one colour compresses a thousandfold, and again
  // inside the package), so the stream's size alone bounds nothing here.
  uint64_t memoryLeft = UINT64_MAX;
  uint64_t memoryAllowed = UINT64_MAX;  // memoryLeft at the start, for messages

protected:
  ~PackageStream() = default;
};

class InflatingReader {
public:
  // Reads at most compressedLength bytes of the file: what follows the
  // stream (the trailer) is never taken for compressed data.
  InflatingReader(FILE* file, uint32_t bufferSize, uint64_t compressedLength = UINT64_MAX);
  virtual ~InflatingReader();
  InflatingReader(const InflatingReader&) = delete;
  InflatingReader& operator=(const InflatingReader&) = delete;

  uint32_t read(void* buffer, uint32_t length);

  uint32_t filled = 0;
  uint32_t consumed = 0;
  std::unique_ptr<uint8_t[]> inputBuffer;
  uint32_t bufferSize;
  uint64_t compressedLeft;
  z_stream inflater{};
  FILE* file;
};

// Something that maps the pages of an array the stream is about to fill
// (see populatePages in platform/platform.h), possibly on another thread.
struct PagePopulator {
  virtual void populate(void* data, size_t size) = 0;

protected:
  ~PagePopulator() = default;
};

class PackageFileStream : public PackageStream {
public:
  // compressedLength bounds what the stream may produce (deflate expands at
  // most 1032:1), which is how remainingBound is known before inflating.
  PackageFileStream(FILE* file, uint32_t compressedLength, uint32_t bufferSize = 0x4000);
  uint32_t read(void* buffer, uint32_t length) override;

  InflatingReader reader;
  // Set by loadScene while it has a helper thread; otherwise large reads
  // map their pages on this thread first.
  PagePopulator* populator = nullptr;
};

// An uncompressed payload in memory: the writer's output read back in tests
// and tools without a zlib round trip.
class MemoryStream : public PackageStream {
public:
  MemoryStream(const void* data, size_t size);
  uint32_t read(void* buffer, uint32_t length) override;

  const uint8_t* data;
  size_t size;
  size_t position = 0;
};

// Where the ContentPackage of a file starts. The file stays open for the
// caller, positioned at the first byte of the zlib stream.
struct OpenedPackage {
  FILE* file = nullptr;
  uint32_t compressedLength = 0;
  uint64_t trailerEnd = 0;  // the file's size, unless a signature follows
  uint64_t signatureBytes = 0;  // the certificate table and its padding
};

// Opens path (UTF-8), reads the trailer and seeks to the stream. The trailer
// is the file's last four bytes, or in a signed Windows executable the four
// before the signature. Throws PackageError for a missing file, a file too
// short for a trailer, or a trailer that points before the start of the file.
OpenedPackage openPackage(const std::string& path);

// Reads one little-endian value (the package is little-endian, as is every
// machine the player runs on).
template <class T>
T readValue(PackageStream& stream) {
  T value;
  stream.read(&value, sizeof value);
  return value;
}
