// Runs the IIS command-line tool as the IIS libraries do: the program under the Windows folder,
// its folder as the current folder, standard output and error into one pipe, the whole output
// read after the tool ended. The arguments travel as a vector, never through a shell or a
// re-split command line, so a site name cannot add arguments of its own.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "iis7/iis7_ops.h"
#include "platform/files/fs_redirection.h"
#include "platform/files/path_mapper.h"
#include "platform/process/launcher.h"

extern char** environ;

namespace qov::iis7 {

namespace {

constexpr std::string_view kInetSrv = "C:\\Windows\\system32\\inetsrv";
constexpr std::string_view kAppCmd = "C:\\Windows\\system32\\inetsrv\\appcmd.exe";

class Pipe {
 public:
  Pipe() {
    if (pipe2(fds_, O_CLOEXEC) != 0) throw Iis7Error(kPipeFailed);
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int Read() const { return fds_[0]; }
  int Write() const { return fds_[1]; }
  void CloseRead() { Close(fds_[0]); }
  void CloseWrite() { Close(fds_[1]); }

 private:
  static void Close(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int fds_[2] = {-1, -1};
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

std::string RunAppCmdTool(const std::vector<std::string>& args) {
  // The stand-in of the tool is the host program that the program map names for it.
  std::filesystem::path program, folder;
  {
    platform::ScopedFsRedirectionOff off;  // the tool lives in the 64-bit System32
    if (platform::ResolveProgram(kAppCmd, program) != platform::kErrorSuccess ||
        platform::ToHostPath(kInetSrv, folder) != platform::kErrorSuccess) {
      throw Iis7Error(kCannotCallAppCmd);
    }
  }

  Pipe pipe;
  FileActions actions;
  posix_spawn_file_actions_adddup2(actions.Get(), pipe.Write(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.Get(), pipe.Write(), STDERR_FILENO);
  posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addchdir_np(actions.Get(), folder.c_str());

  std::vector<std::string> argv{"appcmd.exe"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), actions.Get(), nullptr, pointers.data(), environ) != 0) {
    throw Iis7Error(kCannotCallAppCmd);
  }
  pipe.CloseWrite();
  std::string output;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(pipe.Read(), buffer, sizeof buffer);
    if (got > 0) {
      output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return output;
}

}  // namespace qov::iis7
