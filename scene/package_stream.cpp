#include "scene/package_stream.h"

#include "platform/platform.h"
#include "scene/certificate_table.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

namespace {

// Deflate expands at most 1032:1; the slack covers the stream's header,
// block headers and the trailer bytes a damaged stream may run into.
constexpr uint64_t maximumExpansion = 1032;
constexpr uint64_t expansionSlack = 4096;
// Reads this large go to the populator, which may map their pages on
// another thread; populatePages leaves smaller blocks alone anyway.
constexpr size_t populateThreshold = 16 * 1024;

std::string zlibReason(int result, const z_stream& inflater) {
  if (inflater.msg) return inflater.msg;
  return zError(result);
}

}  // namespace

InflatingReader::InflatingReader(FILE* file, uint32_t bufferSize, uint64_t compressedLength)
    : inputBuffer(new uint8_t[bufferSize]), bufferSize(bufferSize), compressedLeft(compressedLength), file(file) {
  if (inflateInit(&inflater) != Z_OK) throw PackageError("package stream: zlib could not start inflating");
}

InflatingReader::~InflatingReader() { inflateEnd(&inflater); }

uint32_t InflatingReader::read(void* buffer, uint32_t length) {
  if (length == 0) return 0;
  inflater.next_out = static_cast<Bytef*>(buffer);
  inflater.avail_out = length;
  for (;;) {
    if (consumed == filled) {
      filled = uint32_t(fread(inputBuffer.get(), 1, size_t(std::min<uint64_t>(bufferSize, compressedLeft)), file));
      compressedLeft -= filled;
      consumed = 0;
      if (filled == 0)
        throw PackageError("package stream: the compressed data ends " + std::to_string(inflater.avail_out) +
                           " bytes short of a " + std::to_string(length) + "-byte read (truncated package)");
    }
    inflater.next_in = inputBuffer.get() + consumed;
    inflater.avail_in = filled - consumed;
    int result = inflate(&inflater, Z_SYNC_FLUSH);
    consumed = uint32_t(inflater.next_in - inputBuffer.get());
    if (inflater.avail_out == 0) return length;
    if (result == Z_STREAM_END)
      throw PackageError("package stream: the payload ends " + std::to_string(inflater.avail_out) +
                         " bytes short of a " + std::to_string(length) + "-byte read");
    if (result != Z_OK && result != Z_BUF_ERROR)
      throw PackageError("package stream: damaged compressed data (" + zlibReason(result, inflater) + ")");
    // Z_OK or Z_BUF_ERROR with room left means every input byte was taken;
    // anything else would be a reader that can no longer make progress.
    if (consumed != filled) throw PackageError("package stream: inflating stalled with input left");
  }
}

PackageFileStream::PackageFileStream(FILE* file, uint32_t compressedLength, uint32_t bufferSize)
    : reader(file, bufferSize, compressedLength) {
  remainingBound = uint64_t(compressedLength) * maximumExpansion + expansionSlack;
}

uint32_t PackageFileStream::read(void* buffer, uint32_t length) {
  if (length > remainingBound)
    throw PackageError("package stream: a " + std::to_string(length) +
                       "-byte read goes past what the compressed data can hold");
  if (populator && length >= populateThreshold)
    populator->populate(buffer, length);
  else
    populatePages(buffer, length);
  reader.read(buffer, length);
  remainingBound -= length;
  return length;
}

MemoryStream::MemoryStream(const void* data, size_t size) : data(static_cast<const uint8_t*>(data)), size(size) {
  remainingBound = size;
}

uint32_t MemoryStream::read(void* buffer, uint32_t length) {
  if (length > size - position)
    throw PackageError("package stream: the payload ends " + std::to_string(length - (size - position)) +
                       " bytes short of a " + std::to_string(length) + "-byte read");
  if (length) memcpy(buffer, data + position, length);
  position += length;
  remainingBound = size - position;
  return length;
}

