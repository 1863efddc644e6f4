// The engines' thread pools are OpenMP's, whose default lets a waiting thread spin for about 3 ms
// before it sleeps: beside a browser and a build, eight spinning threads take the cores from the
// threads they wait for, and a decode crawls. Waiting threads sleep at once instead.
//
// The OpenMP runtime reads its environment once, as it loads, and the C library sets the process's
// environment back to what the kernel gave as it loads after it. So this library is marked to be
// initialised before every other library of the process, and when the environment sets no policy
// it starts the program again at once with the policy added: nothing has run yet. It must never
// be loaded by dlopen, and its constructor uses nothing of the C library but a system call, since
// not even that is initialised yet.
//
// The engines' threads also ask for short time slices (sovri_engine_thread_slice).

#include <stddef.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

static char chosenPolicy[] = "OMP_WAIT_POLICY=PASSIVE";

static int isSet(char **environment, const char *name)
{
    for (; *environment; ++environment) {
        const char *entry = *environment;
        const char *wanted = name;
        while (*wanted && *entry == *wanted) {
            ++entry;
            ++wanted;
        }
        if (!*wanted && *entry == '=')
            return 1;
    }
    return 0;
}

__attribute__((constructor)) static void chooseWaitPolicy(int argc, char **argv, char **environment)
{
    (void)argc;
    if (!argv || !environment || isSet(environment, "OMP_WAIT_POLICY") || isSet(environment, "GOMP_SPINCOUNT"))
        return;
    size_t count = 0;
    while (environment[count])
        ++count;
    char *withPolicy[count + 2];
    for (size_t i = 0; i < count; ++i)
        withPolicy[i] = environment[i];
    withPolicy[count] = chosenPolicy;
    withPolicy[count + 1] = NULL;
    // By its own path rather than /proc/self/exe, which would name the process "exe" for ps, top
    // and pkill.
    char path[4096];
    const long length = syscall(SYS_readlink, "/proc/self/exe", path, sizeof path - 1);
    if (length > 0) {
        path[length] = '\0';
        syscall(SYS_execve, path, argv, withPolicy);
    }
    // Without /proc the runtime keeps its default.
    syscall(SYS_execve, "/proc/self/exe", argv, withPolicy);
}

// Called by the engines' facades, so that the linker keeps this library among their dependencies.
__attribute__((visibility("default"))) const char *sovri_engine_wait_policy(void)
{
    extern char **environ;
    static const char name[] = "OMP_WAIT_POLICY=";
    for (char **entry = environ; entry && *entry; ++entry) {
        size_t i = 0;
        while (name[i] && (*entry)[i] == name[i])
            ++i;
        if (!name[i])
            return *entry + i;
    }
    return "";
}

// Linux's fair scheduler (EEVDF) gives a thread that asks for a shorter time slice an earlier
// deadline (Linux 6.12 and later, no privilege needed), so that when it wakes it takes a core from
// a thread that has run for a while at once rather than after that thread's slice. The engines'
// threads wake at every barrier of their pool, hundreds of times a second; beside a build's
// threads, which run out their slices, each barrier waited for one. The share of the processor a
// thread gets over time stays the same. 0.1 ms is the shortest the kernel takes.
static const long long chosenSliceNanoseconds = 100000;

struct schedulingAttributes {
    unsigned int size;
    unsigned int policy;
    unsigned long long flags;
    int nice;
    unsigned int priority;
    unsigned long long runtime;
    unsigned long long deadline;
    unsigned long long period;
};

// SOVRI_ENGINE_SLICE_MICROSECONDS, read for the benchmarks only, replaces the choice; 0 is the
// kernel's default.
__attribute__((visibility("default"))) long long sovri_engine_thread_slice(void)
{
    const char *value = getenv("SOVRI_ENGINE_SLICE_MICROSECONDS");
    if (value && *value) {
        char *end = NULL;
        const long long microseconds = strtoll(value, &end, 10);
        if (*end == '\0' && microseconds >= 0 && microseconds <= 100000)
            return microseconds * 1000;
    }
    return chosenSliceNanoseconds;
}

__attribute__((visibility("default"))) long long sovri_engine_set_thread_slice(long long nanoseconds)
{
    struct schedulingAttributes attributes = {0};
    if (syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0) != 0)
        return -1;
    // Only the fair policies take a slice: a real-time or idle thread is left as it is.
    if (attributes.policy != 0 /* SCHED_OTHER */ && attributes.policy != 3 /* SCHED_BATCH */)
        return -1;
    const long long previous = (long long)attributes.runtime;
    if (previous == nanoseconds)
        return previous;
    attributes.size = sizeof attributes;
    attributes.flags = 0;
    attributes.runtime = (unsigned long long)nanoseconds;
    return syscall(SYS_sched_setattr, 0, &attributes, 0) == 0 ? previous : -1;
}
