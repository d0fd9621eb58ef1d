#pragma once

// A program run as a fresh process for the benchmarks that time or weigh a whole run: spawned without a
// shell, its output to /dev/null, awaited with wait4 for its own resource usage.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace quorvane::bench {

// What one run took: wall and CPU time (user and system) in ms, the peak resident size in KiB.
struct ProcessRun {
  bool succeeded = false;  // spawned and exited with 0
  double wallMs = 0;
  double cpuMs = 0;
  long peakKib = 0;
};

inline double msOf(const timeval& time) {
  return static_cast<double>(time.tv_sec) * 1000 + static_cast<double>(time.tv_usec) / 1000;
}

// Runs `arguments` (the first the program, looked up on PATH when it has no slash) with this process's
// environment, each of `environment` ("NAME=value") replacing a variable of its name.
inline ProcessRun runProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
  std::vector<std::string> argumentTexts = arguments;
  std::vector<char*> argv;
  for (auto& argument : argumentTexts) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environmentTexts = environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    bool replaced = false;
    for (const auto& set : environment) {
      const auto name = set.substr(0, set.find('=') + 1);
      replaced = replaced || variable.rfind(name, 0) == 0;
    }
    if (!replaced) environmentTexts.emplace_back(variable);
  }
  std::vector<char*> envp;
  for (auto& entry : environmentTexts) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  ProcessRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) return run;
  }
  run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.cpuMs = msOf(usage.ru_utime) + msOf(usage.ru_stime);
  run.peakKib = usage.ru_maxrss;
  run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The same run under GNU time, whose own fresh process reports the program's peak resident size: `peakKib`
// of a process this one spawns would count this process's own peak as well (the child starts on this
// process's memory until its exec, and the kernel keeps the larger peak across the exec).
inline ProcessRun runProcessWeighed(const std::vector<std::string>& arguments, const std::filesystem::path& scratch,
                                    const std::vector<std::string>& environment = {}) {
  std::vector<std::string> timed{"time", "-f", "%M", "-o", scratch.string()};
  timed.insert(timed.end(), arguments.begin(), arguments.end());
  ProcessRun run = runProcess(timed, environment);
  std::ifstream in(scratch);
  long kib = -1;
  if (!(in >> kib)) run.succeeded = false;
  run.peakKib = kib;
  std::filesystem::remove(scratch);
  return run;
}

// A program built next to this benchmark program (bin/), or the one the variable `override` names (another
// build's, to measure before and after with one benchmark).
inline std::string siblingProgram(std::string_view name, const char* override = nullptr) {
  if (const char* set = override != nullptr ? std::getenv(override) : nullptr; set != nullptr && *set != '\0') {
    return set;
  }
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

}  // namespace quorvane::bench
