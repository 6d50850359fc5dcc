// Reading back what the logging stand-in recorded.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace trace_testing {

inline void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
#else
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
#endif
}

// A fresh journal file for the stand-in, and the calls recorded in it.
class LogJournal {
  public:
    explicit LogJournal(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / ("penmark-log-" + name + ".txt")) {
        std::filesystem::remove(path_);
        SetEnvironment("PENMARK_TEST_LOG_JOURNAL", path_.string());
    }
    ~LogJournal() {
        SetEnvironment("PENMARK_TEST_LOG_JOURNAL", "");
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    // Every recorded call but the level queries and load notices.
    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        std::ifstream in(path_);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("rvLogLevel", 0) != 0 && line.rfind("load ", 0) != 0)
                calls.push_back(line);
        return calls;
    }
    std::vector<std::string> Loads() const {
        std::vector<std::string> loads;
        std::ifstream in(path_);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("load ", 0) == 0) loads.push_back(line);
        return loads;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace trace_testing
