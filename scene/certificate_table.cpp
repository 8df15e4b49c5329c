#include "scene/certificate_table.h"

namespace {

uint32_t little(const uint8_t* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value |= uint32_t(bytes[i]) << (8 * i);
  return value;
}

}  // namespace

std::optional<CertificateTable> trailingCertificateTable(const ReadAt& readAt, uint64_t fileSize) {
  uint8_t dos[64];
  if (!readAt(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
  uint64_t peHeader = little(dos + 0x3C, 4);
  // The signature, the file header (optional header's size at +16) and the
  // optional header's magic.
  uint8_t header[26];
  if (!readAt(peHeader, header, sizeof header) || little(header, 4) != 0x00004550) return std::nullopt;
  uint32_t optionalSize = little(header + 4 + 16, 2);
  uint32_t magic = little(header + 24, 2);
  uint64_t optional = peHeader + 24;
  // Where the directory count and the directories sit: PE32 and PE32+.
  uint32_t countAt = magic == 0x10B ? 92 : magic == 0x20B ? 108 : 0;
  if (countAt == 0) return std::nullopt;
  constexpr uint32_t securityDirectory = 4;
  uint32_t entryAt = countAt + 4 + securityDirectory * 8;
  if (entryAt + 8 > optionalSize) return std::nullopt;
  uint8_t count[4];
  uint8_t entry[8];
  if (!readAt(optional + countAt, count, 4) || little(count, 4) <= securityDirectory ||
      !readAt(optional + entryAt, entry, 8))
    return std::nullopt;
  // Unlike every other directory, this one gives a file offset, not an
  // address in memory.
  CertificateTable table{optional + entryAt, little(entry, 4), little(entry + 4, 4)};
  if (table.offset == 0 || table.size == 0 || table.offset + table.size != fileSize) return std::nullopt;
  if (table.offset < optional + optionalSize) return std::nullopt;
  return table;
}

bool isZlibHeader(uint8_t cmf, uint8_t flg) {
  return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (flg & 0x20) == 0 && (uint32_t(cmf) * 256 + flg) % 31 == 0;
}
