#pragma once

// A self-signed TLS certificate for 127.0.0.1, made at test time by the openssl command line in a folder of the
// test: the server's certificate chain and key files, and the certificate as PEM for a client to trust.

#include <QFile>
#include <QProcess>
#include <QString>

#include <optional>
#include <string>

namespace quorvane::testing {

struct LoopbackCertificate {
  QString certificateFile;
  QString keyFile;
  std::string pem;
};

// None when the openssl program is missing or fails; `failure` then says why.
inline std::optional<LoopbackCertificate> makeLoopbackCertificate(const QString& folder, const QString& name,
                                                                   std::string* failure = nullptr) {
  LoopbackCertificate made{folder + "/" + name + ".crt", folder + "/" + name + ".key", {}};
  QProcess openssl;
  openssl.setProcessChannelMode(QProcess::MergedChannels);
  openssl.start(QStringLiteral("openssl"),
                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                 "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", made.keyFile, "-out",
                 made.certificateFile});
  const bool finished = openssl.waitForFinished(60'000);
  QFile certificate(made.certificateFile);
  if (!finished || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0 ||
      !certificate.open(QIODevice::ReadOnly)) {
    if (failure != nullptr) *failure = "openssl could not make a certificate: " + openssl.readAll().toStdString();
    return std::nullopt;
  }
  made.pem = certificate.readAll().toStdString();
  return made;
}

}  // namespace quorvane::testing
