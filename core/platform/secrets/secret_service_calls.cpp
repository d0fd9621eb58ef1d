// libsecret pulls in GLib, whose headers use names Qt defines as macros, so
// this file includes no Qt header and is built outside unity batches.
#include "core/platform/secrets/secret_service_calls.h"

#include <libsecret/secret.h>

#include <memory>

#include "core/platform/secrets/secret_store_error.h"

namespace quorvane::secret_service {

namespace {

const SecretSchema* schema() {
  static const SecretSchema value = {
      "org.quorvane.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"installation", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &value;
}

// Turns a GError into our error, without the secret (GLib never puts it there).
void check(GError* error, const char* what) {
  if (error == nullptr) return;
  std::string message = std::string(what) + ": " + (error->message ? error->message : "unknown error");
  g_error_free(error);
  throw SecretStoreError(message);
}

}  // namespace

std::optional<std::string> lookup(const std::string& installationId, const std::string& name) {
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "installation", installationId.c_str(), "name",
                                             name.c_str(), nullptr);
  check(error, "Secret Service lookup failed");
  if (value == nullptr) return std::nullopt;
  std::string result(value);
  secret_password_free(value);
  return result;
}

void store(const std::string& installationId, const std::string& name, const std::string& value) {
  GError* error = nullptr;
  const std::string label = "Quorvane " + name;
  secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &error,
                             "installation", installationId.c_str(), "name", name.c_str(), nullptr);
  check(error, "Secret Service store failed");
}

void clear(const std::string& installationId, const std::string& name) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "installation", installationId.c_str(), "name", name.c_str(),
                             nullptr);
  check(error, "Secret Service clear failed");
}

}  // namespace quorvane::secret_service
