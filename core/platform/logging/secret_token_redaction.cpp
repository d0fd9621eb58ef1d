/*
 * Runs two pattern replacements over a text, but only once a plain substring search has found a
 * hint of either kind of credential.
 */
#include "core/platform/logging/secret_token_redaction.h"

#include "core/platform/logging/regex_text.h"

namespace quorvane {

std::string redactSecretTokens(std::string text) {
  // Cheap test first: most texts carry neither marker.
  const bool maybeBearer = text.find("earer") != std::string::npos || text.find("EARER") != std::string::npos;
  const bool maybeJwt = text.find("eyJ") != std::string::npos;
  // Also spares the text the trip through UTF-16, which would replace malformed UTF-8 bytes.
  if (!maybeBearer && !maybeJwt) return text;
  thread_local const QRegularExpression bearer =
      regex_text::compile(QStringLiteral(R"(\bbearer[\t ]+[A-Za-z0-9._~+/=-]+)"), true);
  // The third part may be empty, so "eyJa.b." matches too.
  thread_local const QRegularExpression jwt =
      regex_text::compile(QStringLiteral(R"(\beyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)"));
  QString q = regex_text::toQ(text);
  q.replace(bearer, QStringLiteral("Bearer <token>"));
  q.replace(jwt, QStringLiteral("<token>"));
  return regex_text::fromQ(q);
}

}  // namespace quorvane
