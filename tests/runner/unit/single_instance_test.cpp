#include "runner/single_instance.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "tests/support/temp_home.h"

namespace quorvane::host {
namespace {

// A socket bound and listening at `path` that never answers: a copy that is stopped or hung. With
// `keepListening` false it is closed again at once, leaving the file a crashed copy leaves.
int bindSocket(const std::filesystem::path& path, bool keepListening) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_EQ(::listen(fd, 4), 0);
  if (!keepListening) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool accepts(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return connected;
}

// The socket of a copy that holds the data lock is never taken over, even when that copy does not
// answer; a socket left by a copy that is gone is replaced.
TEST(SingleInstance, TakesOverASocketOnlyWhenItsCopyIsGone) {
  quorvane::testing::TempHome home;
  const auto lockFile = home.path() / "single_instance.lock";
  const auto socketPath = home.path() / "activation";
  const QString name = QString::fromStdString(socketPath.string());
  std::ofstream(lockFile).put('\n');

  // The first copy: it holds the lock and its socket, but is stopped.
  const int lock = ::open(lockFile.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const int stopped = bindSocket(socketPath, true);
  {
    SingleInstance second(name, lockFile);
    EXPECT_FALSE(second.activateExistingInstance(200));
    EXPECT_FALSE(second.listen([] {}));
  }
  EXPECT_TRUE(accepts(socketPath));  // still the first copy's socket
  EXPECT_TRUE(SingleInstance::isLockHeld(lockFile));

  // The first copy is gone: its socket file is stale and the lock free.
  ::close(stopped);
  ::close(lock);
  EXPECT_FALSE(SingleInstance::isLockHeld(lockFile));
  SingleInstance next(name, lockFile);
  EXPECT_TRUE(next.listen([] {}));
  EXPECT_FALSE(SingleInstance::isLockHeld(home.path() / "missing.lock"));
}

}  // namespace
}  // namespace quorvane::host
