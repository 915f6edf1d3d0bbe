/*
 * Reads and writes whole text files and splits text into lines. read reports failures as a status
 * with a message and hands out text only after the UTF-8 check, while writeAtomically reports them
 * by throwing std::runtime_error. Both leave the file-system work to the platform functions.
 */
#include "settings/text_file.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "platform/files.h"

namespace qs::textfile {

ReadResult read(const std::string& path) {
  ReadResult r;
  platform::FileRead file = platform::readRegularFile(path, kMaxBytes);
  switch (file.status) {
    case platform::FileRead::Outcome::kOk:
      break;
    case platform::FileRead::Outcome::kMissing:
      r.status = ReadStatus::kMissing;
      r.error = path + " cannot be opened: " + file.error.message();
      return r;
    case platform::FileRead::Outcome::kNotRegular:
      r.status = ReadStatus::kUnreadable;
      r.error = path + " is not a regular file";
      return r;
    case platform::FileRead::Outcome::kTooLarge:
      r.status = ReadStatus::kUnreadable;
      r.error = path + " is larger than 1 MB";
      return r;
    case platform::FileRead::Outcome::kFailed:
      r.status = ReadStatus::kUnreadable;
      r.error = path + " cannot be read: " + file.error.message();
      return r;
  }
  if (!isValidUtf8(file.bytes)) {
    r.status = ReadStatus::kNotUtf8;
    r.error = path + " is not valid UTF-8";
    return r;
  }
  r.text = std::move(file.bytes);
  return r;
}

bool isValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;  // stray continuation byte, overlong lead (C0, C1) or past F4
    }
    // The whole sequence must fit: for a text ending in a lone D0, end - p and extra are both 1,
    // so it is rejected before p[1] is read.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: D0 BD starts as 0x10 and becomes 0x10 << 6 | 0x3D =
      // 0x43D.
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // E0 80 AF decodes to 0x2F, which fits in one byte. Two-byte forms need no test here, as C0
    // and C1 were refused as leads.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000)) return false;  // overlong
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;                                // surrogate
    if (cp > 0x10FFFF) return false;
    p += extra + 1;
  }
  return true;
}

std::vector<Line> splitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    lines.push_back({std::string(text.substr(start, i - start)), true});
    // CR LF counts as one line end: "a\r\n\nb" gives "a", an empty line and "b", the last one
    // marked as having no line end.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back({std::string(text.substr(start)), false});
  return lines;
}

void writeAtomically(const std::string& path, std::string_view bytes) {
  const platform::WriteTarget target = platform::writeTarget(path);
  using Kind = platform::WriteTarget::Kind;
  if (target.kind == Kind::kFolder) {
    throw std::runtime_error(path + " cannot be written: " + std::make_error_code(std::errc::is_a_directory).message());
  }
  if (target.kind == Kind::kReadOnly) throw std::runtime_error(path + " is read-only");

  try {
    // Made in the target's own folder because a rename cannot cross file systems.
    platform::TemporaryFile tmp(platform::folderOf(target.path));
    if (target.kind == Kind::kWritable) tmp.copyPermissions(target.path);
    tmp.write(bytes);
    // Synced before the name is switched; the other way round, a crash could leave the name on
    // incomplete content.
    tmp.sync();
    tmp.replace(target.path);
  } catch (const std::system_error& e) {
    throw std::runtime_error(path + " cannot be written: " + e.code().message());
  }
}

void printLine(std::string_view line) {
  std::string out(line);
  out += '\n';
  // Text and newline go out in one call, so another thread's line cannot come between them.
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace qs::textfile
