#include "core/features/session_video/data/video_import_log_values.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace quorvane::session_video {

std::string footagePathTag(std::string_view path) {
  const QByteArray digest = QCryptographicHash::hash(QByteArrayView(path.data(), qsizetype(path.size())),
                                                     QCryptographicHash::Sha256);
  return digest.toHex().left(12).toStdString();
}

}  // namespace quorvane::session_video
