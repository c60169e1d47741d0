#pragma once
// Runs the built sna binary (SNA_APP_PATH) as a child process: arguments,
// optional standard input, captured standard output and error, exit status.

#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace apptest {

struct Result {
    int status = -1;  // exit status, or 128 + signal when killed
    std::string out;
    std::string err;
    // stderr lines without the trailing newline.
    QStringList errLines() const
    {
        QStringList lines = QString::fromStdString(err).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
};

inline QString fixture(const char* name) { return QStringLiteral(SNA_SOURCE_DIR "/tests/fixtures/") + name; }

// Writes a table (or any text) to path and returns path.
inline QString writeFile(const QString& path, const char* text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
    return path;
}

// How a child starts besides its arguments. Every child starts without
// core files (a test that ends it by a signal leaves no core behind).
struct ChildSetup {
    std::string workingDirectory;                                   // empty: the test's own
    std::vector<std::pair<std::string, std::string>> environment;  // set in the child
    long long fileSizeLimit = -1;                                   // RLIMIT_FSIZE in bytes; -1 none
    // Run in sna's place with sna's path and arguments after its own (a
    // shell that sets a limit first, for example); its first word is a path.
    std::vector<std::string> launcher;
};

// A started child with pipes on its three standard streams.
class Child {
public:
    explicit Child(const QStringList& args, const ChildSetup& setup = ChildSetup()) : Child(utf8(args), setup) {}
    // Arguments as bytes, for those that are no UTF-8 text.
    explicit Child(const std::vector<std::string>& args, const ChildSetup& setup = ChildSetup())
    {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
            std::abort();
        std::vector<std::string> storage = setup.launcher;
        storage.push_back(SNA_APP_PATH);
        storage.insert(storage.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            for (const auto& [name, value] : setup.environment)
                ::setenv(name.c_str(), value.c_str(), 1);
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            if (setup.fileSizeLimit >= 0) {
                const rlimit size{rlim_t(setup.fileSizeLimit), rlim_t(setup.fileSizeLimit)};
                ::setrlimit(RLIMIT_FSIZE, &size);
            }
            if (!setup.workingDirectory.empty() && ::chdir(setup.workingDirectory.c_str()) != 0)
                ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }
    ~Child()
    {
        closeInput();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }

    pid_t pid() const { return pid_; }
    void write(const std::string& data)
    {
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(in_, data.data() + done, data.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
    }
    // Bytes written to standard input that the child has not read yet.
    int unreadInput() const
    {
        int n = 0;
        return in_ >= 0 && ::ioctl(in_, FIONREAD, &n) == 0 ? n : -1;
    }
    void closeInput()
    {
        if (in_ >= 0)
            ::close(in_);
        in_ = -1;
    }
    // Reads standard error until it holds text (true) or ends (false); what
    // was read stays part of the result's err.
    bool waitForError(const std::string& text)
    {
        char buffer[4096];
        while (result_.err.find(text) == std::string::npos) {
            const ssize_t n = ::read(err_, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            result_.err.append(buffer, size_t(n));
        }
        return true;
    }
    // Reads both outputs to their ends and waits for the exit.
    Result wait()
    {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        std::string* to[2] = {&result_.out, &result_.err};
        int open = 2;
        while (open > 0) {
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            for (int k = 0; k < 2; ++k) {
                if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[65536];
                const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
                if (n <= 0) {
                    ::close(fds[k].fd);
                    fds[k].fd = -1;
                    --open;
                } else {
                    to[k]->append(buffer, size_t(n));
                }
            }
        }
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_)
            result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return result_;
    }

private:
    static std::vector<std::string> utf8(const QStringList& args)
    {
        std::vector<std::string> bytes;
        for (const QString& a : args)
            bytes.push_back(a.toStdString());
        return bytes;
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    Result result_;
};

template <typename Args>
Result runWith(const Args& args, const std::string& input)
{
    Child child(args);
    child.write(input);
    child.closeInput();
    return child.wait();
}

inline Result run(const QStringList& args, const std::string& input = std::string())
{
    return runWith(args, input);
}
// The same with arguments as bytes.
inline Result runBytes(const std::vector<std::string>& args, const std::string& input = std::string())
{
    return runWith(args, input);
}

}  // namespace apptest
