#pragma once

// How the engines' thread pools are scheduled, for both engine facades (EngineThreadPolicy.c).

#ifdef _OPENMP
#include <omp.h>
#endif

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
// The OpenMP wait policy the process started with.
const char *sovri_engine_wait_policy(void);
// The time slice the engines' threads ask for, in nanoseconds (0: the kernel's default).
long long sovri_engine_thread_slice(void);
// Sets the calling thread's time slice; the one before, or -1 where the scheduler takes none.
long long sovri_engine_set_thread_slice(long long nanoseconds);
}

namespace sovri {

// The demand of other processes for the cores: the threads the scheduler has runnable machine-wide
// (/proc/loadavg's "running/total") less this process's own runnable threads (its tasks' stat
// files), whose pool may still be running when a generation starts. `proc` is /proc except in tests.

// The runnable threads in a /proc/loadavg text; -1 where it has none.
inline int engineRunnableInLoadavg(std::string_view text)
{
    // "0.50 0.40 0.30 3/512 1234": the fourth field.
    std::size_t field = 0;
    for (int skipped = 0; skipped < 3; ++skipped) {
        field = text.find(' ', field);
        if (field == std::string_view::npos)
            return -1;
        field = text.find_first_not_of(' ', field);
        if (field == std::string_view::npos)
            return -1;
    }
    int running = 0;
    const auto [end, error] = std::from_chars(text.data() + field, text.data() + text.size(), running);
    if (error != std::errc() || end == text.data() + text.size() || *end != '/')
        return -1;
    return running;
}

// Whether a task's stat text ("pid (command) S ...") says runnable. The command may hold spaces and
// parentheses of its own, so the state is read after the last ')'.
inline bool engineStatIsRunnable(std::string_view text)
{
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos || close + 2 >= text.size() || text[close + 1] != ' ')
        return false;
    return text[close + 2] == 'R';
}

namespace detail {
inline bool readSmallFile(const std::filesystem::path &path, std::string &text)
{
    // Plain system calls: a stream's set-up cost more than the read, and this runs for every thread.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    char buffer[512];
    const ssize_t length = ::read(descriptor, buffer, sizeof buffer);
    ::close(descriptor);
    if (length < 0)
        return false;
    text.assign(buffer, static_cast<std::size_t>(length));
    return true;
}
} // namespace detail

// This process's runnable threads, the caller included; -1 where its tasks cannot be listed.
inline int engineOwnRunnable(const std::filesystem::path &proc = "/proc")
{
    std::error_code error;
    std::filesystem::directory_iterator task(proc / "self" / "task", error);
    if (error)
        return -1;
    int runnable = 0;
    std::string text;
    for (; !error && task != std::filesystem::directory_iterator(); task.increment(error)) {
        // A thread that ended since the listing has no stat any more.
        if (detail::readSmallFile(task->path() / "stat", text) && engineStatIsRunnable(text))
            ++runnable;
    }
    return error ? -1 : runnable;
}

// One look at other processes' runnable threads; -1 where /proc cannot be read.
inline int engineOthersRunnableNow(const std::filesystem::path &proc = "/proc")
{
    std::string text;
    if (!detail::readSmallFile(proc / "loadavg", text))
        return -1;
    const int running = engineRunnableInLoadavg(text);
    const int own = engineOwnRunnable(proc);
    if (running < 0 || own < 0)
        return -1;
    // The caller is running as it reads both, so it is never counted as another's demand.
    return std::max(0, running - std::max(own, 1));
}

// The demand that held through a few looks, their median: a process that passed during them, or one
// of our threads that fell asleep between the two reads of a look, moves one look, not the answer.
inline int engineSteadyDemand(std::vector<int> looks)
{
    if (looks.empty())
        return 0;
    const auto middle = looks.begin() + std::ptrdiff_t(looks.size() / 2);
    std::nth_element(looks.begin(), middle, looks.end());
    return std::max(0, *middle);
}

// Other processes' steady demand, from looks `spacing` apart (about a millisecond in all); 0 where
// /proc cannot be read.
inline int engineOthersRunnable(const std::filesystem::path &proc = "/proc", int looks = 5,
                                std::chrono::microseconds spacing = std::chrono::microseconds(250))
{
    std::vector<int> seen;
    for (int look = 0; look < looks; ++look) {
        if (look > 0)
            std::this_thread::sleep_for(spacing);
        const int others = engineOthersRunnableNow(proc);
        if (others < 0)
            return 0;
        seen.push_back(others);
    }
    return engineSteadyDemand(std::move(seen));
}

// As many threads as `cores` less the other processes' demand leaves free, at least one and at most
// `most`.
inline int engineFreeCoreThreadsOf(int cores, int othersRunnable, int most)
{
    cores = std::max(1, cores);
    return std::clamp(cores - std::max(0, othersRunnable), 1, std::max(1, std::min(cores, most)));
}

// As many threads as there are cores the rest of the machine leaves free, at least one and at most
// `most`. A pool meets at a barrier after every step of a graph: beside a build, a thread sharing
// its core with a busy one holds every step back, and one thread on a core of its own finishes a
// short step sooner than eight that each get half a core.
inline int engineFreeCoreThreads(int most)
{
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return engineFreeCoreThreadsOf(cores, engineOthersRunnable(), most);
}

// Around one computation of an engine: the calling thread and the OpenMP team it leads, whose
// threads stay the same from one parallel region of a thread to the next, run with the engines'
// time slice; the calling thread gets its own back at the end.
class EngineThreadScope {
public:
    explicit EngineThreadScope(int threads)
    {
        const long long slice = sovri_engine_thread_slice();
        m_previous = sovri_engine_set_thread_slice(slice);
        if (m_previous < 0 || m_previous == slice)
            return;
#ifdef _OPENMP
        // Once per calling thread: the team's threads keep their slice, and those it starts later
        // are started by this thread while it holds the slice, which they inherit.
        static thread_local bool teamHasSlice = false;
        if (!teamHasSlice) {
#pragma omp parallel num_threads(threads)
            {
                if (omp_get_thread_num() != 0)
                    sovri_engine_set_thread_slice(slice);
            }
            teamHasSlice = true;
        }
#else
        (void)threads;
#endif
    }
    ~EngineThreadScope()
    {
        if (m_previous >= 0)
            sovri_engine_set_thread_slice(m_previous);
    }
    EngineThreadScope(const EngineThreadScope &) = delete;
    EngineThreadScope &operator=(const EngineThreadScope &) = delete;

private:
    long long m_previous = -1;
};

} // namespace sovri
