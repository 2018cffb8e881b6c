// Temporary files for a run's streams, and bytes shown readably.

#include "support/files.h"

#include <cerrno>
#include <system_error>

namespace numcheck::test {

std::string escaped(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    // The codes are compared and printed as unsigned: where char is signed, 0x85 would be negative
    // and count as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\t':
        text += "\\t";
        break;
      case '\n':
        text += "\\n";
        break;
      case '\r':
        text += "\\r";
        break;
      default:
        if (byte < 0x20 || byte >= 0x7F) {
          // Room for the backslash, the x, two hex digits and the closing null byte.
          char code[5];
          std::snprintf(code, sizeof code, "\\x%02X", byte);
          text += code;
        } else {
          text += c;
        }
    }
  }
  return text;
}

std::FILE* file_holding(std::string_view bytes) {
  std::FILE* file = std::tmpfile();
  // The bytes must leave stdio's buffer and the position return to the start, since a child reads
  // the descriptor and not this FILE.
  if (file == nullptr ||
      std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    throw std::system_error(errno, std::generic_category(), "temporary file");
  }
  return file;
}

std::string contents(std::FILE* file) {
  // A child that wrote through the same open file left the position behind its output.
  std::rewind(file);
  std::string text;
  char block[1 << 16];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) {
    text.append(block, n);
  }
  return text;
}

}  // namespace numcheck::test
