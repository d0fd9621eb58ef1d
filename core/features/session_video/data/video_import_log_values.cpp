/*
 * Turns footage paths and failures into log values that do not contain the path. A path becomes a
 * short digest, equal for equal paths, so log lines about one file can be matched; a failure is
 * reduced to its type and the errno found inside it.
 */
#include "core/features/session_video/data/video_import_log_values.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <cstring>
#include <system_error>

#include "core/features/session_video/domain/usb_volume.h"
#include "core/platform/database/error_text.h"
#include "core/platform/storage/random_access_file.h"

namespace quorvane::session_video {

std::string footagePathTag(std::string_view path) {
  const QByteArray digest = QCryptographicHash::hash(QByteArrayView(path.data(), qsizetype(path.size())),
                                                     QCryptographicHash::Sha256);
  return digest.toHex().left(12).toStdString();
}

namespace {

std::optional<int> errnoOf(const std::exception_ptr& failure) {
  if (!failure) return std::nullopt;
  try {
    std::rethrow_exception(failure);
  } catch (const FileSystemException& error) {
    return error.osErrorCode();
  } catch (const UsbVolumeDisconnectedException& error) {
    // The disconnect wraps another failure, so the search goes on in that cause; without one the
    // result is none.
    if (error.causeError()) return errnoOf(error.causeError());
  } catch (const std::system_error& error) {
    // Numbers of other categories are not errno values, and strerror would give them an unrelated
    // text.
    if (error.code().category() == std::generic_category() || error.code().category() == std::system_category()) {
      return error.code().value();
    }
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace

void addImportFailureFields(LogFields& fields, const std::exception_ptr& failure) {
  const std::optional<int> code = errnoOf(failure);
  fields.set("error", code ? std::string(std::strerror(*code)) : std::string());
  fields.set("errorType", db::errorTypeName(failure));
  fields.set("errno", code ? LogValue(static_cast<std::int64_t>(*code)) : LogValue());
}

}  // namespace quorvane::session_video
