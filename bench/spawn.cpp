// Runs one program and reports how it ran, for bench/run:
//
//   bk-bench-spawn FD PROGRAM [ARG ...]
//
// PROGRAM runs as a child with this process's standard streams; once it
// ends, "STATUS SECONDS MAXRSS_KB" goes to file descriptor FD and this
// process exits with the child's status (128 plus the signal number for a
// child ended by a signal).
//
// The peak memory a child reports includes what the process it was forked
// from had resident when it called exec, so a child started straight from
// the Python benchmark driver would show the driver's memory as its own.
// Started from this small process it shows its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

} // namespace

int main(int argc, char **argv) {
    char *end = nullptr;
    long report_fd = argc >= 3 ? strtol(argv[1], &end, 10) : -1;
    if (argc < 3 || *end != '\0' || report_fd < 0) {
        fprintf(stderr, "usage: bk-bench-spawn FD PROGRAM [ARG ...]\n");
        return 2;
    }
    FILE *report = fdopen((int)report_fd, "w");
    if (report == nullptr) {
        perror("bk-bench-spawn: report");
        return 2;
    }
    double start = now();
    pid_t pid = fork();
    if (pid < 0) {
        perror("bk-bench-spawn: fork");
        return 2;
    }
    if (pid == 0) {
        close((int)report_fd);
        execvp(argv[2], argv + 2);
        fprintf(stderr, "bk-bench-spawn: can't run %s: %s\n", argv[2], strerror(errno));
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            perror("bk-bench-spawn: wait4");
            return 2;
        }
    }
    double elapsed = now() - start;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    fprintf(report, "%d %.6f %ld\n", code, elapsed, usage.ru_maxrss);
    fclose(report);
    return code;
}
