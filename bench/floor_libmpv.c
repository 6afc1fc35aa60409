/* The engine's floor: what playing a clip at a place costs with libmpv alone, with no window,
 * no store and no toolkit. It creates an engine with the options it is given (the comparison
 * passes Tundrex's own), loads the clip with a start position and waits for the engine's first
 * playback restart there. It prints the time of each step in milliseconds since main, then
 * keeps the engine running (so that its audio output can be watched) until it is killed, or
 * ends at once with --exit.
 *
 * Usage: floor_libmpv [--exit] CLIP SECONDS [NAME=VALUE...]
 */
#include <locale.h>
#include <mpv/client.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static double millisecondsSince(const struct timespec* start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - start->tv_sec) * 1e3 +
           (double)(now.tv_nsec - start->tv_nsec) / 1e6;
}

int main(int argc, char** argv) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int first = 1;
    int exitAtPlace = 0;
    if (argc > 1 && strcmp(argv[1], "--exit") == 0) {
        exitAtPlace = 1;
        first = 2;
    }
    if (argc - first < 2) {
        fprintf(stderr, "usage: floor_libmpv [--exit] CLIP SECONDS [NAME=VALUE...]\n");
        return 2;
    }
    const char* clip = argv[first];
    const char* seconds = argv[first + 1];

    /* libmpv refuses to start under a numeric locale that writes a decimal comma. */
    setlocale(LC_NUMERIC, "C");
    mpv_handle* engine = mpv_create();
    if (!engine) {
        fprintf(stderr, "floor_libmpv: the engine could not be created\n");
        return 1;
    }
    const double created = millisecondsSince(&start);
    for (int i = first + 2; i < argc; ++i) {
        char option[4096];
        snprintf(option, sizeof option, "%s", argv[i]);
        char* equals = strchr(option, '=');
        const char* value = "yes";
        if (equals) {
            *equals = '\0';
            value = equals + 1;
        }
        if (mpv_set_option_string(engine, option, value) < 0) {
            fprintf(stderr, "floor_libmpv: option %s=%s refused\n", option, value);
            return 1;
        }
    }
    if (mpv_initialize(engine) < 0) {
        fprintf(stderr, "floor_libmpv: the engine could not be initialised\n");
        return 1;
    }
    const double initialised = millisecondsSince(&start);

    char startOption[64];
    snprintf(startOption, sizeof startOption, "start=%s", seconds);
    const char* load[] = {"loadfile", clip, "replace", startOption, NULL};
    if (mpv_command(engine, load) < 0) {
        fprintf(stderr, "floor_libmpv: loadfile refused\n");
        return 1;
    }
    for (;;) {
        const mpv_event* event = mpv_wait_event(engine, 10);
        if (event->event_id == MPV_EVENT_PLAYBACK_RESTART) break;
        if (event->event_id == MPV_EVENT_END_FILE || event->event_id == MPV_EVENT_SHUTDOWN ||
            event->event_id == MPV_EVENT_NONE) {
            fprintf(stderr, "floor_libmpv: the clip did not start\n");
            return 1;
        }
    }
    printf("{\"created_ms\": %.3f, \"initialised_ms\": %.3f, \"restart_ms\": %.3f}\n", created,
           initialised, millisecondsSince(&start));
    fflush(stdout);
    if (!exitAtPlace)
        while (mpv_wait_event(engine, -1)->event_id != MPV_EVENT_SHUTDOWN) {
        }
    mpv_terminate_destroy(engine);
    return 0;
}