namespace {

bool readAt(FILE* file, uint64_t offset, void* buffer, size_t size) {
  return fseeko(file, off_t(offset), SEEK_SET) == 0 && fread(buffer, 1, size, file) == size;
}

uint32_t trailerBefore(FILE* file, uint64_t end) {
  uint8_t trailer[4];
  if (end < 4 || !readAt(file, end - 4, trailer, 4)) return 0;
  return uint32_t(trailer[0]) | uint32_t(trailer[1]) << 8 | uint32_t(trailer[2]) << 16 | uint32_t(trailer[3]) << 24;
}

// True when a whole zlib stream fills [start, end) exactly.
bool zlibStreamFills(FILE* file, uint64_t start, uint64_t end) {
  if (fseeko(file, off_t(start), SEEK_SET) != 0) return false;
  z_stream inflater{};
  if (inflateInit(&inflater) != Z_OK) return false;
  uint8_t input[0x4000];
  uint8_t sink[0x10000];
  uint64_t left = end - start;
  int result = Z_OK;
  while (result == Z_OK) {
    if (inflater.avail_in == 0) {
      size_t got = left ? fread(input, 1, size_t(std::min<uint64_t>(left, sizeof input)), file) : 0;
      if (got == 0) break;
      left -= got;
      inflater.next_in = input;
      inflater.avail_in = uInt(got);
    }
    inflater.next_out = sink;
    inflater.avail_out = sizeof sink;
    result = inflate(&inflater, Z_NO_FLUSH);
  }
  bool fills = result == Z_STREAM_END && inflater.avail_in == 0 && left == 0;
  inflateEnd(&inflater);
  return fills;
}

// Where the trailer ends in a signed file: before the zeros that signing put
// in front of the certificate table. Each place the padding allows whose
// trailer points at a zlib header is a candidate; a trailer whose high bytes
// are zeros can pass for padding, so when more than one is, the stream that
// ends right at its trailer decides. Nothing found: the table's offset, so
// that the error names the bytes before it.
uint64_t trailerEndBeforeSignature(FILE* file, uint64_t tableOffset) {
  // The zeros right before the table, seven at most.
  uint64_t first = tableOffset;
  uint8_t byte = 0;
  while (first > 0 && tableOffset - (first - 1) < certificateAlignment && readAt(file, first - 1, &byte, 1) &&
         byte == 0)
    --first;
  std::vector<uint64_t> candidates;
  for (uint64_t end = std::max<uint64_t>(first, 4); end <= tableOffset; ++end) {
    uint32_t length = trailerBefore(file, end);
    uint8_t header[2];
    if (length >= 2 && uint64_t(length) + 4 <= end && readAt(file, end - 4 - length, header, 2) &&
        isZlibHeader(header[0], header[1]))
      candidates.push_back(end);
  }
  if (candidates.empty()) return tableOffset;
  if (candidates.size() > 1)
    for (uint64_t end : candidates)
      if (zlibStreamFills(file, end - 4 - trailerBefore(file, end), end - 4)) return end;
  return candidates.front();
}

}  // namespace

OpenedPackage openPackage(const std::string& path) {
  FILE* file = openFile(path, "rb");
  if (!file) throw PackageError(path + ": cannot open (" + strerror(errno) + ")");
  auto fail = [&](const std::string& reason) {
    fclose(file);
    throw PackageError(path + ": " + reason);
  };
  if (fseeko(file, 0, SEEK_END) != 0) fail(std::string("cannot seek (") + strerror(errno) + ")");
  off_t fileSize = ftello(file);
  if (fileSize < 0) fail(std::string("cannot tell its size (") + strerror(errno) + ")");
  uint64_t end = uint64_t(fileSize);
  std::string before = "";
  auto table = trailingCertificateTable(
      [file](uint64_t offset, void* buffer, size_t size) { return readAt(file, offset, buffer, size); }, end);
  if (table) {
    end = trailerEndBeforeSignature(file, table->offset);
    before = " before the signature";
  }
  if (end < 4)
    fail("no package appended" + before + " (the file holds " + std::to_string(end) +
         " bytes, too few for a trailer)");
  uint8_t trailer[4];
  if (!readAt(file, end - 4, trailer, 4)) fail("cannot read the package trailer");
  uint32_t length = uint32_t(trailer[0]) | uint32_t(trailer[1]) << 8 | uint32_t(trailer[2]) << 16 |
                    uint32_t(trailer[3]) << 24;
  if (length == 0) fail("no package appended" + before + " (the trailer gives a length of 0)");
  if (uint64_t(length) + 4 > end)
    fail("no package appended" + before + " (the trailer gives " + std::to_string(length) + " bytes, but only " +
         std::to_string(end - 4) + " precede it)");
  if (fseeko(file, off_t(end - 4 - length), SEEK_SET) != 0) fail("cannot seek to the package");
  return {file, length, end, table ? uint64_t(fileSize) - end : 0};
}

namespace {

std::string mebibytes(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

}  // namespace

void takePackageMemory(PackageStream& stream, uint64_t bytes, const std::string& what) {
  if (bytes > stream.memoryLeft)
    throw PackageError(what + " would take " + mebibytes(bytes) + ", and the package may take " +
                       mebibytes(stream.memoryAllowed) + " in all on this machine (" +
                       mebibytes(stream.memoryAllowed - stream.memoryLeft) + " taken already)");
  stream.memoryLeft -= bytes;
}

void checkCount(PackageStream& stream, uint64_t count, uint64_t elementSize, const char* what) {
  uint64_t bytes = count * elementSize;  // count < 2^32 and elementSize small: no overflow
  if (bytes > UINT32_MAX)
    throw PackageError(std::string(what) + ": " + std::to_string(count) + " entries of " +
                       std::to_string(elementSize) + " bytes exceed 4 GiB");
  if (bytes > stream.remainingBound)
    throw PackageError(std::string(what) + ": " + std::to_string(count) + " entries of " +
                       std::to_string(elementSize) + " bytes, but the package can hold at most " +
                       std::to_string(stream.remainingBound) + " more bytes");
  takePackageMemory(stream, bytes, what);
}
