/* The engine's library behind a gate, for the tests of what the program does before its engine
 * is there: named in libmpv's place (TUNDREX_MPV_LIBRARY), it gives every function of libmpv,
 * which it links, but its mpv_create first makes the file "<gate>.waiting" and then waits until
 * the file TUNDREX_TEST_ENGINE_GATE names exists (a minute at most, so that a failing test
 * still ends). It waits in the engine's first call rather than in its own load: the loader
 * holds its lock while a library's constructors run, and would hold up every other load of the
 * process (Qt's plugins) behind the gate. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <mpv/client.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static void touch(const char* path) {
    FILE* file = fopen(path, "w");
    if (file) fclose(file);
}

static void waitAtTheGate(void) {
    const char* gate = getenv("TUNDREX_TEST_ENGINE_GATE");
    if (!gate) return;
    char waiting[4096];
    snprintf(waiting, sizeof waiting, "%s.waiting", gate);
    touch(waiting);
    const struct timespec step = {0, 10 * 1000 * 1000};
    for (int i = 0; i < 6000 && access(gate, F_OK) != 0; ++i)
        nanosleep(&step, NULL);
}

mpv_handle* mpv_create(void) {
    waitAtTheGate();
    /* libmpv is loaded already, as this library's dependency. */
    void* engine = dlopen("libmpv.so.2", RTLD_LAZY | RTLD_NOLOAD);
    mpv_handle* (*create)(void) = engine ? (mpv_handle * (*)(void)) dlsym(engine, "mpv_create") : NULL;
    return create ? create() : NULL;
}
