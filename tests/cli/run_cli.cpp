#include "run_cli.h"

#include <fcntl.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "base/io.h"

namespace pelloran::testing {

namespace {

// A process that writes `input` into the pipe and ends; its read end, for the program's input.
int feeding_pipe(const std::string& input, pid_t& feeder) {
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    feeder = ::fork();
    if (feeder == 0) {
        ::close(ends[0]);
        std::signal(SIGPIPE, SIG_IGN);  // the reader may stop early: that is what some tests check
        pelloran::write_fully(ends[1], input.data(), input.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    return ends[0];
}

}  // namespace

Outcome run_cli(const TempDir& dir, std::vector<std::string> args, const std::string& input,
                int out_fd, bool piped) {
    // Names of this process's own, so that runs from several threads do not share them.
    const std::string stem = dir.file("run-" + std::to_string(::getpid()) + "-" + std::to_string(::gettid()));
    const std::string in_path = stem + ".in";
    const std::string collected = stem + ".out";
    const std::string err_path = stem + ".err";
    pid_t feeder = -1;
    const int in_pipe = piped ? feeding_pipe(input, feeder) : -1;
    if (!piped) write_file(in_path, input);
    args.insert(args.begin(), PELLORAN_CLI);
    const pid_t child = ::fork();
    if (child == 0) {
        // In the folder, so that a test can name a file relatively ("--keep" rather than a path).
        if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
        ::dup2(piped ? in_pipe : ::open(in_path.c_str(), O_RDONLY), STDIN_FILENO);
        ::dup2(out_fd >= 0 ? out_fd : ::open(collected.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        ::dup2(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (piped) ::close(in_pipe);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (feeder > 0) ::waitpid(feeder, nullptr, 0);
    // The status a shell gives: 128 plus the signal for a process killed by one.
    Outcome run{WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1, out_fd < 0 ? read_file(collected) : "",
                read_file(err_path)};
    for (const std::string& path : {in_path, collected, err_path}) ::unlink(path.c_str());
    return run;
}

}  // namespace pelloran::testing
