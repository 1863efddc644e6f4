#pragma once

// What the engine benchmarks share: a load of their own beside the engines (`--busy N`: N processes
// of busy loops, bounded in time), the OpenMP wait policy to measure (`--wait-policy default`,
// `passive` or `spin=N`, applied by running the benchmark again with the environment set, since
// the OpenMP runtime reads it once as it loads), the engines' time slice (`--slice default` for
// the kernel's, or N microseconds) and the load average beside each figure.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace sovri::bench {

inline std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    file >> one >> five >> fifteen;
    char text[64];
    std::snprintf(text, sizeof text, "load %.2f %.2f %.2f", one, five, fifteen);
    return text;
}

// Removes `--name value` from the arguments; the value, or `fallback` without one.
inline std::string takeOption(int &argc, char **argv, const char *name, const std::string &fallback = {})
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) != 0)
            continue;
        std::string value = argv[i + 1];
        for (int j = i; j + 2 <= argc; ++j)
            argv[j] = argv[j + 2];
        argc -= 2;
        return value;
    }
    return fallback;
}

// The wait policy the OpenMP runtime of this process read, in words.
inline std::string waitPolicyInEffect()
{
    const char *policy = std::getenv("OMP_WAIT_POLICY");
    const char *spin = std::getenv("GOMP_SPINCOUNT");
    std::string text = "OMP_WAIT_POLICY=";
    text += policy ? policy : "(unset)";
    text += " GOMP_SPINCOUNT=";
    text += spin ? spin : "(unset)";
    return text;
}

// Handles `--wait-policy`: runs this program again with the policy's environment, unless that is
// the environment already. `default` is the runtime's own default spin (300000 rounds before a
// waiting thread sleeps), which the engines' libraries would otherwise replace.
inline void applyWaitPolicy(int &argc, char **argv)
{
    const std::string policy = takeOption(argc, argv, "--wait-policy");
    if (policy.empty() || std::getenv("SOVRI_BENCH_POLICY_APPLIED"))
        return;
    if (policy == "default") {
        unsetenv("OMP_WAIT_POLICY");
        setenv("GOMP_SPINCOUNT", "300000", 1);
    } else if (policy == "passive") {
        setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
        unsetenv("GOMP_SPINCOUNT");
    } else if (policy.rfind("spin=", 0) == 0) {
        unsetenv("OMP_WAIT_POLICY");
        setenv("GOMP_SPINCOUNT", policy.c_str() + 5, 1);
    } else {
        std::fprintf(stderr, "unknown wait policy %s (default, passive or spin=N)\n", policy.c_str());
        std::exit(2);
    }
    setenv("SOVRI_BENCH_POLICY_APPLIED", "1", 1);
    std::vector<char *> arguments(argv, argv + argc);
    arguments.push_back(nullptr);
    execv("/proc/self/exe", arguments.data());
    std::perror("execv");
    std::exit(2);
}

// Handles `--slice`: the engines read it at each computation.
inline void applySlice(int &argc, char **argv)
{
    const std::string slice = takeOption(argc, argv, "--slice");
    if (slice.empty())
        return;
    if (slice != "default" && slice.find_first_not_of("0123456789") != std::string::npos) {
        std::fprintf(stderr, "unknown slice %s (default or microseconds)\n", slice.c_str());
        std::exit(2);
    }
    setenv("SOVRI_ENGINE_SLICE_MICROSECONDS", slice == "default" ? "0" : slice.c_str(), 1);
}

// The engines' time slice in words.
inline std::string sliceInEffect()
{
    const char *slice = std::getenv("SOVRI_ENGINE_SLICE_MICROSECONDS");
    if (!slice)
        return "the program's time slice";
    return std::string(slice) == "0" ? "the kernel's time slice" : std::string("time slice ") + slice + " us";
}

// N processes of busy loops beside the engines, for at most `bound`. Processes of their own, as a
// busy desktop's are: the engines leave their own process's threads out of the demand they count.
class BusyLoad {
public:
    explicit BusyLoad(int processes, std::chrono::seconds bound = std::chrono::minutes(20))
    {
        const pid_t parent = getpid();
        for (int i = 0; i < processes; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                // The parent has threads: only system calls from here on. The loop ends with the
                // parent, or at the bound.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent)
                    _exit(0);
                alarm(static_cast<unsigned>(bound.count()));
                volatile std::uint64_t sink = 0;
                for (;;)
                    sink = sink * 6364136223846793005ull + 1442695040888963407ull;
            }
            if (child > 0)
                m_children.push_back(child);
        }
    }
    ~BusyLoad()
    {
        for (const pid_t child : m_children)
            kill(child, SIGKILL);
        for (const pid_t child : m_children)
            waitpid(child, nullptr, 0);
    }
    BusyLoad(const BusyLoad &) = delete;
    BusyLoad &operator=(const BusyLoad &) = delete;

    int processes() const { return static_cast<int>(m_children.size()); }

private:
    std::vector<pid_t> m_children;
};

} // namespace sovri::bench
