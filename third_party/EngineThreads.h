#pragma once

// How the engines' thread pools are scheduled, for both engine facades (EngineThreadPolicy.c).

#ifdef _OPENMP
#include <omp.h>
#endif

#include <algorithm>
#include <fstream>
#include <thread>

extern "C" {
// The OpenMP wait policy the process started with.
const char *sovri_engine_wait_policy(void);
// The time slice the engines' threads ask for, in nanoseconds (0: the kernel's default).
long long sovri_engine_thread_slice(void);
// Sets the calling thread's time slice; the one before, or -1 where the scheduler takes none.
long long sovri_engine_set_thread_slice(long long nanoseconds);
}

namespace sovri {

// The threads other than the caller the scheduler has runnable now, from /proc/loadavg's fourth
// field ("running/total"); 0 where it cannot be read.
inline int engineOthersRunnable()
{
    std::ifstream file("/proc/loadavg");
    double averages[3] = {};
    int running = 0;
    char slash = 0;
    if (!(file >> averages[0] >> averages[1] >> averages[2] >> running >> slash) || slash != '/')
        return 0;
    return std::max(0, running - 1);
}

// As many threads as there are cores the rest of the machine leaves free, at least one and at most
// `most`. A pool meets at a barrier after every step of a graph: beside a build, a thread sharing
// its core with a busy one holds every step back, and one thread on a core of its own finishes a
// short step sooner than eight that each get half a core.
inline int engineFreeCoreThreads(int most)
{
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(cores - engineOthersRunnable(), 1, std::max(1, std::min(cores, most)));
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
