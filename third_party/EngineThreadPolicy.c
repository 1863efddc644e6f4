// The engines' thread pools are OpenMP's, whose default lets a waiting thread spin for about 3 ms
// before it sleeps: beside a browser and a build, eight spinning threads take the cores from the
// threads they wait for, and a decode crawls. Waiting threads sleep at once instead.
//
// The OpenMP runtime reads its environment once, as it loads, and the C library sets the process's
// environment back to what the kernel gave as it loads after it. So this library is marked to be
// initialised before every other library of the process, and when the environment sets no policy
// it starts the program again at once with the policy added: nothing has run yet. It must never
// be loaded by dlopen, and it uses nothing of the C library but a system call, since not even that
// is initialised yet.

#include <stddef.h>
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
