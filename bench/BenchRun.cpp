// penmark-bench-run [--warmup W] [--runs N] PLAN: times whole commands.
//
// PLAN has one line per command, fields separated by tabs:
//   SIZE-LABEL  SIZE-BYTES  COMMAND-LABEL  PROGRAM  ARGUMENT...
// Every round runs every command once, size by size, the commands of a size in
// an order that turns by one each round, so that no command always follows the
// same one. The first W rounds are a warm-up and not counted. Each run is its
// own process (fork, exec, wait4), timed on the monotonic clock from before the
// fork to after the wait; its peak resident memory comes from wait4. Standard
// output of the commands goes to /dev/null; a command that fails stops the run.
//
// Prints one line per command, "SIZE-LABEL SIZE-BYTES COMMAND-LABEL MEDIAN-MS
// MIN-MS MAX-MS MEDIAN-PEAK-KIB RUNS", for the table to be made from.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Command {
    std::string sizeLabel;
    std::string sizeBytes;
    std::string label;
    std::vector<std::string> argv;
    std::vector<double> milliseconds;
    std::vector<long> peakKib;
};

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <class T>
T Median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One run of the command; false when it could not run or did not exit 0.
bool RunOnce(Command& command, bool counted) {
    std::vector<char*> argv;
    for (auto& word : command.argv) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    double start = Now();
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        execvp(argv[0], argv.data());
        std::perror(argv[0]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return false;
    double elapsed = Now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "penmark-bench-run: %s %s failed (status %d)\n",
                     command.sizeLabel.c_str(), command.label.c_str(), status);
        return false;
    }
    if (counted) {
        command.milliseconds.push_back(elapsed);
        command.peakKib.push_back(usage.ru_maxrss);  // kilobytes on Linux
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int warmup = 1, runs = 5;
    const char* planPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--warmup" && i + 1 < argc) {
            warmup = std::atoi(argv[++i]);
        } else if (option == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (planPath == nullptr) {
            planPath = argv[i];
        } else {
            planPath = nullptr;
            break;
        }
    }
    if (planPath == nullptr || warmup < 0 || runs < 1) {
        std::fprintf(stderr, "usage: penmark-bench-run [--warmup W] [--runs N] PLAN\n");
        return 2;
    }

    std::vector<Command> commands;
    std::vector<std::string> sizes;  // in the plan's order
    std::ifstream plan(planPath);
    for (std::string line; std::getline(plan, line);) {
        if (line.empty()) continue;
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
        if (fields.size() < 4) {
            std::fprintf(stderr, "penmark-bench-run: bad plan line: %s\n", line.c_str());
            return 2;
        }
        Command command;
        command.sizeLabel = fields[0];
        command.sizeBytes = fields[1];
        command.label = fields[2];
        command.argv.assign(fields.begin() + 3, fields.end());
        if (std::find(sizes.begin(), sizes.end(), command.sizeLabel) == sizes.end())
            sizes.push_back(command.sizeLabel);
        commands.push_back(std::move(command));
    }
    if (commands.empty()) {
        std::fprintf(stderr, "penmark-bench-run: empty plan %s\n", planPath);
        return 2;
    }

    for (int round = 0; round < warmup + runs; ++round) {
        for (const auto& size : sizes) {
            std::vector<Command*> ofSize;
            for (auto& command : commands)
                if (command.sizeLabel == size) ofSize.push_back(&command);
            std::rotate(ofSize.begin(), ofSize.begin() + round % static_cast<int>(ofSize.size()),
                        ofSize.end());
            for (Command* command : ofSize)
                if (!RunOnce(*command, round >= warmup)) return 1;
        }
    }

    for (const auto& command : commands) {
        auto [least, most] =
            std::minmax_element(command.milliseconds.begin(), command.milliseconds.end());
        std::printf("%s %s %s %.2f %.2f %.2f %ld %zu\n", command.sizeLabel.c_str(),
                    command.sizeBytes.c_str(), command.label.c_str(), Median(command.milliseconds),
                    *least, *most, Median(command.peakKib), command.milliseconds.size());
    }
    return 0;
}
