#include "tests/support/zip_test_archive.h"

#include <zip.h>

#include <QTemporaryDir>

#include "tests/support/test_files.h"

namespace quorvane::testing {

std::string zipTestArchive(const std::vector<ZipTestMember>& members) {
  QTemporaryDir dir;
  if (!dir.isValid()) return {};
  const std::string path = dir.filePath("archive.zip").toStdString();
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return {};
  for (const auto& member : members) {
    zip_source_t* source = zip_source_buffer(archive, member.bytes.data(), member.bytes.size(), 0);
    const zip_int64_t index = source ? zip_file_add(archive, member.path.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (source) zip_source_free(source);
      zip_discard(archive);
      return {};
    }
    if (member.encrypted && zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256,
                                                     "throwaway") != 0) {
      zip_discard(archive);
      return {};
    }
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    return {};
  }
  return readFileText(path);
}

}  // namespace quorvane::testing
